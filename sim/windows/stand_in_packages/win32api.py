"""pywin32 312's win32api, as far as pywinauto's mouse input calls it (click_input): the
cursor, mouse_event and the input clock, on the simulated desktop; and an executable's
fixed file version, which kiru_spotify's page recording reads."""
from pywintypes import error

from sim.windows import current_desktop, unmodelled


def SetCursorPos(point):
    x, y = point
    current_desktop().set_cursor_pos(int(x), int(y))


def GetCursorPos():
    return current_desktop().cursor


def mouse_event(flags, dx, dy, data=0, extra_info=0):
    current_desktop().mouse_event(int(flags), int(dx), int(dy), int(data))


def GetTickCount():
    return current_desktop().tick_count()


def GetLastInputInfo():
    return current_desktop().last_input_tick


def GetFileVersionInfo(path, block):
    """The fixed part ("\\") of VS_VERSIONINFO as pywin32 hands it: the version's four parts
    in FileVersionMS/LS (and ProductVersionMS/LS), 16 bits each."""
    if block != "\\":
        raise NotImplementedError(f"GetFileVersionInfo block {block!r} is not modelled on the simulated desktop")
    version = current_desktop().file_versions.get(path)
    if version is None:
        raise error(1813, "GetFileVersionInfo", "The specified resource type cannot be found in the image file.")
    a, b, c, d = (int(part) for part in version.split("."))
    ms, ls = a << 16 | b, c << 16 | d
    return {"Signature": 0xFEEF04BD, "StrucVersion": 0x10000, "FileVersionMS": ms, "FileVersionLS": ls,
            "ProductVersionMS": ms, "ProductVersionLS": ls, "FileFlagsMask": 0x3F, "FileFlags": 0,
            "FileOS": 0x40004, "FileType": 1, "FileSubtype": 0, "FileDate": None}


__getattr__ = unmodelled("win32api")
