"""The frame sender against a real WebSocket server on 127.0.0.1, served by a real asyncio
loop in its own thread; json.dumps is the oracle of the wire format."""
import asyncio
import base64
import gc
import json
import queue
import random
import threading
import time
import warnings

import pytest
import websockets

from screen_relay import ScreenFrameSender

START_NOTICE = ("User ne screen sharing ON kar di hai. Ab tum user ki screen real-time mein dekh sakti ho. "
                "Jo bhi screen pe chal raha hai uske baare mein helpful commentary do. User ke questions ka "
                "jawab screen context ke saath do. Pehle ek baar bolo ki 'Main ab tumhari screen dekh sakti "
                "hoon!'")
STOP_BYTES = ('{"clientContent": {"turns": [{"role": "user", "parts": [{"text": "Screen sharing band ho gayi. '
              'Ab normal conversation mode mein aao."}]}], "turnComplete": true}}').encode()


def frame_oracle(b64):
    return json.dumps({"realtimeInput": {"video": {"mimeType": "image/jpeg", "data": b64}}}).encode("utf-8")


def turn_oracle(text):
    return json.dumps({"clientContent": {"turns": [{"role": "user", "parts": [{"text": text}]}],
                                         "turnComplete": True}}).encode("utf-8")


class LiveSession:
    """A WebSocket server and a connected client socket on one event loop thread."""

    def __init__(self):
        self.loop = asyncio.new_event_loop()
        self.thread = threading.Thread(target=self.loop.run_forever, daemon=True)
        self.thread.start()
        self.received = queue.Queue()

        async def handler(ws, path=None):
            async for message in ws:
                self.received.put(message)

        self.server = self.run(lambda: websockets.serve(handler, "127.0.0.1", 0))
        port = self.server.sockets[0].getsockname()[1]
        self.ws = self.run(lambda: websockets.connect("ws://127.0.0.1:%d" % port))

    def run(self, awaitable):
        """Awaits on the loop; a callable is called there first (websockets binds to the
        loop that is running when its objects are made)."""
        async def wait_for_it():
            return await (awaitable() if callable(awaitable) else awaitable)
        return asyncio.run_coroutine_threadsafe(wait_for_it(), self.loop).result(10)

    def messages(self, count, timeout=5.0):
        return [self.received.get(timeout=timeout) for _ in range(count)]

    def nothing_more(self, wait=0.2):
        try:
            extra = self.received.get(timeout=wait)
        except queue.Empty:
            return True
        raise AssertionError("unexpected message %r" % (extra[:100],))

    def pause(self):
        """Stops the loop without closing it, as a session that stops serving does."""
        self.loop.call_soon_threadsafe(self.loop.stop)
        self.thread.join(5)

    def resume(self):
        self.thread = threading.Thread(target=self.loop.run_forever, daemon=True)
        self.thread.start()

    def close(self):
        self.run(self.ws.close())
        self.server.close()
        self.run(self.server.wait_closed())
        self.loop.call_soon_threadsafe(self.loop.stop)
        self.thread.join(5)
        self.loop.close()


@pytest.fixture
def session():
    live = LiveSession()
    yield live
    live.close()


@pytest.fixture
def sender(session):
    return ScreenFrameSender(lambda: session.ws, lambda: session.loop)


def test_a_frame_goes_out_as_the_frame_message_bytes(session, sender):
    b64 = base64.b64encode(random.Random(1).randbytes(30000)).decode()
    sender.push_frame(b64)
    sender.push_frame("not/base64 at all \u00e9")  # sent as it stands
    got = session.messages(2)
    assert got == [frame_oracle(b64), frame_oracle("not/base64 at all \u00e9")]
    assert all(type(m) is bytes and m.isascii() for m in got)
    assert json.loads(got[0])["realtimeInput"]["video"]["data"] == b64


@pytest.mark.parametrize("call, text", [
    (lambda s: s.send_screen_start_notify(), START_NOTICE),
    (lambda s: s.send_screen_start_notify(None), START_NOTICE),
    (lambda s: s.send_screen_start_notify(""), START_NOTICE),
    (lambda s: s.send_screen_start_notify(text_prompt=" "), " "),
    (lambda s: s.send_screen_start_notify("स्क्रीन देखो \U0001F5A5\ufe0f \"quoted\" \\ /path\n\t\x00\x7f"),
     "स्क्रीन देखो \U0001F5A5\ufe0f \"quoted\" \\ /path\n\t\x00\x7f"),
    (lambda s: s.send_screen_stop_notify(), "Screen sharing band ho gayi. Ab normal conversation mode mein aao."),
])
def test_notices_go_out_as_turn_messages(session, sender, call, text):
    call(sender)
    [got] = session.messages(1)
    assert got == turn_oracle(text) and got.isascii()


def test_the_stop_notice_bytes_stand_as_written(session, sender):
    sender.send_screen_stop_notify()
    assert session.messages(1) == [STOP_BYTES]
    assert len(START_NOTICE) == 278


def random_text(rng, length):
    ranges = [(0, 0x7f), (0x80, 0x7ff), (0x800, 0xd7ff), (0xd800, 0xdfff), (0xe000, 0xffff), (0x10000, 0x10ffff)]
    out = []
    for _ in range(length):
        low, high = rng.choice(ranges)
        out.append(chr(rng.randint(low, high)))
    return "".join(out)


def test_the_writer_matches_json_dumps_on_generated_text():
    rng = random.Random(7)
    for _ in range(3000):
        text = random_text(rng, rng.randint(0, 40))
        assert ScreenFrameSender._turn_message(text) == turn_oracle(text), repr(text)
        assert ScreenFrameSender._frame_message(text) == frame_oracle(text), repr(text)
    for length in range(0, 300):  # one character to escape, anywhere in or around the blocks
        text = ["b"] * length
        if length:
            text[rng.randrange(length)] = rng.choice('"\\\x1f\x7f\x80\u0939\U0001F600\x00')
        text = "".join(text)
        assert ScreenFrameSender._frame_message(text) == frame_oracle(text), repr(text)


def test_a_lone_surrogate_is_escaped_not_fatal(session, sender):
    sender.send_screen_start_notify("half \ud83d pair")
    assert session.messages(1) == [turn_oracle("half \ud83d pair")]


def test_without_a_session_nothing_is_sent_and_both_functions_are_asked(session):
    calls = []

    def ask(name, value):
        def function():
            calls.append(name)
            return value
        return function

    for ws, loop in [(None, session.loop), (session.ws, None), (None, None)]:
        calls.clear()
        sender = ScreenFrameSender(ask("ws", ws), ask("loop", loop))
        sender.push_frame("abc")
        sender.send_screen_start_notify()
        sender.send_screen_stop_notify()
        assert calls == ["ws", "loop"] * 3
    session.nothing_more()
    calls.clear()
    live = ScreenFrameSender(ask("ws", session.ws), ask("loop", session.loop))
    live.push_frame("abc")
    assert calls == ["ws", "loop"] and session.messages(1) == [frame_oracle("abc")]
    assert live._get_ws() is session.ws and live._get_loop() is session.loop


class Text(str):
    pass


@pytest.mark.parametrize("call, message", [
    (lambda s: s.push_frame(None), "push_frame() argument 'b64_jpeg' must be str, not None"),
    (lambda s: s.push_frame(b"abc"), "push_frame() argument 'b64_jpeg' must be str, not bytes"),
    (lambda s: s.push_frame(Text("abc")), "push_frame() argument 'b64_jpeg' must be str, not Text"),
    (lambda s: s.send_screen_start_notify(5),
     "send_screen_start_notify() argument 'text_prompt' must be str or None, not int"),
    (lambda s: s.send_screen_start_notify(Text("x")),
     "send_screen_start_notify() argument 'text_prompt' must be str or None, not Text"),
    (lambda s: s._safe_send(None, "text"), "_safe_send() argument 'data' must be bytes, not str"),
])
def test_wrong_argument_types_fail_before_any_work(call, message):
    asked = []
    sender = ScreenFrameSender(lambda: asked.append("ws"), lambda: asked.append("loop"))
    with pytest.raises(TypeError) as error:
        call(sender)
    assert str(error.value) == message and asked == []


class FailingSocket:
    def __init__(self, error):
        self.error = error

    async def send(self, data):
        await asyncio.sleep(0)
        raise self.error


def test_a_failed_send_prints_one_line_and_later_messages_still_go(session, capsys):
    failing = FailingSocket(RuntimeError("socket is gone"))
    current = {"ws": failing}
    sender = ScreenFrameSender(lambda: current["ws"], lambda: session.loop)
    sender.push_frame("one")
    sender.send_screen_stop_notify()
    session.run(asyncio.sleep(0.05))
    current["ws"] = session.ws
    sender.push_frame("two")
    assert session.messages(1) == [frame_oracle("two")]
    assert capsys.readouterr().out.splitlines() == ["[ScreenSender] Send failed: socket is gone"] * 2


def test_a_closed_socket_is_a_failed_send(session, sender, capsys):
    session.run(session.ws.close())
    sender.push_frame("late")
    session.run(asyncio.sleep(0.05))
    [line] = capsys.readouterr().out.splitlines()
    assert line.startswith("[ScreenSender] Send failed: ") and "1000" in line


def test_the_send_job_is_a_coroutine_whose_cancellation_passes_through(session, capsys):
    class SlowSocket:
        async def send(self, data):
            await asyncio.sleep(30)

    job = ScreenFrameSender(lambda: None, lambda: None)._safe_send(SlowSocket(), b"x")
    assert asyncio.iscoroutine(job)

    async def cancel_it():
        task = asyncio.ensure_future(job)
        await asyncio.sleep(0.05)
        task.cancel()
        try:
            await task
        except asyncio.CancelledError:
            return "cancelled"
        return "finished"

    assert session.run(cancel_it) == "cancelled"
    assert capsys.readouterr().out == ""


class IdleSocket:
    async def send(self, data):
        await asyncio.sleep(0)


async def plain_job(ws, data):
    """What a send job is measured against: the host's own coroutine doing the same."""
    try:
        await ws.send(data)
    except Exception as error:
        print("[ScreenSender] Send failed: " + str(error))


def outcome(call):
    try:
        return ("returned", call())
    except StopIteration as stop:
        return ("stopped", stop.value)
    except BaseException as error:  # noqa: B902 - the kind of error is what is compared
        return ("raised", type(error))


def first_step(job):
    return job.send(None)


@pytest.mark.parametrize("misuse", [
    lambda job: job.throw(5),
    lambda job: job.throw(ValueError),
    lambda job: job.throw(ValueError("inside"), None, None),
    lambda job: job.throw(KeyboardInterrupt()),
    lambda job: job.send(1),
    lambda job: (job.close(), job.send(None)),
    lambda job: (first_step(job), job.throw(5)),
    lambda job: (first_step(job), job.throw(RuntimeError("late"))),
    lambda job: (first_step(job), job.throw(asyncio.CancelledError())),
    lambda job: (first_step(job), job.close(), job.send(None)),
    lambda job: (first_step(job), job.send(None), job.send(None)),
], ids=["throw a number", "throw a type", "throw three arguments", "throw an interrupt", "send a value first",
        "send after close", "throw a number later", "throw an error later", "throw a cancellation later",
        "send after a later close", "run to the end and once more"])
def test_a_send_job_answers_coroutine_calls_as_the_hosts_own_coroutine(misuse, capsys):
    sender = ScreenFrameSender(lambda: None, lambda: None)
    job, oracle = sender._safe_send(IdleSocket(), b"x"), plain_job(IdleSocket(), b"x")
    got = (outcome(lambda: misuse(job)), capsys.readouterr().out)
    expected = (outcome(lambda: misuse(oracle)), capsys.readouterr().out)
    assert got == expected
    job.close()
    oracle.close()


def test_a_job_awaits_a_socket_and_returns_none(session):
    sender = ScreenFrameSender(lambda: None, lambda: None)

    async def use():
        return await sender._safe_send(session.ws, b"raw bytes")

    assert session.run(use()) is None
    assert session.messages(1) == [b"raw bytes"]


def test_a_loop_that_refuses_the_job_raises_to_the_caller(session):
    dead = asyncio.new_event_loop()
    dead.close()
    sender = ScreenFrameSender(lambda: session.ws, lambda: dead)
    with pytest.raises(RuntimeError, match="closed"):
        sender.push_frame("abc")
    session.nothing_more()
    assert sender.waiting == 0  # the refused frame gave its place back


def test_a_sender_kept_alive_only_by_a_cycle_is_collected():
    import gc
    import weakref

    class Host:
        pass

    host = Host()
    host.sender = ScreenFrameSender(lambda: host, lambda: None)
    probe = weakref.ref(host)
    del host
    gc.collect()
    assert probe() is None


# --- a loop that stops serving -------------------------------------------------------------

BUDGET = ScreenFrameSender.MAX_WAITING_FRAMES
DROPPING = "[ScreenSender] Dropping frames \u2014 %d sends already waiting on the live session's loop" % BUDGET


def push_from_threads(sender, threads, frames_each):
    def push(n):
        for i in range(frames_each):
            sender.push_frame("thread %d frame %d" % (n, i))
    workers = [threading.Thread(target=push, args=(n,)) for n in range(threads)]
    for worker in workers:
        worker.start()
    for worker in workers:
        worker.join(10)


def test_a_stopped_loop_keeps_at_most_the_budget_waiting_and_closes_without_warnings(capsys):
    loop = asyncio.new_event_loop()
    serving = threading.Thread(target=loop.run_forever)
    serving.start()
    loop.call_soon_threadsafe(loop.stop)
    serving.join(5)
    sender = ScreenFrameSender(lambda: IdleSocket(), lambda: loop)
    push_from_threads(sender, threads=8, frames_each=50)
    assert (BUDGET, sender.waiting, sender.dropped) == (8, BUDGET, 400 - BUDGET)
    assert capsys.readouterr().out.splitlines() == [DROPPING]
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        loop.close()  # with the jobs still waiting in it
        gc.collect()
    assert [str(w.message) for w in caught] == []
    assert sender.waiting == 0


def test_a_loop_that_serves_again_sends_what_waited_then_notices_and_new_frames(session, sender, capsys):
    session.pause()
    frames = ["frame %d" % i for i in range(BUDGET + 12)]
    for b64 in frames:
        sender.push_frame(b64)
    # A notice passes a full budget and takes no place in it.
    sender.send_screen_start_notify("look")
    sender.send_screen_stop_notify()
    assert (sender.waiting, sender.dropped) == (BUDGET, 12)
    session.resume()
    expected = [frame_oracle(b64) for b64 in frames[:BUDGET]] + [turn_oracle("look"), STOP_BYTES]
    assert session.messages(BUDGET + 2) == expected
    session.run(asyncio.sleep(0.05))
    assert sender.waiting == 0
    sender.push_frame("after")
    sender.push_frame("and after")
    assert session.messages(2) == [frame_oracle("after"), frame_oracle("and after")]
    assert capsys.readouterr().out.splitlines() == [
        DROPPING, "[ScreenSender] Sending frames again \u2014 12 dropped"]
    session.nothing_more()



# --- the budget belongs to a session ----------------------------------------------------------

def wait_for(predicate, timeout=5.0):
    deadline = time.monotonic() + timeout
    while not predicate():
        assert time.monotonic() < deadline, "not there in time"
        time.sleep(0.005)


class GatedSocket:
    """The live socket behind a gate that the test opens one send at a time; a gate never
    opened is a socket whose sends hang."""

    def __init__(self, session):
        self.session, self.gate, self.hanging = session, asyncio.Semaphore(0), 0

    async def send(self, data):
        self.hanging += 1
        await self.gate.acquire()
        self.hanging -= 1
        await self.session.ws.send(data)

    def open(self, sends=1):
        for _ in range(sends):
            self.session.loop.call_soon_threadsafe(self.gate.release)


def hanging_socket_on_the_same_loop(session):
    """The old socket, its sends hanging once the loop has started them; the frames' end."""
    socket = GatedSocket(session)
    return socket, session.loop, lambda: wait_for(lambda: socket.hanging == BUDGET), lambda: socket.open(BUDGET)


def stopped_loop_still_referenced(session):
    loop = asyncio.new_event_loop()
    serving = threading.Thread(target=loop.run_forever)
    serving.start()
    loop.call_soon_threadsafe(loop.stop)
    serving.join(5)
    return IdleSocket(), loop, lambda: None, loop.close


@pytest.mark.parametrize("old_session, frames", [
    (hanging_socket_on_the_same_loop, 20),
    (stopped_loop_still_referenced, 50),
], ids=["eight sends hanging on the old socket", "the old loop stopped but referenced"])
def test_a_new_session_s_frames_go_out_whatever_an_old_one_holds(session, capsys, old_session, frames):
    old_ws, old_loop, settled, let_go = old_session(session)
    current = {"ws": old_ws, "loop": old_loop}
    sender = ScreenFrameSender(lambda: current["ws"], lambda: current["loop"])
    try:
        for i in range(BUDGET + 3):
            sender.push_frame("old %d" % i)
        assert (sender.waiting, sender.dropped) == (BUDGET, 3)
        settled()
        current.update(ws=session.ws, loop=session.loop)
        new = ["new %d" % i for i in range(frames)]
        for b64 in new:  # each sent before the next, as a healthy session does at any sane rate
            sender.push_frame(b64)
            wait_for(lambda: sender.waiting == BUDGET)
        received = session.messages(frames)
        assert [m for m in received if m.startswith(b'{"realtimeInput"')] == [frame_oracle(b64) for b64 in new]
        assert sender.dropped == 3
    finally:
        let_go()
    assert capsys.readouterr().out.splitlines()[:2] == [DROPPING, "[ScreenSender] Sending frames again \u2014 3 dropped"]


def test_dropping_ends_only_once_the_loop_has_caught_up_to_half_the_budget(session, capsys):
    socket = GatedSocket(session)
    sender = ScreenFrameSender(lambda: socket, lambda: session.loop)
    for i in range(BUDGET + 1):
        sender.push_frame("frame %d" % i)
    socket.open(BUDGET // 2 - 1)
    wait_for(lambda: sender.waiting == BUDGET // 2 + 1)
    sender.push_frame("still dropped")
    socket.open()
    wait_for(lambda: sender.waiting == BUDGET // 2)
    sender.push_frame("sent again")
    socket.open(BUDGET)
    got = session.messages(BUDGET + 1)
    assert got == [frame_oracle("frame %d" % i) for i in range(BUDGET)] + [frame_oracle("sent again")]
    assert capsys.readouterr().out.splitlines() == [DROPPING, "[ScreenSender] Sending frames again \u2014 2 dropped"]
    session.nothing_more()


def test_each_run_of_drops_is_counted_on_its_own(session, capsys):
    socket = GatedSocket(session)
    sender = ScreenFrameSender(lambda: socket, lambda: session.loop)
    lines = []
    for drops in (3, 5):
        for i in range(BUDGET - sender.waiting + drops):
            sender.push_frame("frame %d" % i)
        socket.open(BUDGET)
        wait_for(lambda: sender.waiting == 0)
        sender.push_frame("the first after the drops")  # waits at the gate: the next run's first
        lines += [DROPPING, "[ScreenSender] Sending frames again \u2014 %d dropped" % drops]
    assert sender.dropped == 8
    assert capsys.readouterr().out.splitlines() == lines
    socket.open()


def test_a_loop_that_cannot_make_the_job_s_task_leaves_no_coroutine_unawaited(session):
    # The loop runs the job's callback, but its task factory refuses: the coroutine made for
    # it is closed there, and the frame's place comes back.
    def refuse(loop, coro, **kwargs):
        raise RuntimeError("no more tasks")

    seen = []
    session.loop.call_soon_threadsafe(session.loop.set_exception_handler,
                                      lambda loop, context: seen.append(str(context.get("exception"))))
    session.loop.call_soon_threadsafe(session.loop.set_task_factory, refuse)
    sender = ScreenFrameSender(lambda: session.ws, lambda: session.loop)
    try:
        with warnings.catch_warnings(record=True) as caught:
            warnings.simplefilter("always")
            sender.push_frame("frame")
            sender.send_screen_stop_notify()
            wait_for(lambda: len(seen) == 2)
            gc.collect()
    finally:
        session.loop.call_soon_threadsafe(session.loop.set_task_factory, None)
        session.loop.call_soon_threadsafe(session.loop.set_exception_handler, None)
    assert [str(w.message) for w in caught] == []
    assert seen == ["no more tasks"] * 2
    wait_for(lambda: sender.waiting == 0)
    session.nothing_more()
