#include "qt/share_button.h"

#include <QCursor>

namespace screen_relay {

const char* const ScreenShareButton::kOffText = "\xf0\x9f\x96\xa5\xef\xb8\x8f  Share Screen";
const char* const ScreenShareButton::kOnText = "\xe2\x8f\xb9\xef\xb8\x8f  Stop Sharing";

// The radius of 18px is half the fixed height of 36, which makes the ends fully round; change both
// together. The pressed rule must follow the hover rule: both match during a click, and the later
// one wins.
const char* const ScreenShareButton::kOffStyle = R"(
QPushButton {
    background: qlineargradient(x1:0,y1:0,x2:1,y2:0, stop:0 #041820, stop:0.5 #062838, stop:1 #041820);
    border: 1px solid rgba(0,200,255,0.45);
    border-radius: 18px;
    color: #00CCFF;
    font-size: 10px;
    font-weight: bold;
    letter-spacing: 0.3px;
}
QPushButton:hover {
    background: qlineargradient(x1:0,y1:0,x2:1,y2:0, stop:0 #083050, stop:0.5 #0A4060, stop:1 #083050);
    border: 1px solid rgba(0,220,255,0.80);
    color: #00EEFF;
}
QPushButton:pressed {
    background: #041820;
    border: 1px solid rgba(0,180,220,0.30);
}
)";

// Pressed changes the background alone here, so the border and text colour of the hover rule stay
// while the pointer is over the button.
const char* const ScreenShareButton::kOnStyle = R"(
QPushButton {
    background: qlineargradient(x1:0,y1:0,x2:1,y2:0, stop:0 #200408, stop:0.5 #380A10, stop:1 #200408);
    border: 1px solid rgba(255,60,80,0.75);
    border-radius: 18px;
    color: #FF4455;
    font-size: 10px;
    font-weight: bold;
    letter-spacing: 0.3px;
}
QPushButton:hover {
    background: qlineargradient(x1:0,y1:0,x2:1,y2:0, stop:0 #400810, stop:0.5 #601020, stop:1 #400810);
    border: 1px solid rgba(255,80,100,0.95);
    color: #FF6677;
}
QPushButton:pressed {
    background: #200408;
}
)";

ScreenShareButton::ScreenShareButton(QWidget* parent) : QPushButton(QString::fromUtf8(kOffText), parent) {
    setFixedSize(112, 36);
    setCursor(Qt::PointingHandCursor);
    sharing_ = false;
    // Called on this class's own look: a subclass is not constructed yet, as in any C++ class.
    ScreenShareButton::applyStyleOff();
}

void ScreenShareButton::setSharing(bool on) {
    sharing_ = on;
    on ? applyStyleOn() : applyStyleOff();
}

void ScreenShareButton::applyStyleOff() {
    setText(QString::fromUtf8(kOffText));
    setStyleSheet(QString::fromUtf8(kOffStyle));
}

void ScreenShareButton::applyStyleOn() {
    setText(QString::fromUtf8(kOnText));
    setStyleSheet(QString::fromUtf8(kOnStyle));
}

}  // namespace screen_relay
