"""What the host sees of the bindings beyond behaviour: the type stub SIP writes agrees
with the module, and a host subclass of the manager gets its own receivers called."""
import ast
import os

import numpy as np
import pytest

import screen_relay
from relay_helpers import BUILD_PYTHON_DIR, blocks_picture, stand_in_mss

PUBLIC_CLASSES = ["ScreenCaptureThread", "ScreenFrameSender", "ScreenShareManager", "ScreenShareOverlay",
                  "ScreenShareButton"]


def stub():
    with open(os.path.join(BUILD_PYTHON_DIR, "screen_relay.pyi"), encoding="utf-8") as f:
        return ast.parse(f.read())


def test_the_stub_names_what_the_module_has():
    tree = stub()
    classes = {node.name: node for node in tree.body if isinstance(node, ast.ClassDef)}
    assert sorted(classes) == sorted(PUBLIC_CLASSES)
    module_names = {t.target.id for t in tree.body if isinstance(t, ast.AnnAssign)}
    assert {"_HAS_MSS", "_HAS_PIL"} <= module_names
    for name, node in classes.items():
        declared = set()
        for item in node.body:
            if isinstance(item, ast.FunctionDef):
                declared.add(item.name)
            elif isinstance(item, (ast.Assign, ast.AnnAssign)):
                targets = item.targets if isinstance(item, ast.Assign) else [item.target]
                declared.update(t.id for t in targets)
        cls = getattr(screen_relay, name)
        own = {n for n in vars(cls) if not n.startswith("__") and n != "staticMetaObject"}
        assert own <= declared | {"__init__"}, (name, own - declared)
        for member in declared - {"__init__"}:
            assert any(member in vars(k) for k in cls.__mro__), (name, member)


@pytest.fixture
def screen(backends):
    return backends(mss=stand_in_mss.Screen([blocks_picture(np.full((9, 16), 30, np.uint8), block=20),
                                             stand_in_mss.ScreenShotError("one bad grab")]))


def test_a_manager_subclass_receives_frames_and_errors_itself(qtbot, screen):
    class Counting(screen_relay.ScreenShareManager):
        def __init__(self):
            super().__init__(50)
            self.calls = []

        def _on_frame(self, thread, b64):
            self.calls.append(("frame", thread is self._capture_thr))
            super()._on_frame(thread, b64)

        def _on_error(self, err):
            self.calls.append(("error", err))

    manager = Counting()
    relayed = []
    manager.sig_frame_ready.connect(relayed.append)
    manager.start()
    qtbot.waitUntil(lambda: ("error", "one bad grab") in manager.calls, timeout=5000)
    manager.shutdown()
    assert manager.calls[0] == ("frame", True) and len(relayed) == manager._frame_count == 1
    qtbot.waitUntil(lambda: manager._dying == [], timeout=3000)
