#include "core/screen_reader_keeper.h"

namespace kiru::screen_reader {
namespace {

using platform::CallError;

// Runs one flag call; false when it failed in an ordinary way (dropped), which ends the
// step. A failure that is not ordinary passes on.
template <typename Call>
bool flag_call(Call&& call) {
    try {
        call();
        return true;
    } catch (const CallError& error) {
        if (!error.ordinary()) throw;
        return false;
    }
}

}  // namespace

void Keeper::enter(platform::WindowsApi* api) {
    timer_.cancel();
    current_timer_ = 0;
    if (state_.on() || api == nullptr) return;
    std::uint32_t value = 0;
    int read = 0;
    if (!flag_call([&] { read = api->system_parameters_info(platform::kSpiGetScreenReader, 0, &value, 0); }))
        return;
    if (read != 0) state_.record_previous(value != 0);
    // The write's result is not checked: a flag that did not change is found out by nobody.
    if (!flag_call([&] {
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
    flag_call([&] {
        api->system_parameters_info(platform::kSpiSetScreenReader, 0, nullptr, platform::kSpifSendChange);
    });
}

void Keeper::timer_fired(TimerId id, platform::WindowsApi* api) {
    if (id != current_timer_) return;
    current_timer_ = 0;
    restore(api);
}

}  // namespace kiru::screen_reader
