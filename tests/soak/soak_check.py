"""The soak's checker: what the presses reported against what the module
applied (the server's log) and what the relay did (its log).

    soak_check.py --transport tcp|rtu --server-log FILE --relay-log FILE
                  --modules NAME,... --bound-ms MS[,MS...] --timeout-ms MS
                  [--rss-limit-kib KIB] [--trace FILE --clocks FILE] RECORD...

RECORD k is soak_presser's record of the k-th module --modules names
(soak_common.Module.name), with the runner's lines among it: "stopped
START_NS END_NS" for a time the presser was paused, "killed NS" when it
was killed (the record goes on with the presser started in its place) and
"exit CODE SECONDS" at the end. A press begun before a kill and never over
is unknown: done or failed, either is right. --bound-ms gives the longest
a failing press may take, one for all or one a module, and a failure may
exceed it by the time its presser was paused within it.

--trace is the library's frame trace (QELSDK_BUS_TRACE), whose wall-clock
times --clocks turns into CLOCK_MONOTONIC: lines "MONOTONIC REALTIME" in
seconds, read at the same moment. It tells when each request left, and so
which replies the relay sent later than the fault model allows; those are
counted apart, as is any press done or read back on one.

Prints a table and every false success with the relay's events around it;
exits 1 on any broken invariant.
"""

import argparse
import bisect
import re
import statistics
import sys
from dataclasses import dataclass, field

from soak_common import (
    REPLY_WINDOW, bits_of_words, describe_frame, frame_unit_pdu, module_of, modules_named, read_events, written_bits,
)


@dataclass
class Press:
    index: int
    value: int
    done: bool
    start: float  # seconds of CLOCK_MONOTONIC
    end: float  # for an unknown press, when its presser was killed
    said: str
    unknown: bool = False  # killed within it: neither done nor failed

    @property
    def failed(self):
        return not self.done and not self.unknown


@dataclass
class Record:
    module: object
    presses: list = field(default_factory=list)
    resources: dict = field(default_factory=dict)  # when: (descriptors, bytes)
    exit: str = "none"  # the presser's exit status, or timeout
    seconds: float = 0.0
    stops: list = field(default_factory=list)  # (start, end) of each pause
    kills: int = 0

    def paused_within(self, press):
        """How long the presser was stopped while it pressed."""
        return sum(max(0.0, min(end, press.end) - max(start, press.start)) for start, end in self.stops)


@dataclass
class Write:
    time: float
    unit: int
    function: int
    address: int
    count: int
    bits: str  # as Module.wanted has them, 16 a register


def read_record(path, module):
    record = Record(module)
    begun = None  # the press under way: (index, value, start)
    with open(path) as lines:
        for line in lines:
            words = line.split(maxsplit=6)
            if not line.endswith("\n"):
                continue  # torn by a killed presser
            if words[:1] == ["begin"] and len(words) == 4:
                begun = (int(words[1]), int(words[2], 16), int(words[3]) / 1e9)
            elif words[:1] == ["press"] and len(words) >= 6:
                said = words[6].strip() if len(words) > 6 else ""
                record.presses.append(
                    Press(int(words[1]), int(words[2], 16), words[3] != "0", int(words[4]) / 1e9, int(words[5]) / 1e9, said)
                )
                begun = None
            elif words[:1] == ["killed"] and len(words) == 2:
                record.kills += 1
                if begun:
                    index, value, start = begun
                    record.presses.append(Press(index, value, False, start, int(words[1]) / 1e9, "", unknown=True))
                begun = None
            elif words[:1] == ["stopped"] and len(words) == 3:
                record.stops.append((int(words[1]) / 1e9, int(words[2]) / 1e9))
            elif words[:1] == ["resources"] and len(words) == 4:
                record.resources[words[1]] = (int(words[2]), int(words[3]))
            elif words[:1] == ["exit"] and len(words) == 3:
                record.exit, record.seconds = words[1], float(words[2])
    return record


def read_writes(path):
    writes = []
    with open(path) as lines:
        for line in lines:
            words = line.split()
            if len(words) != 7 or words[1] != "write":
                continue
            function, values = int(words[3]), words[6]
            # A register write's values are words, which hold channels from
            # their least significant bit.
            if function in (6, 16):
                values = bits_of_words(int(word, 16) for word in values.split(","))
            writes.append(Write(float(words[0]), int(words[2]), function, int(words[4]), int(words[5]), values))
    return writes


def reason(said):
    """What the library said, without the bus's name and the details: the
    channel a write stopped at, the values a read-back found."""
    text = said.split("): ", 1)[-1] if said else "nothing said"
    text = re.sub(r" at (coil|register) \d+, \d+ of \d+ \w+ written", "", text)
    text = re.sub(r"0x[0-9a-f]+", "V", text)
    return text.split(": ", 1)[0].split(" (", 1)[0]


def percentile(values, share):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(share * len(ordered)))] if ordered else 0.0


def shape(write):
    return (write.unit, write.function, write.address, write.count)


def piece_writes(module, writes):
    """For each of module's write requests in turn: its first bit and
    width in Module.wanted, and the times and values the server took."""
    pieces = []
    for function, address, count, first, width in module.pieces():
        taken = [w for w in writes if shape(w) == (module.unit, function, address, count)]
        pieces.append((first, width, [w.time for w in taken], [w.bits for w in taken]))
    return pieces


def held_at(pieces, time):
    """What the pieces' writes left the module holding at time: its bits
    from channel 0, and each piece's last write by then, -1 for none."""
    held, lasts = "", []
    for first, width, times, values in pieces:
        last = bisect.bisect_right(times, time) - 1
        held += values[last] if last >= 0 else "0" * width
        lasts.append(last)
    return held, lasts


def false_successes(record, writes):
    """The presses reported done with a request whose values the module did
    not take within the press, or did not hold at its end: (press, what it
    held then, whether it took those only after the press, the requests it
    missed)."""
    pieces = piece_writes(record.module, writes)
    found = []
    for press, following in zip(record.presses, record.presses[1:] + [None]):
        if not press.done:
            continue
        wanted = record.module.wanted(press.value)
        held, lasts = held_at(pieces, press.end)
        missed = [
            k for k, ((first, width, times, values), last) in enumerate(zip(pieces, lasts))
            if last < 0 or times[last] < press.start or values[last] != wanted[first : first + width]
        ]  # fmt: skip
        if missed:
            # Taken only once the press was over: a request still on its way.
            until = following.end if following else float("inf")
            late = all(
                any(press.end < t <= until and v == wanted[first : first + width] for t, v in zip(times, values))
                for first, width, times, values in (pieces[k] for k in missed)
            )  # fmt: skip
            found.append((press, held, late, missed))
    return found


HOLDS = re.compile(r"module holds 0x([0-9a-f]+) after 0x[0-9a-f]+ was written")


def false_read_backs(record, writes):
    """The failed presses whose read-back named outputs the module did not
    hold at the press's end: a reply to another read taken for its own.
    (press, what the module held, what the library said it held)."""
    module = record.module
    pieces = piece_writes(module, writes)
    found = []
    for press in record.presses:
        said = HOLDS.search(press.said) if press.failed else None
        if said:
            held = held_at(pieces, press.end)[0][: module.channels]
            named = module.wanted(int(said.group(1), 16))[: module.channels]
            if held != named:
                found.append((press, held, named))
    return found


def stray(writes, modules):
    """Writes that are not exactly one request of one module: its unit, its
    function and the address and count of one of its requests."""
    shapes = {(m.unit, f, a, c) for m in modules for f, a, c, _, _ in m.pieces()}
    return [w for w in writes if shape(w) not in shapes]


def press_requests(record, events, transport):
    """The relay's requests of the record's module, by the press that sent
    them: the last to start before the request came with its value, as a
    request may reach the relay only after its press has ended."""
    module = record.module
    starts = [p.start for p in record.presses]
    mine = [[] for _ in starts]
    for e in events:
        if e.event == "request" and module_of(e.data, transport) == module:
            # A read-back carries no value: it is the last press's to start.
            first, bits = written_bits(module, e.data, transport)
            index = bisect.bisect_right(starts, e.time) - 1
            while index >= 0 and module.wanted(record.presses[index].value)[first : first + len(bits)] != bits:
                index -= 1
            if index >= 0:
                mine[index].append(e)
    return mine


def read_backs(record, events, transport):
    """The module's done presses that sent no read-back, and its presses
    that sent one where the module reads nothing back."""
    module = record.module
    unread, read = 0, 0
    for press, own in zip(record.presses, press_requests(record, events, transport)):
        reads = any(frame_unit_pdu(e.data, transport)[1][0] == module.mapping.read for e in own)
        unread += press.done and module.reads_back(transport) and not reads
        read += reads and not module.reads_back(transport)
    return unread, read


def overlaps(records, events, transport, tolerance):
    """Requests on the line that came while another module's press, whose
    request came first, still had more than tolerance to run: two processes
    on the line at once. A presser stopped within a press may have let the
    line go before it was stopped."""
    requests = [e for e in events if e.event == "request"]
    times = [e.time for e in requests]
    found = []
    for record in records:
        for press, own in zip(record.presses, press_requests(record, events, transport)):
            if not own:
                continue
            first = bisect.bisect_right(times, own[0].time)
            last = bisect.bisect_left(times, press.end - record.paused_within(press) - tolerance)
            for other in requests[first:last]:
                if module_of(other.data, transport) not in (None, record.module):
                    found.append((record.module, press, other))
    return found


def is_reply(event):
    """Whether an event's bytes are the server's, or made of them."""
    return event.event in ("module", "line") and event.word != "echo"


def outcome(press):
    return "done" if press.done else "unknown: its presser was killed within it" if press.unknown else "failed: " + press.said


def explain(record, found, events, transport, what="false success"):
    """The relay's events from the press before a false success to its end."""
    module = record.module
    for press, held, late, missed in found:
        earlier = record.presses[press.index - 1] if press.index > 0 else press
        pieces = len(module.pieces())
        part = f"; {len(missed)} of its {pieces} write requests not taken within it" if pieces > 1 else ""
        print(
            f"  {what}: slot {module.slot} press {press.index} value {module.wanted(press.value)} "
            f"done after {(press.end - press.start) * 1000:.1f} ms; the module "
            f"held {held} at its end{part} and {'took the value only after it' if late else 'never took the value'}"
        )
        print(f"    previous press {earlier.index}: {outcome(earlier)}")
        for e in events:
            if earlier.start <= e.time <= press.end:
                mark = "*" if module_of(e.data, transport, is_reply(e)) == module else " "
                print(
                    f"    {mark} {(e.time - press.start) * 1000:+9.1f} ms  {e.event:8} {e.word:16} "
                    f"{describe_frame(e.data, transport, is_reply(e)) if e.data else ''} {e.note}"
                )


def number(event):
    word = event.note.split()[0] if event.note else ""
    return word if word.startswith("#") else None


# What the relay sends to the line that a library cannot take for a reply.
NOT_REPLIES = ("echo", "dropped", "expired", "reset")


def passes_for_reply(event, transport):
    """Whether the library can take bytes the relay sent the line for a
    reply: an echo of the request can, for a single write, which is byte
    for byte its reply."""
    if event.word == "echo":
        return frame_unit_pdu(event.data, transport)[1][:1] in (b"\x05", b"\x06")
    return event.word not in NOT_REPLIES


class Origins:
    """Which press sent each of a module's requests, and which presses were
    false successes, to tell how one came about."""

    def __init__(self, record, events, transport, found):
        self.record, self.transport = record, transport
        self.by_press = press_requests(record, events, transport)
        self.owner = {number(e): i for i, own in enumerate(self.by_press) for e in own}
        self.false = {press.index for press, _, _, _ in found}
        # Replies by the request they answer, as a read's reply names no module.
        self.replies = [e for e in events if e.event == "line" and passes_for_reply(e, transport) and number(e) in self.owner]

    def pattern(self, press):
        """The faults drawn for the press's own requests, and the reply it
        was most likely done on: the last the relay sent the module before
        the press ended, and what became of the press that asked for it."""
        kinds = "+".join(e.word for e in self.by_press[press.index]) or "none"
        sent = [e for e in self.replies if e.time <= press.end]
        asker = self.owner.get(number(sent[-1])) if sent else None
        if asker is None:
            return f"own request {kinds}; done on nothing the relay sent for one of the module's presses"
        asked = next(e for e in self.by_press[asker] if number(e) == number(sent[-1]))
        if asker == press.index:
            return f"own request {kinds}; done on the {sent[-1].word} to its own {asked.word} request"
        which = "the previous press's" if asker == press.index - 1 else "an earlier press's"
        other = self.record.presses[asker]
        own_numbers = {number(e) for e in self.by_press[asker]}
        answered = any(number(e) in own_numbers and e.time <= other.end for e in self.replies)
        fate = (
            "was killed within it" if other.unknown
            else f"had failed ({reason(other.said)})" if not other.done
            else "was done on its own reply" if answered and asker not in self.false
            else "was itself done on an earlier reply"
        )  # fmt: skip
        return f"own request {kinds}; done on the {sent[-1].word} to {which} {asked.word} request, which {fate}"


def took_value(record, writes, press, until):
    """Whether the module took every request of press's value from its
    start until until: for a killed press, whether it may hold it."""
    wanted = record.module.wanted(press.value)
    return all(
        any(press.start <= t < until and v == wanted[first : first + width] for t, v in zip(times, values))
        for first, width, times, values in piece_writes(record.module, writes)
    )  # fmt: skip


def read_clocks(path):
    """From the pairs (monotonic, wall-clock) read at one moment, a function
    from wall-clock seconds to monotonic ones; the offset is taken to move
    evenly from the first pair to the last, as the clock is slewed."""
    with open(path) as lines:
        pairs = [tuple(map(float, line.split())) for line in lines if len(line.split()) == 2]
    (m0, r0), (m1, r1) = pairs[0], pairs[-1]

    def monotonic(real):
        share = (real - r0) / (r1 - r0) if r1 > r0 else 0.0
        return real - (r0 - m0) - ((r1 - m1) - (r0 - m0)) * share

    return monotonic


def read_sends(path, monotonic):
    """The requests in the library's frame trace: (monotonic time, bytes)."""
    sends = []
    with open(path) as lines:
        for line in lines:
            words = line.split()
            if len(words) > 4 and words[3] == ">" and line.endswith("\n"):
                sends.append((monotonic(float(words[1])), bytes.fromhex("".join(words[4:]))))
    return sends


def departures(events, sends, timeout, transport):
    """When the requests the relay had left the library, by their number at
    the relay, how long after that the relay had each, and how many have
    no send in the trace. A module's requests leave one after another, from
    one process at a time, and the relay has them in that order: so each
    takes the first send of its bytes after the module's last one taken,
    from ten timeouts before the relay had it up to a timeout after, as the
    trace's line is written once the request has gone. A send passed over
    never reached the relay, as on a connection already reset."""
    queues = {}
    for time, data in sorted(sends):
        queues.setdefault(module_of(data, transport), []).append((time, data))
    left, lags, unmatched, taken = {}, [], 0, {}
    for e in events:
        if e.event != "request":
            continue
        module = module_of(e.data, transport)
        queue, k = queues.get(module, []), taken.get(module, 0)
        while k < len(queue) and queue[k][0] < e.time - 10 * timeout:
            k += 1
        taken[module] = k
        while k < len(queue) and queue[k][0] <= e.time + timeout and queue[k][1] != e.data:
            k += 1
        if k < len(queue) and queue[k][0] <= e.time + timeout:
            if number(e):
                left[number(e)] = queue[k][0]
            lags.append(e.time - queue[k][0])
            taken[module] = k + 1
        else:
            unmatched += 1
    return left, lags, unmatched


def outside_model(events, left, timeout, transport):
    """The replies the relay sent later after their request left than the
    fault model allows: (reply, seconds after the request left)."""
    late = []
    for e in events:
        if e.event == "line" and passes_for_reply(e, transport) and number(e) in left:
            after = e.time - left[number(e)]
            if after > REPLY_WINDOW * timeout:
                late.append((e, after))
    return late


def on_late_reply(record, press, own, late, asked, transport):
    """Whether a reply outside the model came while press ran, to another
    request of its module than the press's own, so that it may have taken
    that reply for its answer."""
    mine = {number(e) for e in own}
    return any(
        press.start <= e.time <= press.end and number(e) not in mine
        and module_of(asked[number(e)].data, transport) == record.module
        for e, _ in late
    )  # fmt: skip


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--transport", choices=("tcp", "rtu"), required=True)
    parser.add_argument("--server-log", required=True)
    parser.add_argument("--relay-log", required=True)
    parser.add_argument("--modules", required=True)
    parser.add_argument("--bound-ms", required=True)
    parser.add_argument("--timeout-ms", type=float, required=True)
    parser.add_argument("--rss-limit-kib", type=int, default=1024)
    parser.add_argument("--settle-ms", type=float, default=50,
                        help="how long a press may take to return once it has let the line go")
    parser.add_argument("--trace", help="the library's frame trace")
    parser.add_argument("--clocks", help="monotonic and wall-clock seconds read together, a pair a line")
    parser.add_argument("records", nargs="+")
    options = parser.parse_args(argv)
    transport = options.transport
    try:
        modules = modules_named(options.modules)
    except ValueError as error:
        parser.error(str(error))
    bounds = [float(ms) for ms in options.bound_ms.split(",")]
    bounds *= len(modules) if len(bounds) == 1 else 1
    if not len(modules) == len(bounds) == len(options.records):
        parser.error("one module, and one bound or one for all, a record")
    records = [read_record(path, module) for module, path in zip(modules, options.records)]
    writes = read_writes(options.server_log)
    events = read_events(options.relay_log)
    broken = []
    timeout = options.timeout_ms / 1000
    left, lags, untraced, late = {}, [], 0, []
    if options.trace and options.clocks:
        sends = read_sends(options.trace, read_clocks(options.clocks))
        left, lags, untraced = departures(events, sends, timeout, transport)
        late = outside_model(events, left, timeout, transport)
    asked = {number(e): e for e in events if e.event == "request" and number(e)}

    print(
        f"{'module':30} {'presses':>7} {'done':>6} {'failed':>6} {'unknown':>7} {'false':>5} "
        f"{'fail ms med':>11} {'p99':>7} {'max':>7} {'fds':>7} {'RSS KiB start/warm/end':>24} exit"
    )
    all_failures, found_all, reasons, misread, excused = [], [], {}, [], []
    for record, bound_ms in zip(records, bounds):
        module = record.module
        done = sum(p.done for p in record.presses)
        unknown = sum(p.unknown for p in record.presses)
        failed = [p for p in record.presses if p.failed]
        failures = [p.end - p.start for p in failed]
        all_failures += failures
        own = press_requests(record, events, transport) if late else []
        for kind, found in (("done", false_successes(record, writes)), ("read back", false_read_backs(record, writes))):
            for f in found:
                if late and on_late_reply(record, f[0], own[f[0].index], late, asked, transport):
                    excused.append((record, kind, f))
                elif kind == "done":
                    found_all.append((record, f))
                else:
                    misread.append((record, f))
        found = [f for r, f in found_all if r is record]
        for p in record.presses:
            if p.failed:
                reasons[reason(p.said)] = reasons.get(reason(p.said), 0) + 1
        # After the first press: a press may keep a file open for the next.
        fds = [record.resources.get(w, (-1, -1))[0] for w in ("warm", "end")]
        rss = [record.resources.get(w, (-1, -1))[1] // 1024 for w in ("start", "warm", "end")]
        where = f"@{module.unit}:{module.mapping.table}{module.address}"
        print(
            f"slot {module.slot} {module.kind} {module.channels:2} {module.name:5} {where:11} "
            f"{len(record.presses):>7} {done:>6} {len(failures):>6} {unknown:>7} {len(found):>5} "
            f"{statistics.median(failures) * 1000 if failures else 0:>11.1f} {percentile(failures, 0.99) * 1000:>7.1f} "
            f"{max(failures, default=0) * 1000:>7.1f} {fds[0]:>3}/{fds[1]:<3} {'/'.join(map(str, rss)):>24} "
            f"{record.exit} in {record.seconds:.1f} s"
        )
        # A presser stopped within a press was not pressing meanwhile.
        slow = [p.end - p.start for p in failed if p.end - p.start - record.paused_within(p) > bound_ms / 1000]
        if slow:
            broken.append(f"slot {module.slot}: {len(slow)} failures over the bound, the longest {max(slow) * 1000:.1f} ms")
        unread, read = read_backs(record, events, transport)
        if unread:
            broken.append(f"slot {module.slot}: {unread} done presses without a read-back")
        if read:
            broken.append(f"slot {module.slot}: {read} presses with a read-back, which the module does not take")
        if record.exit != "0":
            broken.append(f"slot {module.slot}: presser ended with {record.exit} after {record.seconds:.1f} s")
        if fds[0] != fds[1] or -1 in fds:
            broken.append(f"slot {module.slot}: {fds[0]} descriptors after the first press, {fds[1]} at end")
        if options.rss_limit_kib > 0 and (-1 in rss or rss[2] - rss[1] >= options.rss_limit_kib):
            broken.append(f"slot {module.slot}: RSS grew {rss[2] - rss[1]} KiB after the first press")
    presses = sum(len(r.presses) for r in records)
    unknown = sum(p.unknown for r in records for p in r.presses)
    print(
        f"{'all':30} {presses:>7} {presses - len(all_failures) - unknown:>6} {len(all_failures):>6} {unknown:>7} "
        f"{len(found_all):>5} "
        f"{statistics.median(all_failures) * 1000 if all_failures else 0:>11.1f} "
        f"{percentile(all_failures, 0.99) * 1000:>7.1f} {max(all_failures, default=0) * 1000:>7.1f}"
    )
    rss_limit = f"{options.rss_limit_kib} KiB after the first press" if options.rss_limit_kib > 0 else "not checked"
    bound_text = ", ".join(f"{m.name} {ms:.0f}" for m, ms in zip(modules, bounds))
    print(f"failure bound ms {bound_text}, and a paused press's by its pause; RSS growth limit {rss_limit}")
    stops = [end - start for r in records for start, end in r.stops]
    kills = sum(r.kills for r in records)
    if stops or kills:
        killed = [(r, p, q) for r in records for p, q in zip(r.presses, r.presses[1:] + [None]) if p.unknown]
        taken = sum(took_value(r, writes, p, q.start if q else float("inf")) for r, p, q in killed)
        print(
            f"nemeses: {len(stops)} pauses, {sum(stops):.1f} s in all, the longest {max(stops, default=0) * 1000:.0f} ms; "
            f"{kills} kills, {len(killed)} within a press, whose value the module took in {taken}"
        )

    drawn = {}
    for e in events:
        if e.event == "request":
            drawn[e.word] = drawn.get(e.word, 0) + 1
    print("requests at the relay: " + ", ".join(f"{k} {n}" for k, n in sorted(drawn.items(), key=lambda kv: -kv[1])))
    print("failures: " + (", ".join(f"{k} {n}" for k, n in sorted(reasons.items(), key=lambda kv: -kv[1])) or "none"))

    if options.trace:
        print(
            f"trace: {len(lags)} requests found in the library's frame trace, {untraced} not; the relay had them "
            f"{statistics.median(lags) * 1000 if lags else 0:.1f} ms after they left at the median, "
            f"{max(lags, default=0) * 1000:.1f} ms at most"
        )
        print(
            f"outside the model: {len(late)} replies sent more than {REPLY_WINDOW} timeouts after their request left"
            + (f", the latest {max(a for _, a in late) * 1000:.1f} ms after" if late else "")
            + f"; within one, {sum(k == 'done' for _, k, _ in excused)} presses done that the module does not bear out "
            f"and {sum(k != 'done' for _, k, _ in excused)} read back wrong, counted apart"
        )
        if late:
            print("the relay lagged: it sent replies later than its fault model allows, which no library can tell apart")
        for record, kind, f in excused:
            if kind == "done":
                explain(record, [f], events, transport, "done while a reply outside the model came")
            else:
                print(
                    f"  read back while a reply outside the model came: slot {record.module.slot} press {f[0].index} "
                    f"said {f[2]}, the module held {f[1]}"
                )
    if misread:
        record, (press, held, named) = misread[0]
        broken.append(
            f"{len(misread)} read-backs naming outputs the module did not hold, the first slot {record.module.slot} "
            f"press {press.index}: said {named}, held {held}"
        )
    strays = stray(writes, modules)
    if strays:
        broken.append(f"{len(strays)} writes not one of the modules' requests, the first {strays[0]}")
    if transport == "rtu":
        bad = [e for e in events if e.event == "server" and e.word == "bad" and "ours" not in e.note.split()]
        if bad:
            broken.append(f"{len(bad)} frames with a bad CRC the relay did not make, the first {bad[0].data.hex()}")
        tolerance = max(options.settle_ms / 1000, options.timeout_ms / 2000)
        both = overlaps(records, events, transport, tolerance)
        if both:
            module, press, other = both[0]
            broken.append(
                f"{len(both)} requests while another process held the line, the first slot "
                f"{module_of(other.data, transport).slot}'s during slot {module.slot} press {press.index}"
            )
        print(f"line: {len(bad)} frames with a bad CRC not the relay's, {len(both)} requests while another press held it")

    if found_all:
        patterns = {}
        origins = {id(r): Origins(r, events, transport, [f for q, f in found_all if q is r]) for r in records}
        for record, (press, _, _, _) in found_all:
            key = origins[id(record)].pattern(press)
            patterns[key] = patterns.get(key, 0) + 1
        late = sum(f[2] for _, f in found_all)
        print(f"false successes: {len(found_all)}, the module never took the value in {len(found_all) - late}, "
              f"took it only after the press in {late}; by how they came about:")
        for key, count in sorted(patterns.items(), key=lambda kv: -kv[1]):
            print(f"  {count:5}  {key}")
        for record in records:
            explain(record, [f for r, f in found_all if r is record], events, transport)
        broken.append(f"{len(found_all)} false successes")
    for line in broken:
        print("BROKEN: " + line)
    print("PASS" if not broken else "FAIL")
    return 1 if broken else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
