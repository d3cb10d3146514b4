// Monotonic seconds, read in one place: the capture worker's loop also sleeps on it, the
// share manager only reads it. Tests drive virtual clocks through the same interfaces.
#pragma once

#include <chrono>
#include <thread>

namespace screen_relay {

class MonotonicClock {
public:
    virtual ~MonotonicClock() = default;
    virtual double now() = 0;
};

// The worker's clock: it also waits.
class LoopClock : public MonotonicClock {
public:
    virtual void sleep(double seconds) = 0;
};

class SteadyClock final : public LoopClock {
public:
    double now() override {
        return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
    }
    void sleep(double seconds) override { std::this_thread::sleep_for(std::chrono::duration<double>(seconds)); }
};

}  // namespace screen_relay
