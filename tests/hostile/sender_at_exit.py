"""A host that ends while daemon threads still stream through the frame sender: a live
session (a WebSocket server and client on 127.0.0.1, served by an asyncio loop in a daemon
thread) and pumps in daemon threads calling push_frame and send_screen_start_notify, until
the main thread simply returns. The host's functions hand out a fresh wrapper of the socket
and let the GIL go for a moment, as a host's do when they take a lock or touch I/O; so at
exit the pumps are caught inside the sender's calls, and the interpreter ends them there.
The process must end with status 0."""
import asyncio
import sys
import threading
import time

sys.path[:0] = sys.argv[1:2]  # the built modules

import websockets  # noqa: E402

import screen_relay  # noqa: E402

PUMPS = 6


class SessionSocket:
    """What the host's get_ws returns: its own small wrapper of the live connection."""

    def __init__(self, connection):
        self.connection = connection

    async def send(self, data):
        await self.connection.send(data)


def main():
    loop = asyncio.new_event_loop()
    threading.Thread(target=loop.run_forever, daemon=True).start()

    def on_loop(make):
        async def run():
            return await make()
        return asyncio.run_coroutine_threadsafe(run(), loop).result(10)

    async def drain(ws, path=None):
        async for _ in ws:
            pass

    server = on_loop(lambda: websockets.serve(drain, "127.0.0.1", 0))
    port = server.sockets[0].getsockname()[1]
    connection = on_loop(lambda: websockets.connect("ws://127.0.0.1:%d" % port))

    def current_loop():
        time.sleep(0)
        return loop

    sender = screen_relay.ScreenFrameSender(lambda: SessionSocket(connection), current_loop)
    frame = "QUJD" * 1000

    def pump(n):
        while True:
            sender.push_frame(frame)
            sender.send_screen_start_notify("look %d" % n)

    for n in range(PUMPS):
        threading.Thread(target=pump, args=(n,), daemon=True).start()
    time.sleep(0.15)
    print("leaving", flush=True)


if __name__ == "__main__":
    main()
