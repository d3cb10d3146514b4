#include "qt/share_manager.h"

#include "core/share_texts.h"

#include <QPointer>

#include <exception>
#include <string_view>
#include <utility>

namespace screen_relay {
namespace {

QString text(std::string_view utf8) { return QString::fromUtf8(utf8.data(), static_cast<int>(utf8.size())); }

}  // namespace

class ScreenShareManager::Session final : public SessionHost<ScreenCaptureThread> {
public:
    explicit Session(ScreenShareManager& manager) : manager_(manager) {}

    bool capture_available() override { return host().captureAvailable(); }
    void wait_for_stopping() override { host().waitForStopping(kStoppingWaitMs); }
    ScreenCaptureThread* make_worker(double fps) override {
        ScreenCaptureThread* worker = host().makeWorker(fps);
        manager_.connectWorker(worker);
        host().setCurrent(worker);
        return worker;
    }
    // A worker that refuses to start leaves the session half-open, as any failure after the
    // manager went active does: the error reaches the caller and a stop() closes it (a
    // worker that never ran is then let go, see forgetWhenFinished).
    void start_worker(ScreenCaptureThread& worker) override { worker.startCapture(); }
    void stop_worker(ScreenCaptureThread& worker) override {
        // Kept before the host's request_stop runs: whatever that raises, the worker is with
        // the stopping ones, waited for there, and never dropped here while its loop may run.
        host().keepUntilFinished(&worker);
        manager_.forgetWhenFinished(&worker);
        worker.requestStop();
    }
    void clear_worker() override { host().setCurrent(nullptr); }
    void retune_worker(ScreenCaptureThread& worker, double fps) override { worker.setFps(fps); }
    void print(std::string_view line) override { host().print(text(line)); }
    void emit_started() override { Q_EMIT manager_.sig_started(); }
    void emit_stopped() override { Q_EMIT manager_.sig_stopped(); }
    void emit_status(std::string_view status) override { Q_EMIT manager_.sig_status(text(status)); }
    void emit_error(std::string_view error) override { Q_EMIT manager_.sig_error(text(error)); }

private:
    ShareManagerHost& host() { return *manager_.host_; }

    ScreenShareManager& manager_;
};

ScreenShareManager::ScreenShareManager(double fps)
    : bridge_(std::make_unique<Session>(*this)), session_(clock_, fps) {}

// The host side goes first: it lets the workers go, and one that is still running then stops
// and is waited for in its own destructor, never destroyed mid-loop.
ScreenShareManager::~ScreenShareManager() = default;

void ScreenShareManager::setHost(std::unique_ptr<ShareManagerHost> host) { host_ = std::move(host); }

void ScreenShareManager::start() { session_.start(*bridge_); }

void ScreenShareManager::connectWorker(ScreenCaptureThread* worker) {
    // The worker is bound into the connection so that late frames of an older worker,
    // still queued when a new session starts, can be told apart and dropped; one whose
    // worker is gone altogether can only be such a late frame.
    const QPointer<ScreenCaptureThread> guard(worker);
    connect(worker, &ScreenCaptureThread::frame_ready, this, [this, guard](const QString& b64) {
        if (guard) onFrame(guard.data(), b64);
    });
    connect(worker, &ScreenCaptureThread::capture_error, this, &ScreenShareManager::receiveError);
}

// A failure here has no caller: it goes to the host's handler of uncaught errors, as an
// error raised in a host slot does. This thread holds no GIL here, and the failure may hold
// a host object (host::HostError): it is kept past the catch block and handed over whole.
HOST_CATCHES_EXIT_UNWINDING void ScreenShareManager::receiveError(const QString& error) {
    std::exception_ptr failure;
    try {
        onError(error);
    } catch (const host::ExitUnwinding&) {
        throw;
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) host_->reportUncaught(std::move(failure));
}

void ScreenShareManager::stop() { session_.stop(*bridge_); }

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

// Through the virtual start and stop, so that a host subclass's versions run.
void ScreenShareManager::toggle() { isActive() ? stop() : start(); }

void ScreenShareManager::setFps(double fps) { session_.set_fps(*bridge_, fps); }

void ScreenShareManager::onFrame(ScreenCaptureThread* worker, const QString& b64) { relayFrame(worker, b64); }

void ScreenShareManager::relayFrame(ScreenCaptureThread* worker, const QString& b64) {
    if (!session_.accept_frame(worker)) return;
    Q_EMIT sig_frame_ready(b64);
}

void ScreenShareManager::onError(const QString& error) { relayError(error); }

void ScreenShareManager::relayError(const QString& error) {
    host_->print(text(texts::kErrorTag) + error);
    Q_EMIT sig_error(error);
}

}  // namespace screen_relay
