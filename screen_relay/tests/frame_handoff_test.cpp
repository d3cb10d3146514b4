// FrameHandoff driven as the capture worker's loop drives it, on real Qt threads, queued
// connections and event loops: every hand_over and waiting runs on one loop thread, the worker
// object (whose thread runs the markers) lives in the owner's thread, and the receivers sit
// where a host puts them. Waits are bounded by a deadline that fails the test; nothing is
// timed.
#include "qt/frame_handoff.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QObject>
#include <QString>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <utility>

namespace screen_relay {
namespace {

using Clock = std::chrono::steady_clock;
// How long a wait that must end may take before the test fails; never a measure of speed.
constexpr std::chrono::seconds kDeadline{10};

// A frame's text, in storage of its own as the worker's encoder makes it.
QString frame(int n) { return QStringLiteral("frame %1").arg(n); }

// Runs this thread's event loop until `done` holds; false once the deadline has passed.
template <typename Done>
bool run_loop_until(Done&& done) {
    const auto end = Clock::now() + kDeadline;
    for (;;) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        if (done()) return true;
        if (Clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// Waits, without an event loop, until `done` holds; false once the deadline has passed.
template <typename Done>
bool wait_until(Done&& done) {
    const auto end = Clock::now() + kDeadline;
    while (!done()) {
        if (Clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// The capture worker as its receivers see it: the hand-off's owner and the frames' sender.
class Worker : public QObject {
    Q_OBJECT

Q_SIGNALS:
    void frame_ready(const QString& text);
};

// Keeps the latest text, shared and not copied, as a label's setText does.
class Keeper : public QObject {
public:
    void keep(const QString& text) {
        std::lock_guard<std::mutex> lock(mutex_);
        kept_ = text;
    }
    // Compares under the lock: a copy handed out would hold the frame itself.
    bool keeps(const QString& text) const {
        std::lock_guard<std::mutex> lock(mutex_);
        return kept_ == text;
    }

private:
    mutable std::mutex mutex_;
    QString kept_;
};

// Receives the worker's frames queued in its own thread and emits the very text to receivers
// of its own, as the share manager does; `keeps`: a host's subclass that also keeps the text.
class Relay : public QObject {
    Q_OBJECT

public:
    Relay(Worker& worker, bool keeps) : keeps_(keeps) {
        connect(&worker, &Worker::frame_ready, this, [this](const QString& text) {
            if (keeps_) kept_.keep(text);
            relayed_.fetch_add(1);
            Q_EMIT relayed(text);
        });
    }
    int count() const { return relayed_.load(); }
    const Keeper& kept() const { return kept_; }

Q_SIGNALS:
    void relayed(const QString& text);

private:
    const bool keeps_;
    Keeper kept_;
    std::atomic<int> relayed_{0};
};

// A receiver living in a QThread of its own that runs an event loop; the thread has ended
// before the receiver goes.
template <typename Receiver>
class InOwnThread {
public:
    template <typename... Args>
    explicit InOwnThread(Args&&... args) : receiver_(std::forward<Args>(args)...) {
        receiver_.moveToThread(&thread_);
        thread_.start();
    }
    ~InOwnThread() {
        thread_.quit();
        thread_.wait();
    }
    Receiver& get() { return receiver_; }

private:
    QThread thread_;
    Receiver receiver_;
};

// A receiver whose slot takes its time: it runs `hold` before it lets the frame go, and notes
// how many frames were on their way (handed over and not yet taken, this one included).
class SlowReceiver : public QObject {
public:
    SlowReceiver(const std::atomic<int>& handed, std::function<bool()> hold, bool keeps)
        : handed_(handed), hold_(std::move(hold)), keeps_(keeps) {}

    void take(const QString& text) {
        const int on_their_way = handed_.load() - finished_.load();
        most_on_their_way_.store(std::max(most_on_their_way_.load(), on_their_way));
        started_.fetch_add(1);
        if (!hold_()) held_too_long_.store(true);
        if (keeps_) kept_ = text;
        finished_.fetch_add(1);
    }

    int started() const { return started_.load(); }
    int finished() const { return finished_.load(); }
    int most_on_their_way() const { return most_on_their_way_.load(); }
    bool held_too_long() const { return held_too_long_.load(); }

private:
    const std::atomic<int>& handed_;
    const std::function<bool()> hold_;
    const bool keeps_;
    QString kept_;  // its own thread's only
    std::atomic<int> started_{0}, finished_{0}, most_on_their_way_{0};
    std::atomic<bool> held_too_long_{false};
};

// The worker's loop thread: each call runs there, one at a time, while its caller waits.
// The hand-off's calls never block, so neither does that wait for long.
class LoopThread {
public:
    LoopThread() : thread_([this] { serve(); }) {}
    ~LoopThread() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_one();
        thread_.join();
    }

    template <typename Call>
    auto call(Call&& work) -> decltype(work()) {
        auto task = std::make_shared<std::packaged_task<decltype(work())()>>(std::forward<Call>(work));
        auto result = task->get_future();
        {
            std::lock_guard<std::mutex> lock(mutex_);
            tasks_.emplace_back([task] { (*task)(); });
        }
        wake_.notify_one();
        return result.get();
    }

private:
    void serve() {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            wake_.wait(lock, [this] { return stopping_ || !tasks_.empty(); });
            if (tasks_.empty()) return;
            std::function<void()> task = std::move(tasks_.front());
            tasks_.pop_front();
            lock.unlock();
            task();
            lock.lock();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> tasks_;
    bool stopping_ = false;
    std::thread thread_;  // last: it starts once the rest is made
};

// The hand-off as the worker holds it: made with the worker object, called on the loop's
// thread only, emitting through the worker's signal.
class WorkerLoop {
public:
    explicit WorkerLoop(Worker& worker) : worker_(worker), handoff_(worker) {}

    // The frame moves into the hand-off: the test keeps no copy that would hold it.
    void hand_over(QString text) {
        loop_.call([&] {
            handoff_.hand_over(std::move(text), [this](const QString& t) { Q_EMIT worker_.frame_ready(t); });
        });
    }
    bool waiting() {
        return loop_.call([this] { return handoff_.waiting(); });
    }

    // One step of the worker's loop: the next frame (counted in `handed` before it goes)
    // whenever the last one has reached its receivers; whether it went.
    bool offer(std::atomic<int>& handed) {
        if (waiting()) return false;
        hand_over(frame(handed.fetch_add(1) + 1));
        return true;
    }
    // The worker's loop offering frames for a while, with this thread's event loop running
    // between the offers.
    void keep_offering(std::atomic<int>& handed) {
        for (int round = 0; round < 20; ++round) {
            QCoreApplication::processEvents(QEventLoop::AllEvents);
            offer(handed);
        }
    }

private:
    Worker& worker_;
    FrameHandoff handoff_;
    LoopThread loop_;  // last, so that it has ended before the hand-off goes
};

// --- the share manager: received queued in the owner's thread and relayed -----------------

struct RelayCase {
    const char* name;
    bool relay_keeps;   // a host's subclass of the manager that keeps the text
    bool label_behind;  // a label connected to the manager's own signal
};

void PrintTo(const RelayCase& c, std::ostream* out) { *out << c.name; }

class ManagerRelay : public ::testing::TestWithParam<RelayCase> {};

TEST_P(ManagerRelay, TheNextFrameWaitsUntilTheOwnersLoopHasRunAndNoLonger) {
    Worker worker;
    Relay manager(worker, GetParam().relay_keeps);
    Keeper label;
    if (GetParam().label_behind) QObject::connect(&manager, &Relay::relayed, &label, &Keeper::keep);
    WorkerLoop loop(worker);

    for (int n = 1; n <= 4; ++n) {
        loop.hand_over(frame(n));
        // This thread's loop has not run: the frame waits in its queue, and so does the worker.
        EXPECT_TRUE(loop.waiting()) << "frame " << n;
        EXPECT_TRUE(loop.waiting()) << "frame " << n << ", asked again";
        ASSERT_TRUE(run_loop_until([&] { return !loop.waiting(); }))
            << "frame " << n << " still counts as on its way after the loop ran";
        EXPECT_EQ(manager.count(), n);
        EXPECT_EQ(manager.kept().keeps(frame(n)), GetParam().relay_keeps);
        EXPECT_EQ(label.keeps(frame(n)), GetParam().label_behind);
    }
}

INSTANTIATE_TEST_SUITE_P(FrameHandoff, ManagerRelay,
                         ::testing::Values(RelayCase{"NoReceiverBehind", false, false},
                                           RelayCase{"LabelBehind", false, true},
                                           RelayCase{"SubclassKeepsTheText", true, false},
                                           RelayCase{"SubclassKeepsItAndLabelBehind", true, true}),
                         [](const auto& p) { return std::string(p.param.name); });

// --- a receiver that keeps the text, connected to the worker itself ----------------------

enum class KeeperAt { OwnersThread, ThirdThread, LoopThreadDirectly };

const char* name_of(KeeperAt at) {
    switch (at) {
        case KeeperAt::OwnersThread: return "InTheOwnersThread";
        case KeeperAt::ThirdThread: return "InAThirdThread";
        case KeeperAt::LoopThreadDirectly: return "CalledDirectlyOnTheLoopsThread";
    }
    return "";
}
void PrintTo(KeeperAt at, std::ostream* out) { *out << name_of(at); }

class KeepingReceiver : public ::testing::TestWithParam<KeeperAt> {};

TEST_P(KeepingReceiver, HoldsBackNothingOnceItsSlotHasRunAndTheFrameBeforeIsLetGo) {
    Worker worker;
    Keeper in_owners_thread;
    InOwnThread<Keeper> in_third_thread;
    Keeper& label = GetParam() == KeeperAt::ThirdThread ? in_third_thread.get() : in_owners_thread;
    QObject::connect(&worker, &Worker::frame_ready, &label, &Keeper::keep,
                     GetParam() == KeeperAt::LoopThreadDirectly ? Qt::DirectConnection : Qt::AutoConnection);
    WorkerLoop loop(worker);

    for (int n = 1; n <= 5; ++n) {
        loop.hand_over(frame(n));
        ASSERT_TRUE(run_loop_until([&] { return !loop.waiting(); }))
            << "the label that keeps frame " << n << " holds back the worker for good";
        ASSERT_TRUE(run_loop_until([&] { return label.keeps(frame(n)); })) << "frame " << n;
    }
}

INSTANTIATE_TEST_SUITE_P(FrameHandoff, KeepingReceiver,
                         ::testing::Values(KeeperAt::OwnersThread, KeeperAt::ThirdThread,
                                           KeeperAt::LoopThreadDirectly),
                         [](const auto& p) { return std::string(name_of(p.param)); });

// --- a bare worker ------------------------------------------------------------------------

TEST(FrameHandoff, AWorkerWithNoOneHoldingItsFramesNeverWaits) {
    Worker worker;
    WorkerLoop loop(worker);
    for (int n = 1; n <= 3; ++n) {
        loop.hand_over(frame(n));
        EXPECT_FALSE(loop.waiting()) << "frame " << n << " with no receivers";
    }

    // A direct receiver that reads the text and keeps nothing holds nothing either.
    int taken = 0;
    QObject::connect(&worker, &Worker::frame_ready, [&taken](const QString& text) {
        if (!text.isEmpty()) ++taken;
    });
    for (int n = 4; n <= 6; ++n) {
        loop.hand_over(frame(n));
        EXPECT_FALSE(loop.waiting()) << "frame " << n << " with a direct receiver";
    }
    EXPECT_EQ(taken, 3);
}

// --- a slow receiver in a third thread ------------------------------------------------------

class SlowThirdThread : public ::testing::TestWithParam<bool> {};

TEST_P(SlowThirdThread, HoldsBackTheWorkerWithTwoFramesAtMostUntilItCatchesUp) {
    Worker worker;
    std::atomic<int> handed{0};
    std::atomic<bool> gate_open{false};
    InOwnThread<SlowReceiver> third(
        handed, [&] { return wait_until([&] { return gate_open.load(); }); },
        /*keeps=*/GetParam());
    SlowReceiver& receiver = third.get();
    QObject::connect(&worker, &Worker::frame_ready, &receiver, &SlowReceiver::take);
    WorkerLoop loop(worker);

    ASSERT_TRUE(loop.offer(handed));
    ASSERT_TRUE(run_loop_until([&] { return receiver.started() == 1; }));
    // The receiver sits on frame 1; the owner's loop runs the markers between the offers.
    loop.keep_offering(handed);
    EXPECT_TRUE(loop.waiting());
    EXPECT_LE(handed.load(), 2) << "frames piled up behind a receiver that has not caught up";
    EXPECT_EQ(receiver.started(), 1);

    gate_open.store(true);
    ASSERT_TRUE(run_loop_until([&] { return receiver.finished() == handed.load() && !loop.waiting(); }))
        << "the worker is still held back after the third thread caught up";
    ASSERT_TRUE(loop.offer(handed)) << "the worker is not free again";
    ASSERT_TRUE(run_loop_until([&] { return receiver.finished() == handed.load() && !loop.waiting(); }));
    EXPECT_LE(receiver.most_on_their_way(), 2);
    EXPECT_FALSE(receiver.held_too_long());
}

INSTANTIATE_TEST_SUITE_P(FrameHandoff, SlowThirdThread, ::testing::Values(false, true),
                         [](const auto& p) { return p.param ? "ThatKeepsTheText" : "ThatTakesTheText"; });

// The worker's loop running free on a thread of its own, as the capture loop does: the slot
// lets each frame go only once the worker has been held back by it and the owner's loop has
// turned since, and the bound holds for every frame in whatever order the threads meet.
class FreeRunningLoop : public ::testing::TestWithParam<bool> {};

TEST_P(FreeRunningLoop, ASlowThirdThreadHoldsBackTheWorkerAndNeverHasMoreThanTwoFramesOnTheirWay) {
    const bool through_manager = GetParam();
    Worker worker;
    std::unique_ptr<Relay> manager;
    if (through_manager) manager = std::make_unique<Relay>(worker, /*keeps=*/false);
    std::atomic<int> handed{0};
    std::atomic<long long> held_back{0};
    std::atomic<bool> stopping{false};
    std::atomic<long> turns{0};  // of this thread's event loop, the owner's
    InOwnThread<SlowReceiver> third(
        handed,
        [&] {
            const long long seen = held_back.load();
            if (!wait_until([&] { return held_back.load() > seen || stopping.load(); })) return false;
            // And long enough for the owner's loop to run the markers behind the frames.
            const long turned = turns.load();
            return wait_until([&] { return turns.load() >= turned + 2 || stopping.load(); });
        },
        /*keeps=*/false);
    SlowReceiver& receiver = third.get();
    if (through_manager) {
        QObject::connect(manager.get(), &Relay::relayed, &receiver, &SlowReceiver::take);
    } else {
        QObject::connect(&worker, &Worker::frame_ready, &receiver, &SlowReceiver::take);
    }

    std::thread capture_loop([&] {
        FrameHandoff handoff(worker);
        while (!stopping.load()) {
            if (handoff.waiting()) {
                held_back.fetch_add(1);
                std::this_thread::yield();
                continue;
            }
            const int n = handed.fetch_add(1) + 1;
            handoff.hand_over(frame(n), [&](const QString& text) { Q_EMIT worker.frame_ready(text); });
        }
    });
    const bool taken = run_loop_until([&] {
        turns.fetch_add(1);
        return receiver.finished() >= 20 || receiver.held_too_long();
    });
    stopping.store(true);
    capture_loop.join();
    ASSERT_TRUE(taken) << "the receiver took " << receiver.finished() << " frames";
    EXPECT_FALSE(receiver.held_too_long()) << "the worker went on while the receiver sat on a frame";
    EXPECT_LE(receiver.most_on_their_way(), 2);
}

INSTANTIATE_TEST_SUITE_P(FrameHandoff, FreeRunningLoop, ::testing::Values(false, true),
                         [](const auto& p) { return p.param ? "ThroughTheManager" : "FromTheWorker"; });

// The worker object in a QThread of its own that runs an event loop, with a slow receiver
// there: until a marker has run in that thread the frame before tells, as in a third thread;
// from then on one frame at most waits there, as in the application's thread.
TEST(FrameHandoff, AnOwnersThreadOfItsOwnKeepsOneFrameWaitingOnceAMarkerHasRunThere) {
    std::atomic<int> handed{0};
    std::atomic<int> released{0};  // how many frames the receiver may let go
    QThread owners_thread;
    Worker worker;
    SlowReceiver receiver(
        handed,
        [&, taking = 0]() mutable {
            ++taking;
            return wait_until([&] { return released.load() >= taking; });
        },
        /*keeps=*/false);
    // Ends the thread before the objects in it go, whatever the test's outcome.
    struct Ending {
        std::atomic<int>& released;
        QThread& thread;
        ~Ending() {
            released.store(1 << 30);
            thread.quit();
            thread.wait();
        }
    } ending{released, owners_thread};
    worker.moveToThread(&owners_thread);
    receiver.moveToThread(&owners_thread);
    QObject::connect(&worker, &Worker::frame_ready, &receiver, &SlowReceiver::take);
    owners_thread.start();
    WorkerLoop loop(worker);

    ASSERT_TRUE(loop.offer(handed));
    ASSERT_TRUE(run_loop_until([&] { return receiver.started() == 1; }));
    loop.keep_offering(handed);  // the marker behind frame 1 waits behind its slot
    EXPECT_TRUE(loop.waiting());
    EXPECT_LE(handed.load(), 2) << "frames piled up before a marker had run in the owner's thread";

    released.store(handed.load());
    ASSERT_TRUE(run_loop_until([&] { return receiver.finished() == handed.load() && !loop.waiting(); }))
        << "the worker is still held back after its thread caught up";

    // A marker has run there now: the frame in the slot holds back the next one.
    ASSERT_TRUE(loop.offer(handed));
    ASSERT_TRUE(run_loop_until([&] { return receiver.started() == handed.load(); }));
    loop.keep_offering(handed);
    EXPECT_TRUE(loop.waiting());
    EXPECT_EQ(handed.load(), receiver.finished() + 1) << "more than one frame waited in the owner's thread";

    released.store(handed.load());
    ASSERT_TRUE(run_loop_until([&] { return receiver.finished() == handed.load() && !loop.waiting(); }))
        << "the worker is still held back after its thread caught up";
    EXPECT_FALSE(receiver.held_too_long());
}

// --- a worker whose thread runs no Qt event loop ------------------------------------------

enum class LooplessThread { PlainThread, QThreadWithoutExec };

const char* name_of(LooplessThread kind) {
    return kind == LooplessThread::PlainThread ? "PlainThread" : "QThreadWhoseRunDoesNotCallExec";
}
void PrintTo(LooplessThread kind, std::ostream* out) { *out << name_of(kind); }

// The worker object made on a thread that runs no Qt event loop while the test lasts: a
// host's plain thread (no event dispatcher), or a QThread whose run() does not call exec()
// (one that never runs). The worker goes on that thread at the end.
class LooplessOwner {
public:
    explicit LooplessOwner(LooplessThread kind) {
        auto body = [this] {
            Worker worker;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                worker_ = &worker;
            }
            changed_.notify_all();
            std::unique_lock<std::mutex> lock(mutex_);
            changed_.wait(lock, [this] { return released_; });
            worker_ = nullptr;
        };
        if (kind == LooplessThread::PlainThread) {
            plain_ = std::thread(body);
        } else {
            qthread_.reset(QThread::create(body));
            qthread_->start();
        }
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [this] { return worker_ != nullptr; });
    }
    ~LooplessOwner() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            released_ = true;
        }
        changed_.notify_all();
        if (plain_.joinable()) plain_.join();
        if (qthread_) qthread_->wait();
    }
    Worker& worker() { return *worker_; }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    Worker* worker_ = nullptr;
    bool released_ = false;
    std::thread plain_;
    std::unique_ptr<QThread> qthread_;
};

class LooplessOwnerThread : public ::testing::TestWithParam<LooplessThread> {};

TEST_P(LooplessOwnerThread, TheFrameBeforeTellsAloneAndTheWorkerNeverWaitsForGood) {
    LooplessOwner owner(GetParam());
    Keeper label;  // in this thread, which runs the event loop, as a host's label does
    QObject::connect(&owner.worker(), &Worker::frame_ready, &label, &Keeper::keep);
    WorkerLoop loop(owner.worker());

    for (int n = 1; n <= 5; ++n) {
        loop.hand_over(frame(n));
        // The frame before still waits in this thread's queue or is kept by the label.
        if (n > 1) {
            EXPECT_TRUE(loop.waiting()) << "frame " << n << " before this thread's loop ran";
        }
        ASSERT_TRUE(run_loop_until([&] { return !loop.waiting(); }))
            << "frame " << n << ": the worker waits for a marker that its thread never runs";
        ASSERT_TRUE(run_loop_until([&] { return label.keeps(frame(n)); })) << "frame " << n;
    }
}

INSTANTIATE_TEST_SUITE_P(FrameHandoff, LooplessOwnerThread,
                         ::testing::Values(LooplessThread::PlainThread, LooplessThread::QThreadWithoutExec),
                         [](const auto& p) { return std::string(name_of(p.param)); });

}  // namespace
}  // namespace screen_relay

// One QCoreApplication for the process: its thread is the owner's in most cases.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

#include "frame_handoff_test.moc"
