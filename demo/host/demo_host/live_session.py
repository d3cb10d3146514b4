"""A local stand-in for the assistant's live model session: a WebSocket server on 127.0.0.1
(the receiver) and the host's connected socket to it, served by an asyncio loop on a thread
of its own, as the real host keeps its session. The receiver accepts the frame and notice
messages that screen_relay's sender writes and reports what it got."""
import asyncio
import base64
import io
import json
import threading

import websockets

from demo_host.console import say


class Received:
    """What the receiver got, in order; safe to read from any thread."""

    def __init__(self):
        self._lock = threading.Lock()
        self.frames = []    # (width, height, jpeg bytes)
        self.notices = []   # text of each turn message
        self.bad = []       # anything else, as received
        self.last_jpeg = b""

    def snapshot(self):
        with self._lock:
            return list(self.frames), list(self.notices), list(self.bad)

    def take(self, message):
        from PIL import Image

        try:
            data = json.loads(message)
            if "realtimeInput" in data:
                video = data["realtimeInput"]["video"]
                jpeg = base64.b64decode(video["data"], validate=True)
                with Image.open(io.BytesIO(jpeg)) as image:
                    if video["mimeType"] != "image/jpeg" or image.format != "JPEG":
                        raise ValueError("not a JPEG frame")
                    entry = ("frame", (image.width, image.height, len(jpeg)))
                    self.last_jpeg = jpeg
            else:
                turn = data["clientContent"]["turns"][0]
                entry = ("notice", turn["parts"][0]["text"])
        except (ValueError, KeyError, IndexError, TypeError) as error:
            entry = ("bad", f"{error}: {message[:80]!r}")
        with self._lock:
            {"frame": self.frames, "notice": self.notices, "bad": self.bad}[entry[0]].append(entry[1])
        return entry


class LiveSession:
    def __init__(self, report=say):
        self.report = report
        self.received = Received()
        self.loop = asyncio.new_event_loop()
        self._thread = threading.Thread(target=self.loop.run_forever, name="live-session", daemon=True)
        self._thread.start()
        self._server = self._call(lambda: websockets.serve(self._receive, "127.0.0.1", 0, max_size=None))
        self.port = self._server.sockets[0].getsockname()[1]
        self.ws = self._call(lambda: websockets.connect(f"ws://127.0.0.1:{self.port}", max_size=None))
        self.report(f"[LiveSession] receiver on ws://127.0.0.1:{self.port}")

    def _call(self, make):
        async def run():
            return await make()
        return asyncio.run_coroutine_threadsafe(run(), self.loop).result(10)

    async def _receive(self, ws, path=None):
        async for message in ws:
            kind, what = self.received.take(message)
            if kind == "frame":
                width, height, size = what
                self.report(f"[LiveSession] frame {len(self.received.frames)}: {width}x{height} JPEG, {size} bytes")
            elif kind == "notice":
                self.report(f"[LiveSession] notice: {what[:70]}{'…' if len(what) > 70 else ''}")
            else:
                self.report(f"[LiveSession] not understood: {what}")

    # The two functions the frame sender is given: the current socket and loop, or None.
    def get_ws(self):
        return self.ws

    def get_loop(self):
        return self.loop if self.loop.is_running() else None

    def settle(self, seconds=0.1):
        """Lets send jobs already handed to the loop go out."""
        self._call(lambda: asyncio.sleep(seconds))

    def close(self):
        if self.ws is None:
            return
        self.settle()
        ws, self.ws = self.ws, None
        try:
            self._call(lambda: ws.close())
            self._server.close()
            self._call(lambda: self._server.wait_closed())
        finally:
            self.loop.call_soon_threadsafe(self.loop.stop)
            self._thread.join(5)
