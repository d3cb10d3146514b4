#include "qt/capture_thread.h"

#include <mutex>
#include <set>
#include <vector>

namespace screen_relay {
namespace {

WorkerInterpreter g_interpreter{};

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
    if (g_interpreter.wait_for != nullptr)
        g_interpreter.wait_for(*this);
    else
        wait();
}

void ScreenCaptureThread::setInterpreter(const WorkerInterpreter& interpreter) { g_interpreter = interpreter; }

bool ScreenCaptureThread::usableRate(double fps) {
    if (fps != 0.0) return true;
    if (g_interpreter.refuse_rate != nullptr) g_interpreter.refuse_rate();
    return false;
}

bool ScreenCaptureThread::setFps(double fps) {
    if (!usableRate(fps)) return false;
    interval_.store(1.0 / fps);
    return true;
}

bool ScreenCaptureThread::startCapture() {
    running_.store(true);
    start();
    return true;
}

bool ScreenCaptureThread::requestStop() {
    running_.store(false);
    return true;
}

bool ScreenCaptureThread::stopCapture(unsigned long timeout_ms) {
    running_.store(false);
    return wait(timeout_ms);
}

void ScreenCaptureThread::run() {
    if (g_interpreter.run != nullptr) g_interpreter.run(*this);
}

}  // namespace screen_relay
