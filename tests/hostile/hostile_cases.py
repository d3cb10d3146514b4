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
CTYPES_PICTURE = ("import ctypes\npixels = (ctypes.c_ubyte * 3 * 60 * 40)()\n"
                  "as_numpy = np.frombuffer(pixels, np.uint8).reshape(40, 60, 3)\n"
                  "as_numpy[...] = np.arange(40 * 60 * 3).reshape(40, 60, 3) % 251\n")


def not_a_picture(function, argument, unlike):
    return (rf"^{function}\(\) argument '{argument}' must be an 8-bit image array of shape \(height, width, 3\), "
            rf"not an array of another {unlike}$")


def too_large(function, argument, height, width):
    return (rf"^{function}\(\) argument '{argument}' is too large: height and width must each be at most "
            rf"536870911 pixels, not {height} x {width}$")


CASES = [
    # kiru_spotify: the text functions
    Case("norm-wrong-type", "k._norm(5)", raises("TypeError", r"^_norm\(\) argument 's' must be str, not int$")),
    Case("norm-no-argument", "k._norm()", raises("TypeError", r"^_norm\(\) missing required argument 's' \(pos 1\)$")),
    Case("norm-two-arguments", "k._norm('a', 'b')",
         raises("TypeError", r"^_norm\(\) takes at most 1 argument \(2 given\)$")),
    Case("norm-unknown-keyword", "k._norm(text='a')",
         raises("TypeError", r"^_norm\(\) missing required argument 's' \(pos 1\)$")),
    Case("norm-doubled-keyword", "k._norm('a', s='a')",
         raises("TypeError", r"^_norm\(\) takes at most 1 argument \(2 given\)$")),
    Case("norm-str-subclass", "k._norm(StrSub('Ab C'))",
         raises("TypeError", r"^_norm\(\) argument 's' must be str, not StrSub$")),
    Case("norm-lone-surrogate", "r = k._norm('\\ud800Tum\\udfff hi')", returns("r == 'tum hi'")),
    Case("norm-ten-million-characters", "r = k._norm('Ab ' * 3_000_000)", returns("r == ' '.join(['ab'] * 3_000_000)")),
    Case("tok-raising-str", "k._tok(RaisingStr())",
         raises("TypeError", r"^_tok\(\) argument 's' must be str, not RaisingStr$")),
    Case("tok-keyword", "r = k._tok(s='the tum hi ho')", returns("r == k._tok('the tum hi ho') != []")),
    Case("clean-query-bytes", "k.clean_query(b'tum hi ho')",
         raises("TypeError", r"^clean_query\(\) argument 'q' must be str, not bytes$")),
    Case("clean-query-raising-eq-subclass", "k.clean_query(RaisingEqStr('play tum hi ho'))",
         raises("TypeError", r"^clean_query\(\) argument 'q' must be str, not RaisingEqStr$")),
    Case("is-playing-title-none", "k._is_playing_title(None)",
         raises("TypeError", r"^_is_playing_title\(\) argument 't' must be str, not None$")),
    Case("is-playing-title-raising-hash", "r = k._is_playing_title(RaisingHashStr('A - B'))",
         raises("TypeError", r"^_is_playing_title\(\) argument 't' must be str, not RaisingHashStr$")),
    Case("sim-wrong-types", "k._sim(None, 'a')", raises("TypeError", r"^_sim\(\) argument 'a' must be str, not None$")),
    Case("sim-keywords", "r = k._sim(b='tum hi ho', a='tum hi')", returns("r == k._sim('tum hi', 'tum hi ho')")),
    Case("sim-three-arguments", "k._sim('a', 'b', 'c')",
         raises("TypeError", r"^_sim\(\) takes at most 2 arguments \(3 given\)$")),
    # kiru_spotify: ranking
    Case("rank-raising-mapping", "k._rank('tum', RaisingMapping(row()), 'song')", raises("Boom", "^__getitem__$")),
    Case("rank-title-not-text", "k._rank('tum', row(RaisingStr()), 'song')",
         raises("TypeError", r"^_norm\(\) argument 's' must be str, not RaisingStr$")),
    Case("rank-raising-eq-kind", "k._rank('tum', row(), RaisingEqStr('song'))", raises("Boom", "^__eq__$")),
    Case("rank-link-not-text", "k._rank('tum', row(links=[5]), 'song')",
         raises("TypeError", r"^_norm\(\) argument 's' must be str, not int$")),
    Case("rank-links-not-a-list", "r = k._rank('tum', dict(row(), links=RaisingNumber()), 'song')",
         raises("TypeError", "^'RaisingNumber' object is not iterable$")),
    Case("rank-row-without-keys", "r = k._rank('tum', {}, 'song')", raises("KeyError", "^'title'$")),
    Case("choose-items-not-iterable", "k._choose('tum', 5, 'song')",
         raises("TypeError", "^'int' object is not iterable$")),
    Case("choose-item-not-a-row", ROWS + "k._choose('tum', rows + [5], 'song')",
         raises("TypeError", "^'int' object is not subscriptable$")),
    Case("choose-generator-raises", ROWS + "def gen():\n    yield rows[0]\n    boom()\n"
         "k._choose('tum hi ho', gen(), 'song')", raises("Boom", "^from the host$")),
    Case("choose-generator-interrupted", ROWS + "def gen():\n    yield rows[0]\n    interrupt()\n"
         "k._choose('tum hi ho', gen(), 'song')", raises("KeyboardInterrupt", "^from the host$")),
    Case("choose-row-empties-the-list", "items = []\n"
         "items.extend([ClearingRow(items, **row('A%d' % i)) for i in range(5)])\n"
         "r = k._choose('a1', items, 'song')",
         # The walk stops where the emptied list ends, as a for loop would: only the first row is left to choose.
         returns("type(r) is ClearingRow and r.get('title') == 'A0' and items == []")),
    Case("choose-tuple-of-rows", ROWS + "r = k._choose('tum hi ho', tuple(rows), 'song')",
         returns("r is rows[0]")),
    # kiru_spotify: the harvest walk
    Case("collect-none", "k._collect(None)",
         raises("AttributeError", "^'NoneType' object has no attribute 'descendants'$")),
    Case("collect-descendants-not-a-list", "k._collect(Window(5))",
         raises("TypeError", "^'int' object is not iterable$")),
    Case("collect-descendants-raises", "k._collect(Window(boom))", raises("Boom", "^from the host$")),
    Case("collect-descendants-interrupted", "k._collect(Window(interrupt))",
         raises("KeyboardInterrupt", "^from the host$")),
    Case("collect-text-not-a-str", "k._collect(Window([Element('Button', 5)]))",
         raises("TypeError", "^element name must be str, not int$")),
    Case("collect-text-raises", "r = k._collect(Window([Element('Button', 'Play A', boom)]))", returns("r == []")),
    Case("collect-text-interrupted", "k._collect(Window([Element('Button', 'Play Tum', interrupt)]))",
         raises("KeyboardInterrupt", "^from the host$")),
    Case("collect-control-type-interrupted",
         "k._collect(Window([Element(interrupt, 'Play Tum')]))", raises("KeyboardInterrupt", "^from the host$")),
    Case("collect-host-empties-the-element-list", "elements = []\n"
         "elements += [Element('Button', 'Play Tum', lambda e: elements.clear()), Element('Hyperlink', 'Arijit')]\n"
         "r = k._collect(Window(elements))",
         # The link after the button went with the list before the walk reached it.
         returns("[(d['title'], d['type'], d['links']) for d in r] == [('Tum', 'track', [])]")),
    Case("collect-links-removed-by-host-code", "button = Element('Button', 'Play Tum Hi Ho')\n"
         "def drop(element):\n    for found in rows_holding(button):\n        del found['links']\n"
         "k._collect(Window([button, Element('Hyperlink', 'Arijit', drop), Element('Hyperlink', 'Pritam')]))",
         raises("KeyError", "^'links'$")),
    Case("collect-links-replaced-by-host-code", "button = Element('Button', 'Play Tum Hi Ho')\n"
         "def swap(element):\n    for found in rows_holding(button):\n        found['links'] = 'not a list'\n"
         "k._collect(Window([button, Element('Hyperlink', 'Arijit', swap), Element('Hyperlink', 'Pritam')]))",
         raises("TypeError", "^row links must be list, not str$")),
    Case("collect-signal-during-the-walk", "import signal\n"
         "k._collect(Window([Element('Button', 'Play Tum', lambda e: signal.raise_signal(signal.SIGINT)),"
         " Element('Hyperlink', 'Arijit')]))",
         # The interpreter's own interrupt, bare as its SIGINT handler raises it, not one put in its place.
         raises("KeyboardInterrupt", "^$")),
    Case("choose-signal-from-a-row", ROWS + "import signal\n"
         "class Row(dict):\n    def __getitem__(self, key):\n        signal.raise_signal(signal.SIGINT)\n"
         "        return dict.__getitem__(self, key)\n"
         "k._choose('tum hi ho', [Row(r) for r in rows], 'song')", raises("KeyboardInterrupt", "^$")),
    Case("now-playing-none", "r = k._now_playing(None)", returns("r == ''")),
    Case("now-playing-descendants-interrupted", "k._now_playing(Window(interrupt))",
         raises("KeyboardInterrupt", "^from the host$")),
    # kiru_spotify: the platform seam and play
    Case("set-platform-no-argument", "k._set_platform()",
         raises("TypeError", r"_set_platform\(\) takes exactly one argument \(0 given\)$")),
    Case("platform-enum-windows-raises",
         "class P:\n    platform = 'win32'\n    enum_windows = staticmethod(boom)\n"
         "k._set_platform(P())\nk._spotify_window()", raises("Boom", "^from the host$")),
    Case("platform-enum-windows-not-a-list",
         "class P:\n    platform = 'win32'\n    def enum_windows(self):\n        return 5\n"
         "k._set_platform(P())\nk._spotify_window()", raises("TypeError", "^'int' object is not iterable$")),
    Case("platform-handles-raise-on-index",
         "class P:\n    platform = 'win32'\n    def enum_windows(self):\n        return [RaisingNumber()]\n"
         "    def is_window_visible(self, handle):\n        return True\n"
         "k._set_platform(P())\nk._spotify_window()", raises("Boom", "^__index__$")),
    Case("platform-process-id-interrupts-on-index",
         "class P:\n    platform = 'win32'\n    def enum_windows(self):\n        return [7]\n"
         "    def is_window_visible(self, handle):\n        return True\n"
         "    def get_class_name(self, handle):\n        return 'Chrome_WidgetWin_1'\n"
         "    def get_window_text(self, handle):\n        return 'Spotify Premium'\n"
         "    def get_window_thread_process_id(self, handle):\n        return (1, RaisingNumber(KeyboardInterrupt))\n"
         "k._set_platform(P())\nk._spotify_window()", raises("KeyboardInterrupt", "^__index__$")),
    Case("platform-without-methods-play",
         "k._set_platform(object())\nk.play('tum hi ho', timeout=0.1)",
         raises("AttributeError", "^'object' object has no attribute 'platform'$")),
    Case("play-wrong-type", "k.play(5)", raises("TypeError", r"^play\(\) argument 'query' must be str, not int$")),
    Case("play-unknown-keyword", "k.play('tum', speed=2)",
         raises("TypeError", r"^'speed' is an invalid keyword argument for play\(\)$")),
    Case("play-timeout-not-a-number", "k.play('tum hi ho', timeout='soon')",
         raises("TypeError", r"^play\(\) argument 'timeout' must be real number, not str$")),
    Case("play-timeout-none", "k.play('tum hi ho', timeout=None)",
         raises("TypeError", r"^play\(\) argument 'timeout' must be real number, not None$")),
    Case("play-timeout-int-only", "k.play('tum hi ho', 'auto', type('I', (), {'__int__': lambda self: 5})())",
         raises("TypeError", r"^play\(\) argument 'timeout' must be real number, not I$")),
    Case("play-timeout-raising-float", "k.play('tum hi ho', timeout=RaisingNumber())", raises("Boom", "^__index__$")),
    Case("screen-reader-exit-hostile-arguments",
         "r = k._ScreenReader().__exit__(RaisingBool(), RaisingStr(), RaisingNumber())", returns("r is None")),
    Case("screen-reader-platform-raises",
         "class P:\n    platform = 'win32'\n    system_parameters_info = staticmethod(boom)\n"
         "k._set_platform(P())\nwith k._ScreenReader():\n    pass", returns()),
    Case("screen-reader-platform-interrupted",
         "class P:\n    platform = 'win32'\n    system_parameters_info = staticmethod(interrupt)\n"
         "k._set_platform(P())\nwith k._ScreenReader():\n    pass", raises("KeyboardInterrupt", "^from the host$")),
    Case("sr-restore-arguments", "k._sr_restore(1)",
         raises("TypeError", r"_sr_restore\(\) takes no arguments \(1 given\)$")),
    Case("last-trace-arguments", "k._last_trace(1)",
         raises("TypeError", r"^kiru_spotify\._last_trace\(\) takes no arguments \(1 given\)$")),
    Case("last-trace-keyword", "k._last_trace(steps=1)",
         raises("TypeError", r"^kiru_spotify\._last_trace\(\) takes no keyword arguments$")),
    Case("last-trace-before-any-command", "r = k._last_trace()", returns("r is None")),
    Case("record-page-no-argument", "k._record_page()",
         raises("TypeError", r"^_record_page\(\) missing required argument 'path' \(pos 1\)$")),
    Case("record-page-none", "k._record_page(None)",
         raises("TypeError", "^expected str, bytes or os.PathLike object, not NoneType$")),
    Case("record-page-raising-fspath", "class Path:\n    __fspath__ = boom\nk._record_page(Path())",
         raises("Boom", "^from the host$")),
    Case("record-page-interrupting-fspath", "class Path:\n    __fspath__ = interrupt\nk._record_page(Path())",
         raises("KeyboardInterrupt", "^from the host$")),
    Case("record-page-without-windows", "k._record_page(b'page.json')",
         raises("RuntimeError", "^the page is recorded on Windows, where Spotify runs$")),
    Case("record-page-platform-without-methods", "k._set_platform(object())\nk._record_page('page.json')",
         raises("AttributeError", "^'object' object has no attribute 'platform'$")),
    Case("last-trace-after-a-failure-before-the-lock",
         "k._set_platform(object())\ntry:\n    k.play('tum hi ho', timeout=0)\nexcept AttributeError:\n    pass\n"
         "r = k._last_trace()", returns("r is None")),
    Case("last-trace-of-a-platform-answering-no-hresult",
         "class P:\n    platform = 'win32'\n    def co_initialize_ex(self, coinit):\n        return 'S_OK'\n"
         "k._set_platform(P())\nk.play('tum hi ho', timeout=0)\nr = k._last_trace()",
         returns("r['duration'] is None and r['steps'][0] == {'step': 'com', 'hresult': None, 'initialised': False, "
                 "'error': 'TypeError: platform HRESULT must be int, not str'}")),
    # screen_relay: the capture thread
    Case("capture-rate-not-a-number", "relay.ScreenCaptureThread(fps='fast')",
         raises("TypeError", r"^ScreenCaptureThread\(fps: float = 1\): argument 'fps' has unexpected type 'str'$")),
    Case("capture-rate-raising-float", "relay.ScreenCaptureThread(fps=RaisingNumber())",
         raises("TypeError",
                r"^ScreenCaptureThread\(fps: float = 1\): argument 'fps' has unexpected type 'RaisingNumber'$")),
    Case("capture-rate-zero", "relay.ScreenCaptureThread(fps=0)", raises("ZeroDivisionError", "^float division$")),
    Case("capture-set-fps-raising-float", "relay.ScreenCaptureThread().set_fps(RaisingNumber())",
         raises("TypeError", r"^set_fps\(self, fps: float\): argument 1 has unexpected type 'RaisingNumber'$")),
    Case("capture-set-quality-none", "relay.ScreenCaptureThread().set_quality(None)",
         raises("TypeError", r"^set_quality\(\) argument 'q' must be a real number, not None$")),
    Case("capture-set-quality-raising-number", "relay.ScreenCaptureThread().set_quality(RaisingNumber())",
         raises("Boom", "^__index__$")),
    Case("capture-stop-timeout-raising-index", "relay.ScreenCaptureThread().stop_capture(RaisingNumber())",
         raises("Boom", "^__index__$")),
    Case("capture-stop-timeout-huge", "r = relay.ScreenCaptureThread().stop_capture(10**30)",
         raises("OverflowError", r"^stop_capture\(\) argument 'timeout_ms' is out of range$")),
    Case("encode-zero-size", "relay.ScreenCaptureThread()._encode(np.zeros((0, 0, 3), np.uint8), True)",
         raises("RuntimeError", r"!image\.empty\(\) in function 'imencode'")),
    Case("fingerprint-zero-size", "relay.ScreenCaptureThread._fingerprint(np.zeros((0, 64, 3), np.uint8))",
         raises("RuntimeError", r"!ssize\.empty\(\) in function 'resize'")),
    Case("encode-non-contiguous", PICTURE + "big = np.zeros((72, 128, 3), np.uint8)\n"
         "r = relay.ScreenCaptureThread()._encode(big[::2, ::2], True)", returns("r[:2] == b'\\xff\\xd8'")),
    Case("fingerprint-negative-strides", PICTURE + "r = relay.ScreenCaptureThread._fingerprint(picture[::-1, ::-1])",
         returns("r.shape == (36, 64)")),
    # A ctypes array is a buffer in the standard form ("<B", shape (40, 60, 3)) whose exporter
    # leaves the strides out, as it may for C-contiguous memory.
    Case("fingerprint-ctypes-array", CTYPES_PICTURE + "r = relay.ScreenCaptureThread._fingerprint(pixels)",
         returns("(r == relay.ScreenCaptureThread._fingerprint(as_numpy)).all() and r.std() > 0")),
    Case("encode-ctypes-array", CTYPES_PICTURE + "r = relay.ScreenCaptureThread()._encode(pixels, False)",
         returns("r == relay.ScreenCaptureThread()._encode(as_numpy, False) and r[:2] == b'\\xff\\xd8'")),
    Case("fingerprint-ctypes-signed-bytes",
         "import ctypes\nrelay.ScreenCaptureThread._fingerprint((ctypes.c_byte * 3 * 60 * 40)())",
         raises("TypeError", not_a_picture("_fingerprint", "bgr", "element type"))),
    Case("encode-wrong-dtype", "relay.ScreenCaptureThread()._encode(np.zeros((4, 4, 3), np.int16), True)",
         raises("TypeError", not_a_picture("_encode", "rgb_or_bgr", "element type"))),
    Case("encode-one-channel", "relay.ScreenCaptureThread()._encode(np.zeros((4, 4, 1), np.uint8), True)",
         raises("TypeError", not_a_picture("_encode", "rgb_or_bgr", "shape"))),
    Case("fingerprint-five-channels", "relay.ScreenCaptureThread._fingerprint(np.zeros((4, 4, 5), np.uint8))",
         raises("TypeError", not_a_picture("_fingerprint", "bgr", "shape"))),
    Case("fingerprint-one-dimension", "relay.ScreenCaptureThread._fingerprint(np.zeros(12, np.uint8))",
         raises("TypeError", not_a_picture("_fingerprint", "bgr", "shape"))),
    Case("encode-raising-bool", PICTURE + "relay.ScreenCaptureThread()._encode(picture, RaisingBool())",
         raises("Boom", "^__bool__$")),
    Case("encode-interrupting-bool",
         PICTURE + "relay.ScreenCaptureThread()._encode(picture, RaisingBool(KeyboardInterrupt))",
         raises("KeyboardInterrupt", "^__bool__$")),
    Case("encode-dimension-above-int-max",
         "relay.ScreenCaptureThread()._encode(huge_view((1, 2**31)), True)",
         raises("ValueError", too_large("_encode", "rgb_or_bgr", 1, 2147483648))),
    Case("fingerprint-dimension-above-int-max",
         "relay.ScreenCaptureThread._fingerprint(huge_view((2**31, 1)))",
         raises("ValueError", too_large("_fingerprint", "bgr", 2147483648, 1))),
    Case("encode-row-bytes-above-int-max",
         "relay.ScreenCaptureThread()._encode(huge_view((1, 2**30)), True)",
         raises("ValueError", too_large("_encode", "rgb_or_bgr", 1, 1073741824))),
    Case("fingerprint-row-bytes-above-int-max",
         "relay.ScreenCaptureThread._fingerprint(huge_view((1, 2**30)))",
         raises("ValueError", too_large("_fingerprint", "bgr", 1, 1073741824))),
    # screen_relay: the frame sender
    Case("sender-get-ws-raises", "relay.ScreenFrameSender(boom, boom).push_frame('abc')",
         raises("Boom", "^from the host$")),
    Case("sender-get-ws-interrupted", "relay.ScreenFrameSender(interrupt, interrupt).push_frame('abc')",
         raises("KeyboardInterrupt", "^from the host$")),
    Case("sender-loop-not-a-loop", "relay.ScreenFrameSender(lambda: object(), lambda: 5).push_frame('abc')",
         raises("AttributeError", "^'int' object has no attribute 'call_soon_threadsafe'$")),
    Case("sender-frame-not-text", SENDER + "sender.push_frame(5)",
         raises("TypeError", r"^push_frame\(\) argument 'b64_jpeg' must be str, not int$")),
    Case("sender-frame-str-subclass", "relay.ScreenFrameSender._frame_message(StrSub('abc'))",
         raises("TypeError", r"^_frame_message\(\) argument 'b64_jpeg' must be str, not StrSub$")),
    Case("sender-turn-lone-surrogate", "import json\nr = relay.ScreenFrameSender._turn_message('a\\udc80b')",
         # Escaped as json.dumps escapes it, so the text comes back whole.
         returns("json.loads(r.decode('ascii'))['clientContent']['turns'][0]['parts'][0]['text'] == 'a\\udc80b'")),
    Case("sender-notice-raising-str", SENDER + "sender.send_screen_start_notify(RaisingStr())",
         raises("TypeError",
                r"^send_screen_start_notify\(\) argument 'text_prompt' must be str or None, not RaisingStr$")),
    Case("sender-notice-str-subclass", SENDER + "sender.send_screen_start_notify(StrSub('look'))",
         raises("TypeError", r"^send_screen_start_notify\(\) argument 'text_prompt' must be str or None, not StrSub$")),
    Case("send-job-data-not-bytes", SENDER + "sender._safe_send(None, 'text')",
         raises("TypeError", r"^_safe_send\(\) argument 'data' must be bytes, not str$")),
    Case("send-job-throw-non-exception", SENDER + "job = sender._safe_send(None, b'x')\n"
         "try:\n    job.throw(5)\nfinally:\n    job.close()",
         raises("TypeError", "^exceptions must be classes or instances deriving from BaseException, not int$")),
    Case("send-job-throw-host-error", SENDER + "job = sender._safe_send(None, b'x')\njob.throw(Boom('x'))",
         raises("Boom", "^x$")),
    # screen_relay: the manager and the widgets
    Case("manager-rate-not-a-number", "qapp()\nrelay.ScreenShareManager(fps='x')",
         raises("TypeError", r"^ScreenShareManager\(fps: float = 1\): argument 'fps' has unexpected type 'str'$")),
    Case("manager-set-fps-raising-float", "qapp()\nrelay.ScreenShareManager().set_fps(RaisingNumber())",
         raises("TypeError", r"^set_fps\(self, fps: float\): argument 1 has unexpected type 'RaisingNumber'$")),
    Case("manager-frame-wrong-types", "qapp()\nrelay.ScreenShareManager()._on_frame(None, 5)",
         raises("TypeError", r"^_on_frame\(\) argument 'b64' must be str, not int$")),
    Case("manager-error-not-text", "qapp()\nrelay.ScreenShareManager()._on_error(5)",
         raises("TypeError", r"^_on_error\(\) argument 'err' must be str, not int$")),
    Case("manager-stop-and-shutdown-unstarted", "qapp()\nm = relay.ScreenShareManager()\nm.stop()\nm.shutdown()\n"
         "m.shutdown()\nr = m.is_active", returns("r is False")),
    Case("button-parent-wrong-type", "qapp()\nrelay.ScreenShareButton(parent=5)",
         raises("TypeError",
                # SIP 6.7 (Debian's) writes the hint as typing.Optional, SIP 6.17 as a union.
                r"^ScreenShareButton\(parent: (typing\.Optional\[QWidget\]|QWidget \| None) = None\): "
                r"argument 'parent' has unexpected type 'int'$")),
    Case("button-sharing-raising-bool", "qapp()\nrelay.ScreenShareButton().set_sharing(RaisingBool())",
         raises("Boom", "^__bool__$")),
    Case("overlay-closed-before-shown-and-twice", "qapp()\no = relay.ScreenShareOverlay()\no.close()\no.close()\n"
         "o.show_on_screen()\no.close()", returns()),
    # olen_startup
    Case("main-with-arguments", "startup.main(1)", raises("TypeError", r"main\(\) takes no arguments \(1 given\)$")),
    Case("main-without-argv", "del sys.argv\nstartup.main()", raises("RuntimeError", r"^lost sys\.argv$")),
    Case("main-argv-not-a-list", "sys.argv = 5\nstartup.main()",
         # PyQt5 5.15.9 (Debian's) and 5.15.13 (the package index's) word the signature each its way.
         raises("TypeError", r"^QApplication\(argv: (List\[str\]|list\[str\], /)\): "
                             r"argument 1 has unexpected type 'int'$")),
    Case("main-host-application-exists", "qapp()\nstartup.main()",
         raises("RuntimeError",
                r"^main\(\) creates the Qt application itself, "
                r"but the host already created one: QApplication 'hostile'$")),
    Case("main-face-check-interrupted", "host_module('olen_modules.face_auth', run_face_auth=interrupt)\n"
         "startup.main()", raises("KeyboardInterrupt", "^from the host$")),
    Case("main-face-check-answer-raising-bool",
         "host_module('olen_modules.face_auth', run_face_auth=lambda: RaisingBool())\nstartup.main()",
         raises("Boom", "^__bool__$")),
    Case("apply-palette-none", "startup._apply_palette(None)",
         raises("TypeError", r"^_apply_palette\(\) argument 'app' must be QApplication, not None$")),
    Case("apply-palette-unknown-keyword", "startup._apply_palette(application=qapp())",
         raises("TypeError", r"^_apply_palette\(\) missing required argument 'app' \(pos 1\)$")),
    Case("launch-user-not-a-dict", "startup._launch_main(qapp(), RaisingMapping(), None)",
         raises("TypeError", r"^_launch_main\(\) argument 'user' must be dict, not RaisingMapping$")),
    Case("launch-user-key-raising-eq",
         "host_module('olen', VORNAWindow=boom)\n"
         "startup._launch_main(qapp(), {RaisingEqStr('displayName'): 'x'}, None)", raises("Boom", "^__eq__$")),
    Case("launch-window-title-interrupted",
         "class Window:\n    setWindowTitle = staticmethod(interrupt)\nhost_module('olen', VORNAWindow=Window)\n"
         "startup._launch_main(qapp(), {'displayName': StrSub(' ada ')}, None)",
         raises("KeyboardInterrupt", "^from the host$")),
    Case("launch-session-raising-bool",
         "class Window:\n    def setWindowTitle(self, title):\n        pass\nhost_module('olen', VORNAWindow=Window)\n"
         "startup._launch_main(qapp(), {}, RaisingBool())", raises("Boom", "^__bool__$")),
    Case("save-store-raises", "class S:\n    save_message = staticmethod(boom)\n"
         "r = startup._safe_save(S(), 'user', 'hi')", returns("r is None")),
    Case("save-store-interrupted", "class S:\n    save_message = staticmethod(interrupt)\n"
         "startup._safe_save(S(), 'user', 'hi')", raises("KeyboardInterrupt", "^from the host$")),
    Case("save-session-interrupting-bool", "startup._safe_save(RaisingBool(KeyboardInterrupt), 'user', 'hi')",
         raises("KeyboardInterrupt", "^__bool__$")),
    Case("save-console-raises-too", "class S:\n    save_message = staticmethod(boom)\n"
         "class Console:\n    write = staticmethod(boom)\n    flush = staticmethod(boom)\n"
         "sys.stdout = Console()\nr = startup._safe_save(S(), 'user', 'hi')\nsys.stdout = sys.__stdout__",
         returns("r is None")),
    Case("save-console-interrupted", "class S:\n    save_message = staticmethod(boom)\n"
         "class Console:\n    write = staticmethod(interrupt)\n    flush = staticmethod(interrupt)\n"
         "sys.stdout = Console()\ntry:\n    startup._safe_save(S(), 'user', 'hi')\n"
         "finally:\n    sys.stdout = sys.__stdout__", raises("KeyboardInterrupt", "^from the host$")),
    Case("save-keywords-misused", "startup._safe_save(None, 'user', text='hi', role='model')",
         raises("TypeError", r"^_safe_save\(\) takes at most 3 arguments \(4 given\)$")),
    # screen_relay: the sender at exit, the manager with a hostile subclass, sessions in a row
    Case("sender-daemon-pumps-at-exit", "exits_while_sending(32)", returns()),
    Case("manager-on-frame-property-raises", "qapp()\nhooked = hook_errors()\n"
         "class M(relay.ScreenShareManager):\n    @property\n    def _on_frame(self):\n        raise Boom('_on_frame')\n"
         "m = M(20)\nrelayed = []\nm.sig_frame_ready.connect(relayed.append)\nm.toggle()\n"
         "run_events_until(lambda: hooked)\nm.toggle()\nm.shutdown()",
         # Reported as an error raised in a host slot is; the worker's frames reach the real screen grab.
         returns("hooked[:1] == ['Boom: _on_frame'] and relayed == [] and not m.is_active")),
    Case("manager-on-error-property-raises", "qapp()\nhooked = hook_errors()\nimport threading\n"
         "class M(relay.ScreenShareManager):\n    @property\n    def _on_error(self):\n        raise Boom('_on_error')\n"
         "m = M(20)\nm.start()\nworker = m._capture_thr\n"
         "threading.Thread(target=worker.capture_error.emit, args=('grab went wrong',)).start()\n"
         "run_events_until(lambda: hooked)\nm.shutdown()",
         returns("hooked == ['Boom: _on_error']")),
    # The worker's error line cannot be printed: the interrupt, caught in the Qt slot without the
    # GIL, reaches the hook as the host raised it, and the error signal does not go out.
    Case("manager-error-line-interrupted", "qapp()\nhooked = hook_errors()\nimport threading\n"
         "m = relay.ScreenShareManager(20)\nerrors = []\nm.sig_error.connect(errors.append)\nm.start()\n"
         "worker = m._capture_thr\nclass Console:\n    write = staticmethod(interrupt)\n"
         "    flush = staticmethod(interrupt)\nsys.stdout = Console()\n"
         "threading.Thread(target=worker.capture_error.emit, args=('grab went wrong',)).start()\n"
         "run_events_until(lambda: hooked)\nsys.stdout = sys.__stdout__\nm.shutdown()",
         returns("hooked == ['KeyboardInterrupt: from the host'] and errors == []")),
    Case("manager-start-property-raises", "qapp()\n"
         "class M(relay.ScreenShareManager):\n    @property\n    def start(self):\n        raise Boom('start')\n"
         "M().toggle()", raises("Boom", "^start$")),
    Case("manager-stop-property-raises", "qapp()\n"
         "class M(relay.ScreenShareManager):\n    @property\n    def stop(self):\n        raise Boom('stop')\n"
         "m = M(20)\nrelay.ScreenShareManager.start(m)\ntry:\n    m.shutdown()\n"
         "finally:\n    relay.ScreenShareManager.stop(m)", raises("Boom", "^stop$")),
    Case("manager-worker-class-replaced", "qapp()\nrelay.ScreenCaptureThread = lambda fps: object()\n"
         "m = relay.ScreenShareManager()\ntry:\n    m.start()\nfinally:\n    m.stop()",
         raises("TypeError", r"^ScreenCaptureThread\(\) did not make a ScreenCaptureThread$")),
    Case("manager-dying-holds-a-non-worker", "qapp()\nm = relay.ScreenShareManager()\nm._dying.append(5)\nm.start()",
         raises("AttributeError", "^'int' object has no attribute 'wait'$")),
    Case("manager-dying-set-to-a-non-list", "qapp()\nrelay.ScreenShareManager()._dying = (1,)",
         raises("TypeError", "^_dying must be list, not tuple$")),
    Case("manager-current-worker-set-to-a-non-worker", "qapp()\nrelay.ScreenShareManager()._capture_thr = 'w'",
         raises("TypeError", "^_capture_thr must be ScreenCaptureThread or None, not str$")),
]


# screen_relay: the manager's worker class replaced by a subclass whose control is a property
# that raises. Called from the host (start, stop, set_fps) the error reaches the caller; `run`,
# called from Qt in the worker's thread, is reported as an uncaught error of a host thread.
def worker_with_raising(name):
    return ("qapp()\nhooked = hook_errors()\nWorker = relay.ScreenCaptureThread\n"
            f"class W(Worker):\n    @property\n    def {name}(self):\n        raise Boom('{name}')\n"
            "relay.ScreenCaptureThread = W\nm = relay.ScreenShareManager(20)\n")


CASES += [
    Case("worker-start-capture-property-raises",
         worker_with_raising("start_capture") + "try:\n    m.start()\nfinally:\n    m.stop()",
         raises("Boom", "^start_capture$")),
    Case("worker-request-stop-property-raises",
         worker_with_raising("request_stop") + "m.start()\ntry:\n    m.stop()\n"
         "finally:\n    Worker.request_stop(m._dying[0])\n    m.shutdown()",
         raises("Boom", "^request_stop$")),
    Case("worker-set-fps-property-raises",
         worker_with_raising("set_fps") + "m.start()\ntry:\n    m.set_fps(5)\nfinally:\n    m.shutdown()",
         raises("Boom", "^set_fps$")),
    Case("worker-run-property-raises",
         worker_with_raising("run") + "m.start()\nw = m._capture_thr\nrun_events_until(lambda: hooked)\nm.shutdown()",
         returns("hooked == ['Boom: run'] and w.isFinished() and w.sent == 0")),
]


# screen_relay: each overridable method of the manager and the worker with a host version whose
# look-up fails, and the object used again after. SIP answers such a look-up with the GIL state
# it took still taken; the binding must give it back. Reached the way Qt reaches them (run on
# the worker's thread, the receivers from the event loop, with no GIL held before), a state
# kept holds the GIL for ever and the watchdog ends the process. Reached from a host's call on a
# native callback thread, a state kept never lets that thread's Python state go.
LOOKUP = "qapp()\nhang_watchdog()\nhooked = hook_errors()\nimport threading\nWorker = relay.ScreenCaptureThread\n"


def manager_refusing(name):
    return LOOKUP + f"class M(relay.ScreenShareManager):\n    {name} = RaisingLookup()\nm = M(20)\n"


def worker_refusing(name):
    return LOOKUP + (f"class W(Worker):\n    {name} = RaisingLookup()\nw = W(20)\n"
                     "relay.ScreenCaptureThread = lambda fps: w\nm = relay.ScreenShareManager(20)\n")


def button_refusing(name):
    return LOOKUP + f"class B(relay.ScreenShareButton):\n    {name} = RaisingLookup()\nb = B()\n"


def receiver_refusing(name, signal):
    return manager_refusing(name) + (
        "relayed = []\nm.sig_frame_ready.connect(relayed.append)\nm.toggle()\nw = m._capture_thr\n"
        f"for text in ('one', 'two'):\n    threading.Thread(target=w.{signal}.emit, args=(text,)).start()\n"
        "run_events_until(lambda: len(hooked) >= 2)\nm.toggle()\nm.shutdown()\n")


CASES += [
    Case("lookup-fails-manager-start", manager_refusing("start") +
         "raised, dropped = on_native_thread(m.toggle)\n"
         "relay.ScreenShareManager.start(m)\nactive = m.is_active\nm.shutdown()",
         returns("raised == 'Boom: start' and dropped and active and not m.is_active and not hooked")),
    Case("lookup-fails-manager-stop", manager_refusing("stop") +
         "relay.ScreenShareManager.start(m)\nraised, dropped = on_native_thread(m.shutdown)\n"
         "relay.ScreenShareManager.stop(m)\nrelay.ScreenShareManager.start(m)\nactive = m.is_active\n"
         "relay.ScreenShareManager.stop(m)",
         returns("raised == 'Boom: stop' and dropped and active and not m.is_active and not hooked")),
    Case("lookup-fails-manager-on-frame", receiver_refusing("_on_frame", "frame_ready"),
         returns("hooked[:2] == ['Boom: _on_frame'] * 2 and relayed == [] and not m.is_active")),
    Case("lookup-fails-manager-on-error", receiver_refusing("_on_error", "capture_error"),
         returns("hooked[:2] == ['Boom: _on_error'] * 2 and not m.is_active")),
    Case("lookup-fails-worker-start-capture", worker_refusing("start_capture") +
         "raised, dropped = on_native_thread(m.start)\nm.stop()\n"
         "Worker.start_capture(w)\nrun_events_until(lambda: w.sent)\nsent = w.sent\n"
         "Worker.request_stop(w)\nfinished = w.stop_capture(3000)",
         returns("raised == 'Boom: start_capture' and dropped and sent and finished and not hooked")),
    Case("lookup-fails-worker-request-stop", worker_refusing("request_stop") +
         "m.start()\nraised, dropped = on_native_thread(m.stop)\n"
         "Worker.request_stop(w)\nfinished = w.stop_capture(3000)\nm.shutdown()",
         returns("raised == 'Boom: request_stop' and dropped and finished and not m.is_active and not hooked")),
    Case("lookup-fails-worker-set-fps", worker_refusing("set_fps") +
         "m.start()\nraised, dropped = on_native_thread(lambda: m.set_fps(5))\n"
         "Worker.set_fps(w, 10)\ninterval = w._interval\nm.shutdown()",
         returns("raised == 'Boom: set_fps' and dropped and abs(interval - 0.1) < 1e-9 and not hooked")),
    Case("lookup-fails-worker-run", worker_refusing("run") +
         "m.start()\nrun_events_until(lambda: hooked and w.isFinished())\n"
         "Worker.start_capture(w)\nrun_events_until(lambda: len(hooked) == 2 and w.isFinished())\nm.shutdown()",
         returns("hooked == ['Boom: run'] * 2 and w.sent == 0 and not m.is_active")),
    # The looks are called from the host's set_sharing, whose caller gets the error; the state is set already.
    Case("lookup-fails-button-style-on", button_refusing("_apply_style_on") +
         "raised, dropped = on_native_thread(lambda: b.set_sharing(True))\n"
         "relay.ScreenShareButton._apply_style_on(b)\nlook = b.text()",
         returns("raised == 'Boom: _apply_style_on' and dropped and b._sharing and look.endswith('Stop Sharing')"
                 " and not hooked")),
    Case("lookup-fails-button-style-off", button_refusing("_apply_style_off") +
         "relay.ScreenShareButton._apply_style_on(b)\nraised, dropped = on_native_thread(lambda: b.set_sharing(False))\n"
         "relay.ScreenShareButton._apply_style_off(b)\nlook = b.text()",
         returns("raised == 'Boom: _apply_style_off' and dropped and not b._sharing and look.endswith('Share Screen')"
                 " and not hooked")),
]
