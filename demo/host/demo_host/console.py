"""The demo's console lines: each goes out in one write with its line end, since print(text)
writes the two apart and a line from another thread (the capture worker, the live session,
a song request) could land between them."""


def say(line):
    print(line + "\n", end="", flush=True)
