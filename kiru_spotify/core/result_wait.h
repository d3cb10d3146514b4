// When the result wait of the play command harvests: once the count of per-row play
// buttons has repeated in two filled polls in a row (and after that while it keeps
// repeating), and in every filled poll of the final stretch before the deadline.
#pragma once

namespace kiru {

class ReadinessCount {
public:
    static constexpr int kFilled = 3;             // fewer buttons: the page is still empty
    static constexpr double kFinalStretch = 8.0;  // seconds before the deadline

    // Records one poll's button count; true when this poll's rows are to be harvested.
    // A poll with fewer than kFilled buttons changes nothing.
    bool harvest_now(int buttons, bool in_final_stretch) {
        if (buttons < kFilled) return false;
        stable_ = buttons == last_ ? stable_ + 1 : 0;
        last_ = buttons;
        return stable_ >= 1 || in_final_stretch;
    }

    // A harvest without a convincing row: the count must settle again.
    void unsettle() { stable_ = 0; }

private:
    int last_ = -1;
    int stable_ = 0;
};

}  // namespace kiru
