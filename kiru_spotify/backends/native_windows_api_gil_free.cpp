// The native Windows calls as the module makes them: without the interpreter's lock, so that
// other host threads run meanwhile. Windows builds only.
#include "backends/windows_api_backends.h"
#include "host/host.h"
#include "platform/windows/native_windows_api.h"

namespace kiru {
namespace {

using platform::WindowHandle;

template <typename Call>
auto released(Call&& call) {
    host::GilRelease unlocked;
    return call();
}

// The native calls do not need the interpreter: other host threads run meanwhile.
class GilFreeWindowsApi final : public platform::WindowsApi {
public:
    explicit GilFreeWindowsApi(std::unique_ptr<platform::WindowsApi> inner) : inner_(std::move(inner)) {}

    std::vector<WindowHandle> enum_windows() override {
        return released([&] { return inner_->enum_windows(); });
    }
    bool is_window_visible(WindowHandle w) override {
        return released([&] { return inner_->is_window_visible(w); });
    }
    std::string get_class_name(WindowHandle w) override {
        return released([&] { return inner_->get_class_name(w); });
    }
    std::string get_window_text(WindowHandle w) override {
        return released([&] { return inner_->get_window_text(w); });
    }
    platform::ProcessId get_window_process_id(WindowHandle w) override {
        return released([&] { return inner_->get_window_process_id(w); });
    }
    std::string process_image_name(platform::ProcessId p) override {
        return released([&] { return inner_->process_image_name(p); });
    }
    int system_parameters_info(unsigned a, unsigned p, std::uint32_t* v, unsigned f) override {
        return released([&] { return inner_->system_parameters_info(a, p, v, f); });
    }
    void shell_open(const std::string& link) override {
        released([&] {
            inner_->shell_open(link);
            return 0;
        });
    }
    platform::HResult co_initialize_ex(std::uint32_t coinit) override { return inner_->co_initialize_ex(coinit); }
    void co_uninitialize() override { inner_->co_uninitialize(); }
    double now() override { return inner_->now(); }
    // A Ctrl+C that came during the pause is raised now, as the host's time.sleep would:
    // the wait may otherwise run for many polls without calling into the host.
    void sleep(double s) override {
        released([&] {
            inner_->sleep(s);
            return 0;
        });
        if (PyErr_CheckSignals() < 0) host::throw_pending();
    }

private:
    std::unique_ptr<platform::WindowsApi> inner_;
};

}  // namespace

std::shared_ptr<platform::WindowsApi> native_windows_api() {
    static const std::shared_ptr<platform::WindowsApi> native =
        std::make_shared<GilFreeWindowsApi>(platform::make_native_windows_api());
    return native;
}

}  // namespace kiru
