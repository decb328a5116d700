"""Modbus RTU frames cut out of a byte stream by their function code and
lengths; bytes that make no frame go out whole after a silence."""

# Longer than the gap between the bytes of one write on a pty, shorter than
# the gap between two requests.
SILENCE = 0.02


def request_length(data):
    """The length of the request data starts with, None while unknown."""
    if len(data) < 2:
        return None
    if data[1] in (15, 16):
        return 9 + data[6] if len(data) > 6 else None
    return 8 if data[1] in (1, 2, 3, 4, 5, 6) else None


def reply_length(data):
    if len(data) < 2:
        return None
    if data[1] & 0x80:
        return 5
    if data[1] in (1, 2, 3, 4):
        return 5 + data[2] if len(data) > 2 else None
    return 8 if data[1] in (5, 6, 15, 16) else None


class Framer:
    def __init__(self, length, deliver):
        self.length = length
        self.deliver = deliver
        self.buffer = b""
        self.timer = None

    def feed(self, data, loop):
        if self.timer is not None:
            self.timer.cancel()
            self.timer = None
        self.buffer += data
        while (size := self.length(self.buffer)) is not None and size <= len(self.buffer):
            frame, self.buffer = self.buffer[:size], self.buffer[size:]
            self.deliver(frame)
        if self.buffer:
            self.timer = loop.call_later(SILENCE, self.flush)

    def flush(self):
        frame, self.buffer, self.timer = self.buffer, b"", None
        if frame:
            self.deliver(frame)
