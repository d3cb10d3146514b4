#include "qt/capture_thread.h"

#include "host/failure.h"

#include <mutex>
#include <set>
#include <vector>

namespace screen_relay {
namespace {

std::mutex g_live_mutex;
std::set<ScreenCaptureThread*>& live_workers() {
    static std::set<ScreenCaptureThread*> workers;
    return workers;
}

}  // namespace

ScreenCaptureThread::ScreenCaptureThread(double fps) : interval_(1.0 / fps) {
    std::lock_guard<std::mutex> lock(g_live_mutex);
    live_workers().insert(this);
}

void ScreenCaptureThread::stopAll(unsigned long timeout_ms) {
    std::vector<ScreenCaptureThread*> running;
    {
        std::lock_guard<std::mutex> lock(g_live_mutex);
        for (ScreenCaptureThread* worker : live_workers()) {
            worker->running_.store(false);  // not requestStop(): no host code under the lock
            if (worker->isRunning()) running.push_back(worker);
        }
    }
    // Only the main thread destroys workers, and it is here, so none goes away meanwhile.
    for (ScreenCaptureThread* worker : running) worker->wait(timeout_ms);
}

ScreenCaptureThread::~ScreenCaptureThread() {
    {
        std::lock_guard<std::mutex> lock(g_live_mutex);
        live_workers().erase(this);
    }
    stopAndWait();
}

void ScreenCaptureThread::stopAndWait() {
    if (!isRunning()) return;
    running_.store(false);
    // The loop may be waiting for the GIL that this thread holds (a Python owner dropped it).
    if (services_)
        services_->waitFor(*this);
    else
        wait();
}

void ScreenCaptureThread::setFps(double fps) {
    if (!isRate(fps)) {
        if (services_) services_->refuseZeroRate();
        throw host::Failure(host::Failure::Kind::Ordinary, "float division");
    }
    interval_.store(1.0 / fps);
}

void ScreenCaptureThread::startCapture() {
    running_.store(true);
    start();
}

void ScreenCaptureThread::requestStop() { running_.store(false); }

bool ScreenCaptureThread::stopCapture(unsigned long timeout_ms) {
    running_.store(false);
    return wait(timeout_ms);
}

void ScreenCaptureThread::run() {
    if (services_) services_->run(*this);
}

}  // namespace screen_relay
