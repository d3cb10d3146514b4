"""Where demo features plug in. A feature is a module in demo_host/features/ that registers
itself here when it is imported; nothing else needs to list it.

- chat_command(order): a handler `handler(text, chat) -> bool` for what the user typed. The
  handlers run in order on the GUI thread after the message was shown and emitted; the first
  that returns True takes the message. `chat.reply(text)` answers (from any thread), so a
  slow command can work on a thread of its own and reply later. Unclaimed messages get the
  worker's small-talk answer.
- window_extension(order): `extend(window)` runs at the end of every VORNAWindow's
  construction: add widgets with `window.add_toolbar_widget(widget)`, keep state on the
  window, connect to `window.sig_closing` to close helper windows.
- scripted_step(order, name): `step(session)` is one step of `run.py --scripted`, run in
  order (see demo_host.script for the session's helpers). The base steps use orders 10
  (log in), 20 (chat), 80 (stored messages), 90 (screenshot) and 100 (close); features fit
  theirs in between, e.g. 30 to 70.
"""
from dataclasses import dataclass, field
from typing import Callable, List


@dataclass(order=True)
class _Entry:
    order: int
    seq: int
    name: str = field(compare=False)
    fn: Callable = field(compare=False)


_chat_commands: List[_Entry] = []
_window_extensions: List[_Entry] = []
_scripted_steps: List[_Entry] = []


def _register(table, order, name):
    def add(fn):
        table.append(_Entry(order, len(table), name or fn.__name__, fn))
        table.sort()
        return fn

    return add


def chat_command(order=50, name=None):
    return _register(_chat_commands, order, name)


def window_extension(order=50, name=None):
    return _register(_window_extensions, order, name)


def scripted_step(order, name=None):
    return _register(_scripted_steps, order, name)


def chat_commands():
    return [entry.fn for entry in _chat_commands]


def window_extensions():
    return [entry.fn for entry in _window_extensions]


def scripted_steps():
    return [(entry.name, entry.fn) for entry in _scripted_steps]
