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
from soak_common import crc16, event_line, modules_named  # noqa: E402

# 16 coils at unit 1 coil 0 (Write Multiple Coils); 3 at unit 2 coil 32, a
# Write Single Coil each; 21 channels in holding registers 1 and 2 of unit
# 1, a Write Single Register each; 11 in register 0 of unit 1, read back.
COILS, SINGLE_COILS, SINGLE_REGISTERS, REGISTERS = modules_named("fc15,fc5,fc6,fc16v")


def request_pdu(module, piece, value):
    """The PDU of module's write request piece for value, or with piece
    None its read-back request."""
    wanted = module.wanted(value)
    if piece is None:
        return bytes([module.mapping.read]) + module.address.to_bytes(2, "big") + module.count.to_bytes(2, "big")
    function, address, count, first, width = module.pieces()[piece]
    bits = wanted[first : first + width]
    head = bytes([function]) + address.to_bytes(2, "big")
    if function == 5:
        return head + (b"\xff\x00" if bits == "1" else b"\x00\x00")
    words = [int(bits[i : i + 16][::-1], 2) for i in range(0, len(bits), 16)]
    if function == 6:
        return head + words[0].to_bytes(2, "big")
    if function == 16:
        return head + bytes([0, count, 2 * count]) + b"".join(w.to_bytes(2, "big") for w in words)
    data = int(bits[::-1], 2).to_bytes((count + 7) // 8, "little")
    return head + bytes([0, count, len(data)]) + data


def frame(module, pdu, transport):
    if transport == "tcp":
        return bytes([0, 1, 0, 0, 0, len(pdu) + 1, module.unit]) + pdu
    data = bytes([module.unit]) + pdu
    crc = crc16(data)
    return data + bytes([crc & 0xFF, crc >> 8])


def journal_line(time, module, piece, value):
    """The server's line for a write of module's request piece of value."""
    function, address, count, first, width = module.pieces()[piece]
    bits = module.wanted(value)[first : first + width]
    if module.mapping.table == "reg":
        bits = ",".join(f"{int(bits[i : i + 16][::-1], 2):04x}" for i in range(0, width, 16))
    return f"{time:.6f} write {module.unit} {function} {address} {count} {bits}\n"


REFUSED = "qelsdk: bus soak (rtu x): exception 4 (server device failure) at coil 34, 2 of 3 channels written"


class Run:
    """A clean RTU run of a module of each mapping, one at a time: a done
    and a failed press of the coils; a done press of the single coils and
    one refused after two of them; a done press of the single registers,
    each done one read back on RTU; and of the read-back module a done press and one whose read-back found
    the value before. Each write on its own reply."""

    def __init__(self, transport="rtu"):
        self.transport = transport
        self.modules = [COILS, SINGLE_COILS, SINGLE_REGISTERS, REGISTERS]
        # A press of result None was killed within it, at its end.
        self.presses = {
            0: [(0x0001, 1, 1.000, 1.010, ""), (0x0002, 0, 1.020, 1.130, "qelsdk: bus soak (rtu x): no reply within 100 ms")],
            1: [(0b011, 1, 1.200, 1.210, ""), (0b100, 0, 1.220, 1.290, REFUSED)],
            2: [(0x1F0001, 1, 1.400, 1.410, "")],
            3: [(0x5, 1, 1.500, 1.510, ""),
                (0x6, 0, 1.520, 1.530, "qelsdk: bus soak (rtu x): module holds 0x5 after 0x6 was written")],
        }  # fmt: skip
        self.resources = {k: [(5, 3000000), (5, 3400000), (5, 3400000)] for k in self.presses}
        self.settle_ms = 50
        self.stops = {k: [] for k in self.presses}  # (start, end) of each pause
        self.resources[0][2] = (5, 3404096)
        self.exits = {k: "0" for k in self.presses}
        # (time of the first request, module, value, the write requests that
        # reach the server, a millisecond apart; None: all of them)
        self.writes = [
            (1.005, COILS, 0x0001, None),
            (1.202, SINGLE_COILS, 0b011, None),
            (1.222, SINGLE_COILS, 0b100, [0, 1]),
            (1.402, SINGLE_REGISTERS, 0x1F0001, None),
            (1.502, REGISTERS, 0x5, None),
        ]
        self.reads = [(1.505, REGISTERS), (1.525, REGISTERS)]  # read-back requests
        if transport == "rtu":
            # A serial line reads single writes back, verify or not.
            self.reads += [(1.206, SINGLE_COILS), (1.405, SINGLE_REGISTERS)]
        self.server_lines = []  # the server's other lines, as written
        self.events = []
        # Each request left the library just before the relay had it, but
        # for those named here by their number at the relay; and these
        # (time, frame) left it and never reached the relay.
        self.left = {}
        self.unseen = []

    def requests(self, time, module, pdu):
        data = frame(module, pdu, self.transport)
        return [(time - 0.0005, "request", "pass", data, ""), (time, "server", "ok", data, "")]

    def check(self, bound_ms=300):
        work = tempfile.mkdtemp(prefix="soak-check-test-")
        records, server, events = [], list(self.server_lines), list(self.events)
        for k, presses in self.presses.items():
            lines = []
            for i, (value, result, start, end, said) in enumerate(presses):
                lines.append(f"begin {i} 0x{value:08x} {int(start * 1e9)}\n")
                if result is None:
                    lines.append(f"killed {int(end * 1e9)}\n")
                else:
                    lines.append(f"press {i} 0x{value:08x} {result} {int(start * 1e9)} {int(end * 1e9)} {said}\n")
            lines += [f"stopped {int(start * 1e9)} {int(end * 1e9)}\n" for start, end in self.stops[k]]
            for when, (fds, rss) in zip(("start", "warm", "end"), self.resources[k]):
                lines.append(f"resources {when} {fds} {rss}\n")
            lines.append(f"exit {self.exits[k]} 1.0\n")
            records.append(self.write(work, f"presses-{k}.txt", lines))
        for time, module, value, pieces in self.writes:
            for step, piece in enumerate(range(len(module.pieces())) if pieces is None else pieces):
                at = time + step / 1000
                server.append(journal_line(at, module, piece, value))
                events += self.requests(at, module, request_pdu(module, piece, value))
        for time, module in self.reads:
            events += self.requests(time, module, request_pdu(module, None, 0))
        server_log = self.write(work, "server.txt", sorted(server, key=lambda line: float(line.split()[0])))
        relay = self.write(work, "relay.txt", [event_line(*event) for event in sorted(events)])
        # The wall clock 1000 s ahead of the monotonic one.
        clocks = self.write(work, "clocks.txt", ["0.5 1000.5\n", "2.5 1002.5\n"])
        sends = sorted([(self.left.get(note, time - 0.0002), data) for time, event, _, data, note in events if event == "request"]
                       + self.unseen)  # fmt: skip
        trace = self.write(work, "trace.txt", [f"4242 {time + 1000:.6f} soak > {data.hex(' ')}\n" for time, data in sends])
        out = io.StringIO()
        with contextlib.redirect_stdout(out):
            status = soak_check.main(
                [f"--transport={self.transport}", f"--server-log={server_log}", f"--relay-log={relay}",
                 f"--modules={','.join(m.name for m in self.modules)}", f"--bound-ms={bound_ms}",
                 "--timeout-ms=100", f"--settle-ms={self.settle_ms}", f"--trace={trace}", f"--clocks={clocks}"]
                + records
            )  # fmt: skip
        return status, out.getvalue()

    @staticmethod
    def write(work, name, lines):
        path = os.path.join(work, name)
        with open(path, "w") as out:
            out.writelines(lines)
        return path


def never_taken(run):
    run.writes[0] = (1.005, COILS, 0x0000, None)


def taken_late(run):
    run.writes[0] = (1.015, COILS, 0x0001, None)


def single_coil_missing(run):
    # Channel 2 is to be 0 and was written 0 before the press: only the
    # time of its write shows that the press did not make it.
    run.server_lines.append("1.150000 write 2 5 34 1 0\n")
    run.writes[1] = (1.202, SINGLE_COILS, 0b011, [0, 1])


def high_register_missing(run):
    run.writes[3] = (1.402, SINGLE_REGISTERS, 0x1F0001, [0])


def padding_set(run):
    # Bit 15 of the register is no channel of the module's 11.
    del run.writes[4]
    run.server_lines.append("1.502000 write 1 16 0 1 8005\n")


def misread(run):
    run.presses[3][1] = (0x6, 0, 1.520, 1.530, "qelsdk: bus soak (rtu x): module holds 0x0 after 0x6 was written")


def unread(run):
    del run.reads[0]


def serial_single_unread(run):
    # The single coils' done press, whose read-back a serial line needs.
    run.reads.remove((1.206, SINGLE_COILS))


def read_unasked(run):
    run.events += run.requests(1.006, COILS, bytes([1, 0, 0, 0, 16]))


def stray(line):
    def change(run):
        run.server_lines.append(line)

    return change


def overlapping(run):
    # The single coils' request while the coils' failing press waits.
    run.events += run.requests(1.030, SINGLE_COILS, request_pdu(SINGLE_COILS, 0, 0b001))
    run.events.append((1.025, "request", "pass", frame(COILS, request_pdu(COILS, 0, 0x0002), "rtu"), ""))


def settling(ms):
    """A press may take ms to return once it has let the line go."""

    def change(run):
        run.settle_ms = ms

    return change


def garbled(run):
    data = bytearray(frame(COILS, request_pdu(COILS, 0, 0x0001), "rtu"))
    data[4] ^= 0x10
    run.events.append((1.004, "server", "bad", bytes(data), "line"))


def leaking(run):
    run.resources[0][2] = (6, 3404096)


def keeping(run):
    run.resources[0][1:] = [(6, 3400000), (6, 3404096)]


def growing(run):
    run.resources[1][2] = (5, 3400000 + 1024 * 1024)


def hung(run):
    run.exits[1] = "timeout"


def killed(taken, next_done=True):
    """The coils' presser killed within its second press, whose write the
    module took or not, and the next presser's press after it, done on its
    own write or reported done on none."""

    def change(run):
        run.presses[0] = [(0x0001, 1, 1.000, 1.010, ""), (0x0002, None, 1.020, 1.060, ""), (0x0004, 1, 1.100, 1.110, "")]
        run.writes[1:1] = [(1.025, COILS, 0x0002, None)] * taken
        if next_done:
            run.writes.append((1.105, COILS, 0x0004, None))

    return change


def late_reply_taken(left):
    """The coils' second press reported done, its own request lost, on the
    repeated reply to the first press's request, which the relay had at
    1.060 and repeated at 1.355, and which had left the library at left."""

    def change(run):
        first, second = (frame(COILS, request_pdu(COILS, 0, value), "rtu") for value in (0x0001, 0x0002))
        reply = frame(COILS, request_pdu(COILS, 0, 0x0001)[:5], "rtu")
        run.presses[0] = [(0x0001, 1, 1.000, 1.070, ""), (0x0002, 1, 1.350, 1.360, "")]
        del run.writes[0]
        run.server_lines.append(journal_line(1.0605, COILS, 0, 0x0001))
        run.events += [
            (1.060, "request", "pass", first, "#1"), (1.0605, "server", "ok", first, "#1"),
            (1.065, "line", "reply", reply, "#1"), (1.355, "line", "reply-again", reply, "#1"),
            (1.352, "request", "drop-request", second, "#2"),
        ]  # fmt: skip
        run.left["#1"] = left

    return change


def both(*changes):
    def change(run):
        for each in changes:
            each(run)

    return change


def late_read_reply(run):
    """A reply to an earlier read-back of the read-back module, which left
    the library at 1.150, sent 375 ms after, while its second press reads
    back."""
    read = frame(REGISTERS, request_pdu(REGISTERS, None, 0), "rtu")
    reply = frame(REGISTERS, bytes([3, 2, 0, 5]), "rtu")
    run.events += [(1.1502, "request", "pass", read, "#9"), (1.1505, "server", "ok", read, "#9"),
                   (1.525, "line", "reply", reply, "#9")]  # fmt: skip


def unseen_send(run):
    """Before any press, a write of the single coils that never reached the
    relay (as on a connection reset), then a read and the same write again,
    which it answered at once."""
    write = frame(SINGLE_COILS, request_pdu(SINGLE_COILS, 0, 0b001), "rtu")
    read = frame(SINGLE_COILS, request_pdu(SINGLE_COILS, None, 0), "rtu")
    run.unseen.append((0.600, write))
    run.events += [(0.6502, "request", "pass", read, "#7"), (0.9502, "request", "pass", write, "#8"),
                   (0.952, "line", "reply", write, "#8")]  # fmt: skip


def paused(k, start, end):
    """Presser k stopped from start to end; the coils' failure, 110 ms
    long, runs from 1.020 to 1.130."""

    def change(run):
        run.stops[k].append((start, end))

    return change


STRAY = "1 writes not one of the modules' requests"
CASES = [
    # name, change, bound in ms, the checker's line on it, and what else it says
    ("never taken", never_taken, 300, "1 false successes", "never took the value"),
    ("taken after the press", taken_late, 300, "1 false successes", "took the value only after it"),
    ("a single coil's request not taken", single_coil_missing, 300, "1 false successes",
     "1 of its 3 write requests not taken within it"),
    ("the high register's request not taken", high_register_missing, 300, "1 false successes",
     "1 of its 2 write requests not taken within it"),
    ("a register bit past the channels set", padding_set, 300, "1 false successes", "held 1010000000000001"),
    ("a read-back naming what the module did not hold", misread, 300,
     "1 read-backs naming outputs the module did not hold", "said 00000000000, held 10100000000"),
    ("a done press without its read-back", unread, 300, "slot 3: 1 done presses without a read-back", ""),
    ("a single write on a serial line not read back", serial_single_unread, 300,
     f"slot {SINGLE_COILS.slot}: 1 done presses without a read-back", ""),
    ("a read-back of a module that reads nothing back", read_unasked, 300,
     "slot 1: 1 presses with a read-back, which the module does not take", ""),
    ("coils past a module's", stray("1.3 write 1 15 0 17 00000000000000000\n"), 300, STRAY, ""),
    ("a single coil past the module's", stray("1.3 write 2 5 35 1 1\n"), 300, STRAY, ""),
    ("coils of a single coil module written together", stray("1.3 write 2 15 32 3 101\n"), 300, STRAY, ""),
    ("registers past a module's", stray("1.6 write 1 16 0 2 0001,0000\n"), 300, STRAY, ""),
    ("a single register past the module's", stray("1.6 write 1 6 3 1 0001\n"), 300, STRAY, ""),
    ("a module not in the run", stray("1.6 write 2 6 2 1 0001\n"), 300, STRAY, ""),
    ("failure over the bound", None, 100, "1 failures over the bound, the longest 110.0 ms", ""),
    ("two processes on the line", overlapping, 300, "1 requests while another process held the line", ""),
    ("bad CRC not the relay's", garbled, 300, "1 frames with a bad CRC the relay did not make", ""),
    ("descriptor leak", leaking, 300, "5 descriptors after the first press, 6 at end", ""),
    ("memory growth", growing, 300, "RSS grew 1024 KiB", ""),
    ("hung presser", hung, 300, "presser ended with timeout", ""),
    ("a press done on nothing after a killed one the module took", killed(True, False), 300, "1 false successes",
     "previous press 1: unknown: its presser was killed within it"),
    ("a press done on nothing after a killed one the module did not take", killed(False, False), 300,
     "1 false successes", "never took the value"),
    ("a press done on an earlier reply that came within the model", late_reply_taken(1.058), 300, "1 false successes",
     "done on the reply-again to the previous press's pass request"),
    ("a failure over the bound by more than its presser's pause", paused(0, 1.125, 1.200), 100,
     "1 failures over the bound, the longest 110.0 ms", ""),
    ("a failure over the bound while another presser was paused", paused(1, 1.030, 1.045), 100,
     "1 failures over the bound, the longest 110.0 ms", ""),
    ("two processes on the line longer than one was stopped", both(overlapping, paused(0, 1.040, 1.050)), 300,
     "1 requests while another process held the line", ""),
]  # fmt: skip

# Runs the checker passes, each with what it says of them.
PASSING = [
    ("a request on the line within the time the press before may take to return once it let the line go",
     both(overlapping, settling(150)), 300, ["0 requests while another press held it"]),
    ("a file the first press keeps open for the next", keeping, 300, ["  6/6  "]),
    ("a killed press whose value the module took", killed(True), 300,
     ["1 kills, 1 within a press, whose value the module took in 1", "3      2      0       1     0"]),
    ("a killed press whose value the module never took", killed(False), 300,
     ["1 kills, 1 within a press, whose value the module took in 0"]),
    ("a press done on an earlier reply that came later than the model allows after its request left",
     late_reply_taken(1.003), 300,
     ["outside the model: 1 replies sent more than 3 timeouts after their request left, the latest 352.0 ms after; "
      "within one, 1 presses done that the module does not bear out and 0 read back wrong, counted apart", "the relay lagged",
      "done while a reply outside the model came: slot 1 press 1", "57.0 ms at most"]),
    ("a failure over the bound by no more than its presser's pause", paused(0, 1.030, 1.045), 100,
     ["nemeses: 1 pauses, 0.0 s in all, the longest 15 ms"]),
    ("a read-back naming what the module did not hold while a reply outside the model came",
     both(misread, late_read_reply), 300,
     ["0 presses done that the module does not bear out and 1 read back wrong",
      "read back while a reply outside the model came: slot 3 press 1 said 00000000000, the module held 10100000000"]),
    ("a reply in time to a request sent again after one that never reached the relay", unseen_send, 300,
     ["outside the model: 0 replies", "15 requests found in the library's frame trace, 0 not"]),
    ("a request on the line after a presser that was then stopped may have let it go", both(overlapping, paused(0, 1.031, 1.129)),
     300, ["0 requests while another press held it"]),
]  # fmt: skip


class CheckerTest(unittest.TestCase):
    def test_clean_run_passes(self):
        status, out = Run().check()
        self.assertEqual(status, 0, out)
        self.assertTrue(out.rstrip().endswith("PASS"), out)

    def test_coils_and_registers_at_one_address_are_apart(self):
        # On TCP presses of two modules run at once: the register module's
        # write, inside the coils' press, holds 16 bits at unit 1 address 0
        # as the coils do.
        run = Run("tcp")
        run.presses[3][0] = (0x7FF, 1, 1.004, 1.009, "")
        run.presses[3][1] = (0x6, 0, 1.520, 1.530, "qelsdk: bus soak (tcp x): module holds 0x7ff after 0x6 was written")
        run.writes[4] = (1.007, REGISTERS, 0x7FF, None)
        run.reads[0] = (1.008, REGISTERS)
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

    def test_what_a_nemesis_or_a_lagging_relay_may_cause_passes(self):
        for name, change, bound_ms, details in PASSING:
            with self.subTest(name):
                run = Run()
                change(run)
                status, out = run.check(bound_ms)
                self.assertEqual(status, 0, out)
                for detail in details:
                    self.assertIn(detail, out)


if __name__ == "__main__":
    unittest.main()
