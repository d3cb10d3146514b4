// A clock for the worker's loop on virtual time: time moves only when the loop sleeps or the
// test says that work took time.
#pragma once

#include "core/clock.h"

#include <vector>

namespace screen_relay::testing {

class VirtualClock final : public LoopClock {
public:
    explicit VirtualClock(double start = 0.0) : now_(start) {}
    double now() override { return now_; }
    void sleep(double seconds) override {
        sleeps.push_back(seconds);
        now_ += seconds;
    }
    void pass(double seconds) { now_ += seconds; }

    std::vector<double> sleeps;

private:
    double now_;
};

}  // namespace screen_relay::testing
