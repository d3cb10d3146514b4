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

ScreenShareManager::ScreenShareManager(double fps) : session_(clock_, fps) {}

// The host side goes first: it lets the workers go, and one that is still running then stops
// and is waited for in its own destructor, never destroyed mid-loop.
ScreenShareManager::~ScreenShareManager() = default;

void ScreenShareManager::setServices(std::unique_ptr<ManagerServices> services) {
    services_ = std::move(services);
}

void ScreenShareManager::start() { session_.start(*services_); }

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
    if (failure) services_->report_uncaught(std::move(failure));
}

void ScreenShareManager::stop() { session_.stop(*services_); }

void ScreenShareManager::forgetWhenFinished(ScreenCaptureThread* worker) {
    const QPointer<ScreenCaptureThread> guard(worker);
    auto forget = [this, guard]() {
        if (guard) services_->forget_finished(*guard);
    };
    connect(worker, &QThread::finished, this, forget);
    // A loop that is not running sends no `finished` from now on: one that already ended on
    // its own (its session would not open) sent it before anyone listened, and one that
    // never started sends none. Let it go the same way, from the event loop.
    if (!worker->isRunning()) QMetaObject::invokeMethod(this, forget, Qt::QueuedConnection);
}

void ScreenShareManager::shutdown() {
    stop();
    services_->wait_for_stopping();
}

// Through the virtual start and stop, so that a host subclass's versions run.
void ScreenShareManager::toggle() { isActive() ? stop() : start(); }

void ScreenShareManager::setFps(double fps) { session_.set_fps(*services_, fps); }

void ScreenShareManager::onFrame(ScreenCaptureThread* worker, const QString& b64) { relayFrame(worker, b64); }

void ScreenShareManager::relayFrame(ScreenCaptureThread* worker, const QString& b64) {
    if (!session_.accept_frame(worker)) return;
    Q_EMIT sig_frame_ready(b64);
}

void ScreenShareManager::onError(const QString& error) { relayError(error); }

void ScreenShareManager::relayError(const QString& error) {
    const QString line = text(texts::kErrorTag) + error;
    services_->print_utf16(
        std::u16string_view(reinterpret_cast<const char16_t*>(line.utf16()), static_cast<size_t>(line.size())));
    Q_EMIT sig_error(error);
}

}  // namespace screen_relay
