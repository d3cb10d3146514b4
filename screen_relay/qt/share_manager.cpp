#include "qt/share_manager.h"

#include <QPointer>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <system_error>

namespace screen_relay {
namespace {

double monotonic_seconds() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// The rate as the host's repr() writes a float: the shortest digits that read back as the same
// value, in positional form for exponents from -4 to 15 (".0" kept on whole numbers), else as
// d.ddde+XX.
QString float_repr(double value) {
    if (std::isnan(value)) return QStringLiteral("nan");
    if (std::isinf(value)) return value < 0 ? QStringLiteral("-inf") : QStringLiteral("inf");
    char buffer[64];
    const std::to_chars_result written =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    if (written.ec != std::errc()) return QStringLiteral("?");
    const std::string scientific(buffer, written.ptr);
    const size_t e = scientific.find('e');
    const bool negative = scientific[0] == '-';
    std::string digits = scientific.substr(negative ? 1 : 0, e - (negative ? 1 : 0));
    digits.erase(std::remove(digits.begin(), digits.end(), '.'), digits.end());
    const int exponent = std::atoi(scientific.c_str() + e + 1);
    std::string out = negative ? "-" : "";
    if (exponent < -4 || exponent >= 16) {
        out += digits.substr(0, 1);
        if (digits.size() > 1) out += "." + digits.substr(1);
        char tail[16];
        std::snprintf(tail, sizeof tail, "e%c%02d", exponent < 0 ? '-' : '+', std::abs(exponent));
        out += tail;
    } else if (exponent < 0) {
        out += "0." + std::string(static_cast<size_t>(-exponent - 1), '0') + digits;
    } else {
        const size_t whole = static_cast<size_t>(exponent) + 1;
        if (digits.size() <= whole)
            out += digits + std::string(whole - digits.size(), '0') + ".0";
        else
            out += digits.substr(0, whole) + "." + digits.substr(whole);
    }
    return QString::fromStdString(out);
}

// Elapsed seconds as the C conversion "%.Nf" writes them.
QString fixed(double value, int decimals) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.*f", decimals, value);
    return QString::fromLatin1(buffer);
}

const char* const kActiveStatus = "\xf0\x9f\x96\xa5\xef\xb8\x8f  Screen sharing ACTIVE";
const char* const kStoppedStatus = "\xf0\x9f\x96\xa5\xef\xb8\x8f  Screen sharing stopped (";
const char* const kNotAvailable = "Screen capture not available.\nRun: pip install mss pillow";

}  // namespace

ScreenShareManager::ScreenShareManager(double fps) : fps_(fps) {}

// The host side goes first: it lets the workers go, and one that is still running then stops
// and is waited for in its own destructor, never destroyed mid-loop.
ScreenShareManager::~ScreenShareManager() = default;

void ScreenShareManager::setHost(std::unique_ptr<ShareManagerHost> host) { host_ = std::move(host); }

void ScreenShareManager::start() {
    if (active_) return;
    if (!host_->captureAvailable()) {
        Q_EMIT sig_error(QString::fromUtf8(kNotAvailable));
        return;
    }
    host_->waitForStopping(kStoppingWaitMs);

    active_ = true;
    frame_count_ = 0;
    start_time_ = monotonic_seconds();
    ScreenCaptureThread* worker = host_->makeWorker(fps_);

    // The worker is bound into the connection so that late frames of an older worker,
    // still queued when a new session starts, can be told apart and dropped; one whose
    // worker is gone altogether can only be such a late frame.
    const QPointer<ScreenCaptureThread> guard(worker);
    connect(worker, &ScreenCaptureThread::frame_ready, this, [this, guard](const QString& b64) {
        if (guard) onFrame(guard.data(), b64);
    });
    connect(worker, &ScreenCaptureThread::capture_error, this, [this](const QString& error) {
        try {
            onError(error);
        } catch (const HostFailure&) {
            host_->reportUncaught();  // as an error raised in a host slot is
        }
    });

    host_->setCurrent(worker);
    current_ = worker;
    // A worker that refuses to start leaves the session half-open, as any failure after the
    // manager went active does: the error reaches the caller and a stop() closes it (a
    // worker that never ran is then let go, see forgetWhenFinished).
    if (!worker->startCapture()) throw HostFailure();

    Q_EMIT sig_started();
    Q_EMIT sig_status(QString::fromUtf8(kActiveStatus));
    host_->print(QStringLiteral("[ScreenShare] Started at ") + float_repr(fps_) + QStringLiteral(" fps"));
}

void ScreenShareManager::stop() {
    if (!active_) return;
    active_ = false;
    ScreenCaptureThread* worker = current_;
    current_ = nullptr;

    if (worker != nullptr) {
        // Kept before the host's request_stop runs: whatever that raises, the worker is with
        // the stopping ones, waited for there, and never dropped here while its loop may run.
        host_->keepUntilFinished(worker);
        forgetWhenFinished(worker);
        if (!worker->requestStop()) throw HostFailure();
    } else {
        host_->setCurrent(nullptr);
    }

    const double elapsed = monotonic_seconds() - start_time_;
    const QString count = QString::number(frame_count_);
    Q_EMIT sig_stopped();
    Q_EMIT sig_status(QString::fromUtf8(kStoppedStatus) + count + QStringLiteral(" frames, ") + fixed(elapsed, 0) +
                      QStringLiteral("s)"));
    host_->print(QStringLiteral("[ScreenShare] Stopped \u2014 ") + count + QStringLiteral(" frames in ") +
                 fixed(elapsed, 1) + QStringLiteral("s"));
}

void ScreenShareManager::forgetWhenFinished(ScreenCaptureThread* worker) {
    const QPointer<ScreenCaptureThread> guard(worker);
    auto forget = [this, guard]() {
        if (guard) host_->forgetFinished(guard.data());
    };
    connect(worker, &QThread::finished, this, forget);
    // A loop that is not running sends no `finished` from now on: one that already ended on
    // its own (its session would not open) sent it before anyone listened, and one that
    // never started sends none. Let it go the same way, from the event loop.
    if (!worker->isRunning()) QMetaObject::invokeMethod(this, forget, Qt::QueuedConnection);
}

void ScreenShareManager::shutdown() {
    stop();
    host_->waitForStopping(kStoppingWaitMs);
}

void ScreenShareManager::toggle() { active_ ? stop() : start(); }

void ScreenShareManager::setFps(double fps) {
    fps_ = fps;
    if (current_ != nullptr && !current_->setFps(fps)) throw HostFailure();
}

void ScreenShareManager::onFrame(ScreenCaptureThread* worker, const QString& b64) { relayFrame(worker, b64); }

void ScreenShareManager::relayFrame(ScreenCaptureThread* worker, const QString& b64) {
    if (worker != current_) return;  // a stopped or replaced worker's late frame
    ++frame_count_;
    Q_EMIT sig_frame_ready(b64);
}

void ScreenShareManager::onError(const QString& error) { relayError(error); }

void ScreenShareManager::relayError(const QString& error) {
    host_->print(QStringLiteral("[ScreenShare] Error: ") + error);
    Q_EMIT sig_error(error);
}

}  // namespace screen_relay
