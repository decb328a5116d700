"""The relay's RTU framing on frames of every function the soak's modules
use: each is cut whole from the stream, byte by byte or back to back, and
bytes that make no frame go out after the silence. And its schedule of
sends, which keeps a frame's bytes together on a line."""

import sys
import unittest

sys.dont_write_bytecode = True  # no cache files in the source tree
from fault_plans import Plan, pieces, schedule, whole  # noqa: E402
from rtu_frames import Framer, reply_length, request_length  # noqa: E402
from soak_common import crc16  # noqa: E402


def frame(text):
    data = bytes.fromhex(text.replace(" ", ""))
    crc = crc16(data)
    return data + bytes([crc & 0xFF, crc >> 8])


# (what, unit function and data in hex): the library's requests ...
REQUESTS = [
    ("read coils", "01 01 0010 0005"),
    ("read holding registers", "01 03 0000 0002"),
    ("write single coil", "02 05 0020 ff00"),
    ("write single register", "01 06 0001 001f"),
    ("write multiple coils", "01 0f 0000 0010 02 01 00"),
    ("write multiple registers", "02 10 0000 0002 04 0001 0100"),
]
# ... and the server's replies.
REPLIES = [
    ("read coils", "01 01 01 15"),
    ("read holding registers", "01 03 04 0001 001f"),
    ("write single coil", "02 05 0020 ff00"),
    ("write single register", "01 06 0001 001f"),
    ("write multiple coils", "01 0f 0000 0010"),
    ("write multiple registers", "02 10 0000 0002"),
    ("exception to a read", "01 83 02"),
    ("exception to a write", "02 90 04"),
]


class Loop:
    """The one call of an event loop a Framer makes: its silence timer."""

    def __init__(self):
        self.timers = []

    def call_later(self, delay, callback):
        timer = Timer(callback)
        self.timers.append(timer)
        return timer


class Timer:
    def __init__(self, callback):
        self.callback, self.cancelled = callback, False

    def cancel(self):
        self.cancelled = True


def cut(length, frames, step):
    """The frames a Framer delivers from frames sent back to back, fed
    step bytes at a time, and the silence timers left running."""
    delivered, loop = [], Loop()
    framer = Framer(length, delivered.append)
    stream = b"".join(frames)
    for i in range(0, len(stream), step):
        framer.feed(stream[i : i + step], loop)
    return delivered, [t for t in loop.timers if not t.cancelled]


class FramerTest(unittest.TestCase):
    def test_each_frame_is_cut_whole(self):
        for length, rows in ((request_length, REQUESTS), (reply_length, REPLIES)):
            for what, text in rows:
                for step in (1, 3, 64):
                    with self.subTest(f"{length.__name__} {what}, {step} bytes at a time"):
                        # The next frame behind it must not be taken into it.
                        frames = [frame(text), frame(rows[0][1])]
                        delivered, running = cut(length, frames, step)
                        self.assertEqual(delivered, frames)
                        self.assertEqual(running, [])

    def test_bytes_of_no_frame_go_out_after_the_silence(self):
        delivered, running = cut(request_length, [bytes.fromhex("01 2b 0e")], 1)
        self.assertEqual(delivered, [])
        self.assertEqual(len(running), 1)
        running[0].callback()
        self.assertEqual(delivered, [bytes.fromhex("01 2b 0e")])


REPLY = frame("01 06 0001 001f")


def in_pieces(pause):
    plan = Plan("split", b"")
    plan.steps, plan.in_pieces = lambda reply: pieces(reply, [0.5], [pause]), True
    return plan


def frames(*pauses):
    plan = Plan("twice", b"")
    plan.steps = [(pause, whole, "reply") for pause in pauses]
    return plan


# name, the plan, when its reply is there, the frames going out on the line
# (first and last send), the send times it gets (None: past its window,
# which closes 0.3 s after the request at 0)
SCHEDULES = [
    ("a frame on a quiet line goes at once", frames(0.0), 0.02, [], [0.02]),
    ("a frame that would fall among another's pieces waits for their end", frames(0.0), 0.02, [(0.0, 0.05)], [0.05]),
    ("pieces that a frame would fall among wait for it", in_pieces(0.04), 0.0, [(0.01, 0.01)], [0.01, 0.05]),
    ("pieces wait for the frames ahead in turn", in_pieces(0.04), 0.0, [(0.0, 0.01), (0.02, 0.03)], [0.03, 0.07]),
    ("a frame sent twice is two frames, with room between", frames(0.0, 0.1), 0.06, [(0.1, 0.1)], [0.06, 0.16]),
    ("a frame past the window for another's pieces is not sent", frames(0.0), 0.26, [(0.25, 0.35)], [None]),
]


class ScheduleTest(unittest.TestCase):
    def test_a_frame_has_the_line_to_itself(self):
        for name, plan, ready, busy, want in SCHEDULES:
            with self.subTest(name):
                sends = schedule(plan, 0.0, ready, REPLY, 0.1, list(busy))
                got = [at if at is None else round(at, 4) for at, _, _ in sends]
                self.assertEqual(got, want)
                data = [data for _, data, _ in sends]
                self.assertEqual(data, [REPLY[:4], REPLY[4:]] if plan.in_pieces else [REPLY] * len(want))

    def test_the_line_keeps_the_frames_it_sends(self):
        busy = []
        schedule(in_pieces(0.04), 0.0, 0.0, REPLY, 0.1, busy)
        sends = schedule(frames(0.0), 0.0, 0.02, REPLY, 0.1, busy)
        self.assertEqual(round(sends[0][0], 4), 0.04)


if __name__ == "__main__":
    unittest.main()
