#include "core/screen_reader_keeper.h"

#include "core/ordinary_failure.h"

namespace kiru::screen_reader {

// An ordinary failure of a flag call ends that step quietly.
void Keeper::enter(platform::WindowsApi* api) {
    timer_.cancel();
    current_timer_ = 0;
    if (state_.on() || api == nullptr) return;
    std::uint32_t value = 0;
    int read = 0;
    if (failed_ordinarily(
            [&] { read = api->system_parameters_info(platform::kSpiGetScreenReader, 0, &value, 0); }))
        return;
    if (read != 0) state_.record_previous(value != 0);
    // The write's result is not checked: a flag that did not change is found out by nobody.
    if (failed_ordinarily([&] {
            api->system_parameters_info(platform::kSpiSetScreenReader, 1, nullptr, platform::kSpifSendChange);
        }))
        return;
    state_.set_on(true);
}

void Keeper::leave(double keep_alive_seconds) {
    TimerId id = ++last_timer_;
    timer_.arm(keep_alive_seconds, id);
    current_timer_ = id;
}

void Keeper::restore(platform::WindowsApi* api) {
    if (!state_.on()) return;
    state_.set_on(false);
    if (!state_.was_off() || api == nullptr) return;
    failed_ordinarily([&] {
        api->system_parameters_info(platform::kSpiSetScreenReader, 0, nullptr, platform::kSpifSendChange);
    });
}

void Keeper::timer_fired(TimerId id, platform::WindowsApi* api) {
    if (id != current_timer_) return;
    current_timer_ = 0;
    restore(api);
}

}  // namespace kiru::screen_reader
