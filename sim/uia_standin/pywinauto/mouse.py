"""Mouse input (pywinauto 0.6.9 mouse.py): SendInput on the simulated desktop."""
from sim import uia_com


def _perform_click_input(button="left", coords=(None, None), double=False, button_down=True, button_up=True,
                         **ignored):
    desktop = uia_com.current_desktop()
    x, y = coords
    for _ in range(2 if double else 1):
        desktop.mouse_click(int(x), int(y), button)
