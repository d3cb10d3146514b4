"""The demo's face check: passes, unless VORNA_DEMO_FACE=fail."""
from demo_host import config
from demo_host.console import say


def run_face_auth():
    ok = config.FACE_RESULT != "fail"
    say(f"[FaceAuth] {'face matched' if ok else 'face not recognised'} (demo)")
    if not ok and config.SCRIPTED:
        from demo_host import script

        script.close_access_denied_box()
    return ok
