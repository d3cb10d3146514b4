"""The hostile-host table: every public callable and method of the three modules called the
way a careless or hostile host might. Each case is a block of code run in a process of its
own (names from hostile_objects in scope, the modules imported as k, relay and startup), and
what must come of it: an ordinary exception of the named type, or a result for which the
check holds (the type is matched as a pattern). A crash, an abort or a SystemError is never a sound outcome."""
import collections


Case = collections.namedtuple("Case", "id code expect")
Raises = collections.namedtuple("Raises", "type match")
Returns = collections.namedtuple("Returns", "check")


def raises(type_name, match=""):
    return Raises(type_name, match)


def returns(check="True"):
    return Returns(check)


ROWS = "rows = [row('Tum Hi Ho'), row('Aashiqui 2', 'album', 1), row('Arijit Singh', 'artist', 2, ())]\n"
SENDER = "sender = relay.ScreenFrameSender(lambda: None, lambda: None)\n"
PICTURE = "picture = np.zeros((36, 64, 3), np.uint8)\n"

CASES = [
    # kiru_spotify: the text functions
    Case("norm-wrong-type", "k._norm(5)", raises("TypeError", "_norm")),
    Case("norm-no-argument", "k._norm()", raises("TypeError")),
    Case("norm-two-arguments", "k._norm('a', 'b')", raises("TypeError")),
    Case("norm-unknown-keyword", "k._norm(text='a')", raises("TypeError")),
    Case("norm-doubled-keyword", "k._norm('a', s='a')", raises("TypeError")),
    Case("norm-str-subclass", "k._norm(StrSub('Ab C'))", raises("TypeError", "_norm")),
    Case("norm-lone-surrogate", "r = k._norm('\\ud800Tum\\udfff hi')", returns("r == 'tum hi'")),
    Case("norm-ten-million-characters", "r = k._norm('Ab ' * 3_000_000)", returns("r == ' '.join(['ab'] * 3_000_000)")),
    Case("tok-raising-str", "k._tok(RaisingStr())", raises("TypeError")),
    Case("tok-keyword", "r = k._tok(s='the tum hi ho')", returns("isinstance(r, list)")),
    Case("clean-query-bytes", "k.clean_query(b'tum hi ho')", raises("TypeError")),
    Case("clean-query-raising-eq-subclass", "k.clean_query(RaisingEqStr('play tum hi ho'))", raises("TypeError")),
    Case("is-playing-title-none", "k._is_playing_title(None)", raises("TypeError")),
    Case("is-playing-title-raising-hash", "r = k._is_playing_title(RaisingHashStr('A - B'))",
         raises("TypeError")),
    Case("sim-wrong-types", "k._sim(None, 'a')", raises("TypeError", "_sim")),
    Case("sim-keywords", "r = k._sim(b='tum hi ho', a='tum hi')", returns("0.0 <= r <= 100.0")),
    Case("sim-three-arguments", "k._sim('a', 'b', 'c')", raises("TypeError")),
    # kiru_spotify: ranking
    Case("rank-raising-mapping", "k._rank('tum', RaisingMapping(row()), 'song')", raises("Boom")),
    Case("rank-title-not-text", "k._rank('tum', row(RaisingStr()), 'song')", raises("TypeError")),
    Case("rank-raising-eq-kind", "k._rank('tum', row(), RaisingEqStr('song'))", raises("Boom")),
    Case("rank-link-not-text", "k._rank('tum', row(links=[5]), 'song')", raises("TypeError")),
    Case("rank-links-not-a-list", "r = k._rank('tum', dict(row(), links=RaisingNumber()), 'song')",
         raises("TypeError")),
    Case("rank-row-without-keys", "r = k._rank('tum', {}, 'song')", raises("KeyError")),
    Case("choose-items-not-iterable", "k._choose('tum', 5, 'song')", raises("TypeError")),
    Case("choose-item-not-a-row", ROWS + "k._choose('tum', rows + [5], 'song')", raises("TypeError")),
    Case("choose-generator-raises", ROWS + "def gen():\n    yield rows[0]\n    boom()\n"
         "k._choose('tum hi ho', gen(), 'song')", raises("Boom")),
    Case("choose-generator-interrupted", ROWS + "def gen():\n    yield rows[0]\n    interrupt()\n"
         "k._choose('tum hi ho', gen(), 'song')", raises("KeyboardInterrupt")),
    Case("choose-row-empties-the-list", "items = []\n"
         "items.extend([ClearingRow(items, **row('A%d' % i)) for i in range(5)])\n"
         "r = k._choose('a1', items, 'song')", returns("r is None or isinstance(r, dict)")),
    Case("choose-tuple-of-rows", ROWS + "r = k._choose('tum hi ho', tuple(rows), 'song')",
         returns("r is rows[0]")),
    # kiru_spotify: the harvest walk
    Case("collect-none", "k._collect(None)", raises("AttributeError")),
    Case("collect-descendants-not-a-list", "k._collect(Window(5))", raises("TypeError")),
    Case("collect-descendants-raises", "k._collect(Window(boom))", raises("Boom")),
    Case("collect-descendants-interrupted", "k._collect(Window(interrupt))", raises("KeyboardInterrupt")),
    Case("collect-text-not-a-str", "k._collect(Window([Element('Button', 5)]))", raises("TypeError", "must be str")),
    Case("collect-text-raises", "r = k._collect(Window([Element('Button', 'Play A', boom)]))", returns("r == []")),
    Case("collect-text-interrupted", "k._collect(Window([Element('Button', 'Play Tum', interrupt)]))",
         raises("KeyboardInterrupt")),
    Case("collect-control-type-interrupted",
         "k._collect(Window([Element(interrupt, 'Play Tum')]))", raises("KeyboardInterrupt")),
    Case("collect-host-empties-the-element-list", "elements = []\n"
         "elements += [Element('Button', 'Play Tum', lambda e: elements.clear()), Element('Hyperlink', 'Arijit')]\n"
         "r = k._collect(Window(elements))", returns("isinstance(r, list)")),
    Case("collect-links-removed-by-host-code", "button = Element('Button', 'Play Tum Hi Ho')\n"
         "def drop(element):\n    for found in rows_holding(button):\n        del found['links']\n"
         "k._collect(Window([button, Element('Hyperlink', 'Arijit', drop), Element('Hyperlink', 'Pritam')]))",
         raises("KeyError")),
    Case("collect-links-replaced-by-host-code", "button = Element('Button', 'Play Tum Hi Ho')\n"
         "def swap(element):\n    for found in rows_holding(button):\n        found['links'] = 'not a list'\n"
         "k._collect(Window([button, Element('Hyperlink', 'Arijit', swap), Element('Hyperlink', 'Pritam')]))",
         raises("TypeError")),
    Case("collect-signal-during-the-walk", "import signal\n"
         "k._collect(Window([Element('Button', 'Play Tum', lambda e: signal.raise_signal(signal.SIGINT)),"
         " Element('Hyperlink', 'Arijit')]))", raises("KeyboardInterrupt")),
    Case("choose-signal-from-a-row", ROWS + "import signal\n"
         "class Row(dict):\n    def __getitem__(self, key):\n        signal.raise_signal(signal.SIGINT)\n"
         "        return dict.__getitem__(self, key)\n"
         "k._choose('tum hi ho', [Row(r) for r in rows], 'song')", raises("KeyboardInterrupt")),
    Case("now-playing-none", "r = k._now_playing(None)", returns("r == ''")),
    Case("now-playing-descendants-interrupted", "k._now_playing(Window(interrupt))", raises("KeyboardInterrupt")),
    # kiru_spotify: the platform seam and play
    Case("set-platform-no-argument", "k._set_platform()", raises("TypeError")),
    Case("platform-enum-windows-raises",
         "class P:\n    platform = 'win32'\n    enum_windows = staticmethod(boom)\n"
         "k._set_platform(P())\nk._spotify_window()", raises("Boom")),
    Case("platform-enum-windows-not-a-list",
         "class P:\n    platform = 'win32'\n    def enum_windows(self):\n        return 5\n"
         "k._set_platform(P())\nk._spotify_window()", raises("TypeError")),
    Case("platform-handles-raise-on-index",
         "class P:\n    platform = 'win32'\n    def enum_windows(self):\n        return [RaisingNumber()]\n"
         "    def is_window_visible(self, handle):\n        return True\n"
         "k._set_platform(P())\nk._spotify_window()", raises("Boom", "__index__")),
    Case("platform-process-id-interrupts-on-index",
         "class P:\n    platform = 'win32'\n    def enum_windows(self):\n        return [7]\n"
         "    def is_window_visible(self, handle):\n        return True\n"
         "    def get_class_name(self, handle):\n        return 'Chrome_WidgetWin_1'\n"
         "    def get_window_text(self, handle):\n        return 'Spotify Premium'\n"
         "    def get_window_thread_process_id(self, handle):\n        return (1, RaisingNumber(KeyboardInterrupt))\n"
         "k._set_platform(P())\nk._spotify_window()", raises("KeyboardInterrupt")),
    Case("platform-without-methods-play",
         "k._set_platform(object())\nk.play('tum hi ho', timeout=0.1)", raises("AttributeError", "platform")),
    Case("play-wrong-type", "k.play(5)", raises("TypeError")),
    Case("play-unknown-keyword", "k.play('tum', speed=2)", raises("TypeError")),
    Case("play-timeout-not-a-number", "k.play('tum hi ho', timeout='soon')", raises("TypeError")),
    Case("play-timeout-raising-float", "k.play('tum hi ho', timeout=RaisingNumber())", raises("Boom")),
    Case("screen-reader-exit-hostile-arguments",
         "r = k._ScreenReader().__exit__(RaisingBool(), RaisingStr(), RaisingNumber())", returns("not r")),
    Case("screen-reader-platform-raises",
         "class P:\n    platform = 'win32'\n    system_parameters_info = staticmethod(boom)\n"
         "k._set_platform(P())\nwith k._ScreenReader():\n    pass", returns()),
    Case("screen-reader-platform-interrupted",
         "class P:\n    platform = 'win32'\n    system_parameters_info = staticmethod(interrupt)\n"
         "k._set_platform(P())\nwith k._ScreenReader():\n    pass", raises("KeyboardInterrupt")),
    Case("sr-restore-arguments", "k._sr_restore(1)", raises("TypeError")),
    # screen_relay: the capture thread
    Case("capture-rate-not-a-number", "relay.ScreenCaptureThread(fps='fast')", raises("TypeError")),
    Case("capture-rate-raising-float", "relay.ScreenCaptureThread(fps=RaisingNumber())", raises("TypeError")),
    Case("capture-rate-zero", "relay.ScreenCaptureThread(fps=0)", raises("ZeroDivisionError")),
    Case("capture-set-fps-raising-float", "relay.ScreenCaptureThread().set_fps(RaisingNumber())",
         raises("TypeError")),
    Case("capture-set-quality-none", "relay.ScreenCaptureThread().set_quality(None)", raises("TypeError")),
    Case("capture-set-quality-raising-number", "relay.ScreenCaptureThread().set_quality(RaisingNumber())",
         raises("Boom")),
    Case("capture-stop-timeout-raising-index", "relay.ScreenCaptureThread().stop_capture(RaisingNumber())",
         raises("Boom")),
    Case("capture-stop-timeout-huge", "r = relay.ScreenCaptureThread().stop_capture(10**30)",
         raises("OverflowError")),
    Case("encode-zero-size", "relay.ScreenCaptureThread()._encode(np.zeros((0, 0, 3), np.uint8), True)",
         raises("ValueError|RuntimeError")),
    Case("fingerprint-zero-size", "relay.ScreenCaptureThread._fingerprint(np.zeros((0, 64, 3), np.uint8))",
         raises("ValueError|RuntimeError")),
    Case("encode-non-contiguous", PICTURE + "big = np.zeros((72, 128, 3), np.uint8)\n"
         "r = relay.ScreenCaptureThread()._encode(big[::2, ::2], True)", returns("r[:2] == b'\\xff\\xd8'")),
    Case("fingerprint-negative-strides", PICTURE + "r = relay.ScreenCaptureThread._fingerprint(picture[::-1, ::-1])",
         returns("r.shape == (36, 64)")),
    Case("encode-wrong-dtype", "relay.ScreenCaptureThread()._encode(np.zeros((4, 4, 3), np.int16), True)",
         raises("TypeError")),
    Case("encode-one-channel", "relay.ScreenCaptureThread()._encode(np.zeros((4, 4, 1), np.uint8), True)",
         raises("TypeError")),
    Case("fingerprint-five-channels", "relay.ScreenCaptureThread._fingerprint(np.zeros((4, 4, 5), np.uint8))",
         raises("TypeError")),
    Case("fingerprint-one-dimension", "relay.ScreenCaptureThread._fingerprint(np.zeros(12, np.uint8))",
         raises("TypeError")),
    Case("encode-raising-bool", PICTURE + "relay.ScreenCaptureThread()._encode(picture, RaisingBool())",
         raises("Boom")),
    Case("encode-interrupting-bool",
         PICTURE + "relay.ScreenCaptureThread()._encode(picture, RaisingBool(KeyboardInterrupt))",
         raises("KeyboardInterrupt")),
    Case("encode-dimension-above-int-max",
         "relay.ScreenCaptureThread()._encode(huge_view((1, 2**31)), True)", raises("ValueError")),
    Case("fingerprint-dimension-above-int-max",
         "relay.ScreenCaptureThread._fingerprint(huge_view((2**31, 1)))", raises("ValueError")),
    Case("encode-row-bytes-above-int-max",
         "relay.ScreenCaptureThread()._encode(huge_view((1, 2**30)), True)", raises("ValueError")),
    Case("fingerprint-row-bytes-above-int-max",
         "relay.ScreenCaptureThread._fingerprint(huge_view((1, 2**30)))", raises("ValueError")),
    # screen_relay: the frame sender
    Case("sender-get-ws-raises", "relay.ScreenFrameSender(boom, boom).push_frame('abc')", raises("Boom")),
    Case("sender-get-ws-interrupted", "relay.ScreenFrameSender(interrupt, interrupt).push_frame('abc')",
         raises("KeyboardInterrupt")),
    Case("sender-loop-not-a-loop", "relay.ScreenFrameSender(lambda: object(), lambda: 5).push_frame('abc')",
         raises("AttributeError")),
    Case("sender-frame-not-text", SENDER + "sender.push_frame(5)", raises("TypeError")),
    Case("sender-frame-str-subclass", "relay.ScreenFrameSender._frame_message(StrSub('abc'))",
         raises("TypeError", "must be str")),
    Case("sender-turn-lone-surrogate", "r = relay.ScreenFrameSender._turn_message('a\\udc80b')",
         returns("isinstance(r, bytes)")),
    Case("sender-notice-raising-str", SENDER + "sender.send_screen_start_notify(RaisingStr())", raises("TypeError")),
    Case("sender-notice-str-subclass", SENDER + "sender.send_screen_start_notify(StrSub('look'))",
         raises("TypeError", "must be str or None")),
    Case("send-job-data-not-bytes", SENDER + "sender._safe_send(None, 'text')", raises("TypeError")),
    Case("send-job-throw-non-exception", SENDER + "job = sender._safe_send(None, b'x')\n"
         "try:\n    job.throw(5)\nfinally:\n    job.close()", raises("TypeError")),
    Case("send-job-throw-host-error", SENDER + "job = sender._safe_send(None, b'x')\njob.throw(Boom('x'))",
         raises("Boom")),
    # screen_relay: the manager and the widgets
    Case("manager-rate-not-a-number", "qapp()\nrelay.ScreenShareManager(fps='x')", raises("TypeError")),
    Case("manager-set-fps-raising-float", "qapp()\nrelay.ScreenShareManager().set_fps(RaisingNumber())",
         raises("TypeError")),
    Case("manager-frame-wrong-types", "qapp()\nrelay.ScreenShareManager()._on_frame(None, 5)", raises("TypeError")),
    Case("manager-error-not-text", "qapp()\nrelay.ScreenShareManager()._on_error(5)", raises("TypeError")),
    Case("manager-stop-and-shutdown-unstarted", "qapp()\nm = relay.ScreenShareManager()\nm.stop()\nm.shutdown()\n"
         "m.shutdown()\nr = m.is_active", returns("r is False")),
    Case("button-parent-wrong-type", "qapp()\nrelay.ScreenShareButton(parent=5)", raises("TypeError")),
    Case("button-sharing-raising-bool", "qapp()\nrelay.ScreenShareButton().set_sharing(RaisingBool())",
         raises("Boom")),
    Case("overlay-closed-before-shown-and-twice", "qapp()\no = relay.ScreenShareOverlay()\no.close()\no.close()\n"
         "o.show_on_screen()\no.close()", returns()),
    # olen_startup
    Case("main-with-arguments", "startup.main(1)", raises("TypeError")),
    Case("main-without-argv", "del sys.argv\nstartup.main()", raises("RuntimeError", "sys.argv")),
    Case("main-argv-not-a-list", "sys.argv = 5\nstartup.main()", raises("TypeError")),
    Case("main-host-application-exists", "qapp()\nstartup.main()", raises("RuntimeError", "already created")),
    Case("main-face-check-interrupted", "host_module('olen_modules.face_auth', run_face_auth=interrupt)\n"
         "startup.main()", raises("KeyboardInterrupt")),
    Case("main-face-check-answer-raising-bool",
         "host_module('olen_modules.face_auth', run_face_auth=lambda: RaisingBool())\nstartup.main()",
         raises("Boom")),
    Case("apply-palette-none", "startup._apply_palette(None)", raises("TypeError")),
    Case("apply-palette-unknown-keyword", "startup._apply_palette(application=qapp())", raises("TypeError")),
    Case("launch-user-not-a-dict", "startup._launch_main(qapp(), RaisingMapping(), None)", raises("TypeError")),
    Case("launch-user-key-raising-eq",
         "host_module('olen', VORNAWindow=boom)\n"
         "startup._launch_main(qapp(), {RaisingEqStr('displayName'): 'x'}, None)", raises("Boom")),
    Case("launch-window-title-interrupted",
         "class Window:\n    setWindowTitle = staticmethod(interrupt)\nhost_module('olen', VORNAWindow=Window)\n"
         "startup._launch_main(qapp(), {'displayName': StrSub(' ada ')}, None)", raises("KeyboardInterrupt")),
    Case("launch-session-raising-bool",
         "class Window:\n    def setWindowTitle(self, title):\n        pass\nhost_module('olen', VORNAWindow=Window)\n"
         "startup._launch_main(qapp(), {}, RaisingBool())", raises("Boom")),
    Case("save-store-raises", "class S:\n    save_message = staticmethod(boom)\n"
         "r = startup._safe_save(S(), 'user', 'hi')", returns("r is None")),
    Case("save-store-interrupted", "class S:\n    save_message = staticmethod(interrupt)\n"
         "startup._safe_save(S(), 'user', 'hi')", raises("KeyboardInterrupt")),
    Case("save-session-interrupting-bool", "startup._safe_save(RaisingBool(KeyboardInterrupt), 'user', 'hi')",
         raises("KeyboardInterrupt")),
    Case("save-console-raises-too", "class S:\n    save_message = staticmethod(boom)\n"
         "class Console:\n    write = staticmethod(boom)\n    flush = staticmethod(boom)\n"
         "sys.stdout = Console()\nr = startup._safe_save(S(), 'user', 'hi')\nsys.stdout = sys.__stdout__",
         returns("r is None")),
    Case("save-console-interrupted", "class S:\n    save_message = staticmethod(boom)\n"
         "class Console:\n    write = staticmethod(interrupt)\n    flush = staticmethod(interrupt)\n"
         "sys.stdout = Console()\ntry:\n    startup._safe_save(S(), 'user', 'hi')\n"
         "finally:\n    sys.stdout = sys.__stdout__", raises("KeyboardInterrupt")),
    Case("save-keywords-misused", "startup._safe_save(None, 'user', text='hi', role='model')", raises("TypeError")),
]
