"""The soak's checker on records made up here: a clean run passes, and each
broken invariant, put into it on its own, fails it with its own line."""

import contextlib
import io
import os
import sys
import tempfile
import unittest

sys.dont_write_bytecode = True  # no cache files in the source tree
import soak_check  # noqa: E402
from soak_common import MODULES, crc16, event_line  # noqa: E402

FIRST, SECOND = MODULES[0], MODULES[1]  # 16 coils at unit 1 coil 0; 32 at coil 16


def rtu_write(module, bits):
    data = bytes([module.unit, 15, 0, module.coil, 0, len(bits), (len(bits) + 7) // 8])
    data += int(bits[::-1], 2).to_bytes((len(bits) + 7) // 8, "little")
    crc = crc16(data)
    return data + bytes([crc & 0xFF, crc >> 8])


class Run:
    """A clean RTU run: two presses of the first module, one done and one
    failed, then one done press of the second, each on its own reply."""

    def __init__(self):
        self.presses = {
            0: [(0x0001, 1, 1.000, 1.010, ""), (0x0002, 0, 1.020, 1.130, "qelsdk: bus soak (rtu x): no reply within 100 ms")],
            1: [(0x00000003, 1, 1.200, 1.210, "")],
        }
        self.resources = {0: [(5, 3000000), (5, 3400000), (5, 3404096)], 1: [(5, 3000000), (5, 3400000), (5, 3400000)]}
        self.exits = {0: "0", 1: "0"}
        self.writes = [(1.005, FIRST, "1" + "0" * 15), (1.205, SECOND, "11" + "0" * 30)]
        self.server_lines = []  # the server's other lines, as written
        self.events = []
        for time, module, bits in self.writes:
            frame = rtu_write(module, bits)
            self.events += [(time - 0.001, "request", "pass", frame, ""), (time, "server", "ok", frame, "")]

    def check(self, bound_ms=300):
        work = tempfile.mkdtemp(prefix="soak-check-test-")
        records = []
        for k, presses in self.presses.items():
            lines = [f"press {i} 0x{value:08x} {result} {int(start * 1e9)} {int(end * 1e9)} {said}\n"
                     for i, (value, result, start, end, said) in enumerate(presses)]  # fmt: skip
            for when, (fds, rss) in zip(("start", "warm", "end"), self.resources[k]):
                lines.append(f"resources {when} {fds} {rss}\n")
            lines.append(f"exit {self.exits[k]} 1.0\n")
            records.append(self.write(work, f"presses-{k}.txt", lines))
        server = self.write(work, "server.txt", [
            f"{time:.6f} write {module.unit} 15 {module.coil} {len(bits)} {bits}\n" for time, module, bits in self.writes
        ] + self.server_lines)  # fmt: skip
        relay = self.write(work, "relay.txt", [event_line(*event) for event in sorted(self.events)])
        out = io.StringIO()
        with contextlib.redirect_stdout(out):
            status = soak_check.main(
                ["--transport=rtu", f"--server-log={server}", f"--relay-log={relay}", f"--bound-ms={bound_ms}",
                 "--timeout-ms=100"] + records
            )  # fmt: skip
        return status, out.getvalue()

    @staticmethod
    def write(work, name, lines):
        path = os.path.join(work, name)
        with open(path, "w") as out:
            out.writelines(lines)
        return path


def never_taken(run):
    run.writes[0] = (1.005, FIRST, "0" * 16)


def taken_late(run):
    run.writes[0] = (1.015, FIRST, "1" + "0" * 15)


def outside(run):
    run.writes.append((1.3, FIRST, "0" * 17))


def overlapping(run):
    # The second module's request while the first's failing press waits.
    frame = rtu_write(SECOND, "1" * 32)
    run.events += [(1.030, "request", "pass", frame, ""), (1.0305, "server", "ok", frame, "")]
    run.events.append((1.025, "request", "pass", rtu_write(FIRST, "01" + "0" * 14), ""))


def garbled(run):
    frame = bytearray(rtu_write(FIRST, "1" + "0" * 15))
    frame[4] ^= 0x10
    run.events.append((1.004, "server", "bad", bytes(frame), "line"))


def leaking(run):
    run.resources[0][2] = (6, 3404096)


def growing(run):
    run.resources[1][2] = (5, 3400000 + 1024 * 1024)


def hung(run):
    run.exits[1] = "timeout"


CASES = [
    # name, change, bound in ms, the checker's line on it, and what else it says
    ("never taken", never_taken, 300, "1 false successes", "never took the value"),
    ("taken after the press", taken_late, 300, "1 false successes", "took the value only after it"),
    ("coils outside the modules", outside, 300, "1 writes outside the modules' coils", ""),
    ("failure over the bound", None, 100, "1 failures over the bound, the longest 110.0 ms", ""),
    ("two processes on the line", overlapping, 300, "1 requests while another process held the line", ""),
    ("bad CRC not the relay's", garbled, 300, "1 frames with a bad CRC the relay did not make", ""),
    ("descriptor leak", leaking, 300, "5 descriptors at start, 6 at end", ""),
    ("memory growth", growing, 300, "RSS grew 1024 KiB", ""),
    ("hung presser", hung, 300, "presser ended with timeout", ""),
]


class CheckerTest(unittest.TestCase):
    def test_clean_run_passes(self):
        status, out = Run().check()
        self.assertEqual(status, 0, out)
        self.assertTrue(out.rstrip().endswith("PASS"), out)

    def test_register_writes_are_not_taken_for_coils(self):
        run = Run()
        run.server_lines.append(f"1.100000 write {FIRST.unit} 16 {FIRST.coil} 1 0001\n")
        status, out = run.check()
        self.assertEqual(status, 0, out)

    def test_each_broken_invariant_fails(self):
        for name, change, bound_ms, said, detail in CASES:
            with self.subTest(name):
                run = Run()
                if change:
                    change(run)
                status, out = run.check(bound_ms)
                self.assertEqual(status, 1, out)
                broken = [line for line in out.splitlines() if line.startswith("BROKEN: ")]
                self.assertEqual(len(broken), 1, out)
                self.assertIn(said, broken[0])
                self.assertIn(detail, out)


if __name__ == "__main__":
    unittest.main()
