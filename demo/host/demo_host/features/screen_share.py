"""Screen sharing in the demo: screen_relay's share button in the main window's toolbar, its
manager and frame sender wired to a local live session (demo_host.live_session), and the
host's edge glow (kiru_edge_glow) through the share overlay. The host does the wiring, as
a real host would; screen_relay only relays, sends and shows."""
import os

from demo_host import registry
from demo_host.console import say
from demo_host.live_session import LiveSession

# Frames per second of a sharing session in the demo.
FPS = float(os.environ.get("VORNA_DEMO_SHARE_FPS", "2"))


class ScreenShare:
    def __init__(self, window):
        import screen_relay

        # Which of the host's grabbers screen_relay found when it loaded: mss first.
        if screen_relay._HAS_MSS:
            import mss
            say(f"[Demo] screen capture with mss {getattr(mss, '__version__', '')}".rstrip())
        else:
            say("[Demo] screen capture with " + ("Pillow's ImageGrab (no mss)" if screen_relay._HAS_PIL else "nothing"))
        self.window = window
        self.live = LiveSession(report=say)
        self.manager = screen_relay.ScreenShareManager(fps=FPS)
        self.sender = screen_relay.ScreenFrameSender(self.live.get_ws, self.live.get_loop)
        self.button = screen_relay.ScreenShareButton()
        self.overlay = screen_relay.ScreenShareOverlay()

        self.manager.sig_frame_ready.connect(self.sender.push_frame)
        self.manager.sig_started.connect(self._started)
        self.manager.sig_stopped.connect(self._stopped)
        self.manager.sig_status.connect(window.statusBar().showMessage)
        self.manager.sig_error.connect(lambda text: window.statusBar().showMessage("\u26a0\ufe0f " + text))
        self.button.clicked.connect(self.manager.toggle)
        window.add_toolbar_widget(self.button)
        window.sig_closing.connect(self.close)

    def _started(self):
        self.button.set_sharing(True)
        self.overlay.show_on_screen()
        self.sender.send_screen_start_notify()

    def _stopped(self):
        self.button.set_sharing(False)
        self.overlay.close()
        self.sender.send_screen_stop_notify()

    def close(self):
        self.manager.shutdown()
        self.live.close()


@registry.window_extension(order=40)
def add_screen_share(window):
    window.screen_share = ScreenShare(window)


@registry.chat_command(order=40)
def share_command(text, chat):
    words = text.lower()
    share = getattr(chat.window, "screen_share", None)
    if share is None or "screen" not in words:
        return False
    if "frames" in words:
        frames, _, _ = share.live.received.snapshot()
        chat.reply(f"\U0001F5A5\ufe0f  Ab tak {len(frames)} frames live session tak pahunche.")
        return True
    if "share" in words or "dekho" in words:
        if not share.manager.is_active:
            share.manager.start()
        chat.reply("\U0001F5A5\ufe0f  Theek hai, ab main tumhari screen dekh rahi hoon.")
        return True
    if "band" in words or "stop" in words:
        share.manager.stop()
        frames, _, _ = share.live.received.snapshot()
        chat.reply(f"\U0001F5A5\ufe0f  Screen sharing band. {len(frames)} frames mile.")
        return True
    return False


@registry.scripted_step(50, "share the screen")
def share_the_screen(session):
    window = session.main_window
    share = window.screen_share
    received = share.live.received
    share.button.click()
    session.wait_until(lambda: share.manager.is_active, what="sharing to start")
    session.wait_until(lambda: received.snapshot()[0] and received.snapshot()[1], timeout=10,
                       what="the first frame and the start notice")
    session.log(f"sharing: button {share.button.text()!r}, glow {share.overlay._glow.mode!r}")
    # Something on the screen changes, so that more than the first frame is worth sending.
    before = len(session.chat_lines())
    session.send("screen ke kitne frames gaye?")
    session.wait_until(lambda: len(session.chat_lines()) >= before + 2, what="the chat answer")
    session.wait(2.5)
    session.screenshot_screen("screen_share")
    share.button.click()
    session.wait_until(lambda: len(received.snapshot()[1]) >= 2, timeout=10, what="the stop notice")

    frames, notices, bad = received.snapshot()
    session.log(f"live session received {len(frames)} frames, {len(notices)} notices")
    for number, (width, height, size) in enumerate(frames, 1):
        session.log(f"  frame {number}: {width}x{height} JPEG, {size} bytes")
    for text in notices:
        session.log(f"  notice: {text[:60]}...")
    from demo_host import config
    last = os.path.join(config.OUTPUT_DIR, "shared_frame_last.jpg")
    with open(last, "wb") as out:
        out.write(received.last_jpeg)
    session.log(f"last frame as the session got it: {last}")
    screen = session.app.primaryScreen().geometry()
    expected = (min(screen.width(), 1280), screen.height() * min(screen.width(), 1280) // screen.width())
    if bad or len(frames) < 2 or any((w, h) != expected for w, h, _ in frames):
        raise AssertionError(f"frames {frames!r}, not understood {bad!r}")
    if not notices[0].startswith("User ne screen sharing ON") or not notices[-1].startswith("Screen sharing band"):
        raise AssertionError(f"notices {notices!r}")
    if share.overlay._glow is not None or share.button._sharing:
        raise AssertionError("the glow or the button still shows sharing")
