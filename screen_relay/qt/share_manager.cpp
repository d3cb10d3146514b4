#include "qt/share_manager.h"

#include "core/share_texts.h"

#include <QPointer>

#include <chrono>
#include <string_view>

namespace screen_relay {
namespace {

double monotonic_seconds() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

QString text(std::string_view utf8) { return QString::fromUtf8(utf8.data(), static_cast<int>(utf8.size())); }

}  // namespace

ScreenShareManager::ScreenShareManager(double fps) : fps_(fps) {}

// The host side goes first: it lets the workers go, and one that is still running then stops
// and is waited for in its own destructor, never destroyed mid-loop.
ScreenShareManager::~ScreenShareManager() = default;

void ScreenShareManager::setHost(std::unique_ptr<ShareManagerHost> host) { host_ = std::move(host); }

void ScreenShareManager::start() {
    if (active_) return;
    if (!host_->captureAvailable()) {
        Q_EMIT sig_error(text(texts::kNotAvailable));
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
        } catch (const host::PendingError&) {
            host_->reportUncaught();  // as an error raised in a host slot is
        }
    });

    host_->setCurrent(worker);
    current_ = worker;
    // A worker that refuses to start leaves the session half-open, as any failure after the
    // manager went active does: the error reaches the caller and a stop() closes it (a
    // worker that never ran is then let go, see forgetWhenFinished).
    if (!worker->startCapture()) throw host::PendingError();

    Q_EMIT sig_started();
    Q_EMIT sig_status(text(texts::kActiveStatus));
    host_->print(text(texts::started_line(fps_)));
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
        if (!worker->requestStop()) throw host::PendingError();
    } else {
        host_->setCurrent(nullptr);
    }

    const double elapsed = monotonic_seconds() - start_time_;
    Q_EMIT sig_stopped();
    Q_EMIT sig_status(text(texts::stopped_status(frame_count_, elapsed)));
    host_->print(text(texts::stopped_line(frame_count_, elapsed)));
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
    if (current_ != nullptr && !current_->setFps(fps)) throw host::PendingError();
}

void ScreenShareManager::onFrame(ScreenCaptureThread* worker, const QString& b64) { relayFrame(worker, b64); }

void ScreenShareManager::relayFrame(ScreenCaptureThread* worker, const QString& b64) {
    if (worker != current_) return;  // a stopped or replaced worker's late frame
    ++frame_count_;
    Q_EMIT sig_frame_ready(b64);
}

void ScreenShareManager::onError(const QString& error) { relayError(error); }

void ScreenShareManager::relayError(const QString& error) {
    host_->print(text(texts::kErrorTag) + error);
    Q_EMIT sig_error(error);
}

}  // namespace screen_relay
