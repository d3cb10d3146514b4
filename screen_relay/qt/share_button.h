// The share button: a fixed-size push button with an off look (cyan "Share Screen") and an
// on look (red "Stop Sharing"). It does nothing on a click by itself; the host connects
// `clicked` and calls setSharing. GUI thread only.
#pragma once

#include <QPushButton>

namespace screen_relay {

class ScreenShareButton : public QPushButton {
    Q_OBJECT

public:
    explicit ScreenShareButton(QWidget* parent = nullptr);

    // Sets the state and applies its look; a host subclass's look may throw its error
    // (a host::Failure), with the state set already.
    void setSharing(bool on);
    bool sharing() const { return sharing_; }
    void setSharingField(bool on) { sharing_ = on; }

    // Virtual so that a host subclass may restyle the two looks (through the binding's
    // derived class); only such a version can fail, and it throws. setSharing, their caller,
    // is called only below a host call, which holds the GIL while a host error passes.
    virtual void applyStyleOff();
    virtual void applyStyleOn();

    static const char* const kOffText;
    static const char* const kOnText;
    static const char* const kOffStyle;
    static const char* const kOnStyle;

private:
    bool sharing_ = false;
};

}  // namespace screen_relay
