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

    // False with the host's error set when a host subclass's look failed.
    bool setSharing(bool on);
    bool sharing() const { return sharing_; }
    void setSharingField(bool on) { sharing_ = on; }

    // Virtual so that a host subclass may restyle the two looks (through the binding's
    // derived class); only such a version can fail, with the host's error set.
    virtual bool applyStyleOff();
    virtual bool applyStyleOn();

    static const char* const kOffText;
    static const char* const kOnText;
    static const char* const kOffStyle;
    static const char* const kOnStyle;

private:
    bool sharing_ = false;
};

}  // namespace screen_relay
