"""Runs one soak: the test Modbus server, the fault relay in front of it and
presser processes on the library, then the checker over their records.

    soak_run.py --transport tcp|rtu|rtutcp --presser PROGRAM [OPTIONS]

Each presser drives a module of its own (soak_common.MODULES, those
--modules names), so the processes share the bus (on RTU, one serial
line) but no coil or register. --nemesis pause,kill also stops a presser
now and then for up to four timeouts, and kills one within a press and
starts another on its module in its place, drawn from --seed. rtutcp is
the serial line behind a serial
device server of the tests' own (support/device_server.py) in front of the
relay's line: the library's RTU frames over TCP, the serial faults on the
line, and with a random draw the TCP faults at the device server too: a
connection reset once its request went out, or one that never answers,
each a sixth of the rate of the connections. The scratch
directory keeps every log and record; it is removed after a pass unless
--work names it. Exits with the checker's status.
"""

import argparse
import os
import random
import selectors
import shlex
import shutil
import signal
import subprocess
import sys
import tempfile
import time

sys.dont_write_bytecode = True  # no cache files in the source tree
import soak_check  # noqa: E402
from soak_common import MODULES, REPLY_WINDOW, fault_names, layout_text, modules_named

HERE = os.path.dirname(os.path.abspath(__file__))
PEER = os.path.join(HERE, "..", "support", "modbus_peer.py")
RELAY = os.path.join(HERE, "fault_relay.py")
DEVICE_SERVER = os.path.join(HERE, "..", "support", "device_server.py")
START_LIMIT = 15  # seconds for a helper to say it is ready
NEMESES = ("pause", "kill")
# Between pauses, how long a pause lasts, and between kills, in timeouts.
PAUSE_GAP, PAUSE_LENGTH, KILL_GAP = (0, 10), (0, 4), (5, 25)


def start(argv, log, what):
    """Starts a helper that prints "ready WHERE" and returns (process, WHERE)."""
    process = subprocess.Popen(argv, stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=open(log, "w"))
    selector = selectors.DefaultSelector()
    selector.register(process.stdout, selectors.EVENT_READ)
    line = process.stdout.readline().decode() if selector.select(START_LIMIT) else ""
    if not line.startswith("ready"):
        stop(process)
        raise SystemExit(f"{what} not ready: {line!r}\n" + open(log).read())
    return process, line.split(maxsplit=1)[1].strip() if " " in line.strip() else ""


def stop(process, signal_number=signal.SIGTERM):
    if process.poll() is None:
        process.send_signal(signal_number)
        try:
            process.wait(5)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()


def pty_pair(socat, work, first, second):
    """A socat pty pair linked at work/first and work/second."""
    links = [os.path.join(work, name) for name in (first, second)]
    log = os.path.join(work, f"socat-{first}.log")
    process = subprocess.Popen(
        [socat, f"pty,raw,echo=0,link={links[0]}", f"pty,raw,echo=0,link={links[1]}"],
        stdin=subprocess.DEVNULL,
        stderr=open(log, "w"),
    )
    deadline = time.monotonic() + START_LIMIT
    while not all(os.path.exists(link) for link in links):
        if process.poll() is not None or time.monotonic() > deadline:
            stop(process)
            raise SystemExit(f"socat made no pty pair: {open(log).read()}")
        time.sleep(0.005)
    forget_earlier_line(links[0])
    return process


def forget_earlier_line(device):
    """A pty pair is a new line, though its numbers may be an earlier
    closed pty's: the library's shared files of those numbers (in
    /run/lock) would only delay its first presses by a reply window."""
    rdev = os.stat(device).st_rdev
    record = f"/run/lock/qelsdk-line-c{os.major(rdev)}-{os.minor(rdev)}"
    for kind in ("", ".queue"):
        try:
            os.unlink(record + kind)
        except OSError:
            pass


def bound_ms(options, module):
    """How long a failing press of module may take: its lock wait, each
    request's timeout and byte timeouts, the reply windows it may listen
    out, the TCP connect and a margin."""
    byte_timeout = min(options.timeout_ms, 50)
    rtu = options.frames == "rtu"
    # A serial line's window also lets the last reply's bytes arrive.
    window = REPLY_WINDOW * options.timeout_ms + (byte_timeout if rtu else 0)
    connect = options.timeout_ms if options.transport != "rtu" else 0
    # On a serial line each request may first wait out an earlier alike
    # request's reply window.
    windows = options.windows + module.requests(options.frames) * rtu
    requests = module.requests(options.frames) * (options.timeout_ms + 2 * byte_timeout)
    total = options.lock_wait_ms + requests + windows * window + connect + options.margin_ms
    text = (
        f"lock wait {options.lock_wait_ms} + {module.requests(options.frames)} request(s) x (timeout {options.timeout_ms} "
        f"+ 2 byte timeouts {byte_timeout}) + {windows} reply window(s) x {window} + connect {connect} "
        f"+ margin {options.margin_ms}"
    )
    return total, text


def lock_wait_ms(options):
    """How long a press waits for a serial line held by others: four holds
    of the longest press of the line's modules: an earlier alike reply's
    window, each request's reply and a byte timeout, and the last listened
    out after it failed."""
    byte_timeout = min(options.timeout_ms, 50)
    window = REPLY_WINDOW * options.timeout_ms + byte_timeout
    longest = max(m.requests("rtu") for m in options.modules)
    return 4 * (window + longest * (options.timeout_ms + byte_timeout) + window)


def append(record, line):
    """Adds the runner's line to a record whose presser is gone, after any
    half line it left."""
    with open(record, "a+") as out:
        out.seek(0)
        torn = (out.read()[-1:] or "\n") != "\n"
        out.write(("\n" if torn else "") + line + "\n")


def record_lines(record, tail=None):
    """The record's whole lines, split into words; with tail, of about its
    last tail bytes only."""
    with open(record, "rb") as out:
        if tail:
            out.seek(max(0, out.seek(0, os.SEEK_END) - tail))
        lines = out.read().decode(errors="replace").split("\n")[:-1]
    return [line.split() for line in lines[1 if tail else 0 :] if line]


def pressing(record):
    """The index of the press the record says is under way, or None."""
    last = record_lines(record, 4096)[-1:]
    return int(last[0][1]) if last and last[0][0] == "begin" else None


def next_press(record):
    """The first press the record has not begun."""
    return 1 + max((int(w[1]) for w in record_lines(record) if w[0] in ("begin", "press")), default=-1)


def now_ns():
    return time.monotonic_ns()


class Presser:
    """A module's presser process, and those started after it was killed."""

    def __init__(self, options, env, work, k, module):
        self.options, self.env, self.work, self.k, self.module = options, env, work, k, module
        self.record = os.path.join(work, f"presses-{k}.txt")
        self.starts = 0
        self.stopped = None  # when it was stopped, in ns
        self.status = None  # once the last one has ended
        self.start(0)

    def start(self, first):
        options = self.options
        argv = shlex.split(options.emulator) + [
            options.presser, str(options.presses), str(options.seed * 100 + self.k),
            str(self.module.slot), self.module.kind, str(self.module.channels), self.record,
        ] + [str(first)] * (self.starts > 0)  # fmt: skip
        stderr = open(os.path.join(self.work, f"presser-{self.k}" + f"-{self.starts}" * (self.starts > 0) + ".log"), "w")
        # A session of its own: were it in the caller's process group, the
        # kernel would hang up the whole group, this presser with it, when
        # the caller's shell ended while the presser was stopped.
        self.process = subprocess.Popen(argv, env=self.env, stdin=subprocess.DEVNULL, stderr=stderr, start_new_session=True)
        self.starts += 1

    def running(self):
        return self.status is None and self.process.poll() is None

    def stop(self):
        self.stopped = now_ns()
        self.process.send_signal(signal.SIGSTOP)

    def resume(self):
        self.process.send_signal(signal.SIGCONT)
        # Both ends taken outside the signals, so that the time it was
        # stopped is within the one recorded.
        with open(self.record, "a") as out:
            out.write(f"stopped {self.stopped} {now_ns()}\n")
        self.stopped = None

    def kill_and_restart(self):
        """Kills it within a press and starts one that goes on from the
        next; False when it was not within a press with one after it."""
        index = pressing(self.record)
        if index is None or index >= self.options.presses - 1:
            return False
        sent = now_ns()  # before the kill, so that the press ended by then
        self.process.kill()
        self.process.wait()
        append(self.record, f"killed {sent}")
        self.start(next_press(self.record))
        return True


def press_all(options, work, layout, trace):
    """Runs the pressers at once, and the nemeses on them; returns their
    record files."""
    env = {k: v for k, v in os.environ.items() if k != "QELSDK_TRACE"}
    env.update(QELSDK_BACKPLANE=layout, QELSDK_STATE_DIR=os.path.join(work, "state"), QELSDK_BUS_TRACE=trace)
    limit = 30 + options.presses * max(options.bounds) / 1000
    rng = random.Random(f"nemesis {options.seed}")
    timeout = options.timeout_ms / 1000
    pressers = [Presser(options, env, work, k, module) for k, module in enumerate(options.modules)]
    began = time.monotonic()
    never = float("inf")
    next_pause = began + rng.uniform(*PAUSE_GAP) * timeout if "pause" in options.nemesis else never
    next_kill = began + rng.uniform(*KILL_GAP) * timeout if "kill" in options.nemesis else never
    paused, resume_at, stopped_for = None, never, 0.0
    while any(p.status is None for p in pressers):
        now = time.monotonic()
        for presser in pressers:
            if presser.status is None and presser.process.poll() is not None and presser is not paused:
                presser.status = str(presser.process.returncode)
        if now > began + limit + stopped_for:
            for presser in filter(Presser.running, pressers):
                presser.process.send_signal(signal.SIGCONT)
                presser.process.kill()
                presser.process.wait()
                presser.status = "timeout"
            for presser in pressers:
                presser.status = presser.status or str(presser.process.returncode)
            break
        if paused and now >= resume_at:
            paused.resume()
            stopped_for += now - paused_at
            paused, next_pause = None, now + rng.uniform(*PAUSE_GAP) * timeout
        running = [p for p in pressers if p.running() and p is not paused]
        if not paused and now >= next_pause and running:
            paused, paused_at = rng.choice(running), now
            resume_at = now + rng.uniform(*PAUSE_LENGTH) * timeout
            paused.stop()
        running = [p for p in running if p is not paused]
        if now >= next_kill and running:
            # Within a press nearly always: a presser presses back to back.
            if rng.choice(running).kill_and_restart():
                next_kill = now + rng.uniform(*KILL_GAP) * timeout
        time.sleep(max(0.001, min(0.01, next_pause - now, next_kill - now, resume_at - now)))
    for presser in pressers:
        append(presser.record, f"exit {presser.status} {time.monotonic() - began:.1f}")
    return [p.record for p in pressers]


def clock_pair():
    """CLOCK_MONOTONIC and the wall clock in seconds at one moment: the wall
    clock read between two monotonic reads, the closest of a few tries."""
    tries = []
    for _ in range(5):
        before, real, after = time.monotonic_ns(), time.time_ns(), time.monotonic_ns()
        tries.append((after - before, (before + after) // 2, real))
    _, monotonic, real = min(tries)
    return f"{monotonic / 1e9:.9f} {real / 1e9:.9f}\n"


def soak(options, work):
    """Runs the helpers and the pressers; returns the records and logs."""
    units = ",".join(str(u) for u in sorted({m.unit for m in MODULES}))
    server_log, relay_log = os.path.join(work, "server.txt"), os.path.join(work, "relay.txt")
    relay_options = [
        f"--seed={options.seed}", f"--rate={options.rate}", f"--kinds={options.kinds}", f"--sequence={options.sequence}",
        f"--timeout-ms={options.timeout_ms}", f"--log={relay_log}",
    ]
    helpers = []

    def helper(script, arguments, name):
        process, where = start([options.python, "-B", script] + arguments, os.path.join(work, f"{name}.log"), name)
        helpers.append(process)
        return where

    try:
        if options.transport == "tcp":
            where = helper(PEER, ["--log", server_log, "tcp", units, "256"], "server")
            where = helper(RELAY, ["tcp", f"--upstream={where}"] + relay_options, "relay")
            bus = f"bus soak tcp {where} timeout={options.timeout_ms}"
        else:
            for first, second in (("bus", "relay-line"), ("relay-module", "module")):
                helpers.append(pty_pair(options.socat, work, first, second))
            path = lambda name: os.path.join(work, name)  # noqa: E731
            helper(PEER, ["--log", server_log, "rtu", path("module"), units, "256"], "server")
            helper(RELAY, ["rtu", f"--line={path('relay-line')}", f"--module={path('relay-module')}"] + relay_options, "relay")
            # A pty pair takes a parity setting only on its first open.
            bus = f"bus soak rtu {path('bus')} 19200 8N1 timeout={options.timeout_ms}"
            if options.transport == "rtutcp":
                tcp_faults = [f"--fates={options.connections}"] if options.connections else [] if options.sequence else [
                    f"--seed={options.seed}", f"--reset={options.rate / 6}", f"--mute={options.rate / 6}"]
                where = helper(DEVICE_SERVER, tcp_faults + [path("bus")], "device-server")
                bus = f"bus soak rtutcp {where} timeout={options.timeout_ms}"
        layout = os.path.join(work, "soak.layout")
        with open(layout, "w") as out:
            out.write(layout_text(bus, options.modules))
        # The trace's times are the wall clock's, the other logs' monotonic.
        trace, clocks = os.path.join(work, "trace.txt"), os.path.join(work, "clocks.txt")
        with open(clocks, "w") as out:
            out.write(clock_pair())
        records = press_all(options, work, layout, trace)
        with open(clocks, "a") as out:
            out.write(clock_pair())
    finally:
        for process in reversed(helpers):
            stop(process)
    return records, server_log, relay_log, trace, clocks


def parse(argv):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--transport", choices=("tcp", "rtu", "rtutcp"), required=True)
    parser.add_argument("--presser", required=True, help="the soak_presser program")
    parser.add_argument("--emulator", default="", help="runs the presser, e.g. a qemu-user program")
    parser.add_argument("--socat", default="socat")
    parser.add_argument("--python", default="/usr/bin/python3", help="runs the server and the relay: it has pymodbus")
    parser.add_argument("--presses", type=int, default=700, help="per process")
    parser.add_argument("--modules", default="all", help="names or groups (soak_common.modules_named), a presser each")
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--timeout-ms", type=int, default=100)
    parser.add_argument("--rate", type=float, default=0.3)
    parser.add_argument("--kinds", default="", help="comma list, all of the transport's by default")
    parser.add_argument("--sequence", default="", help="kinds (or pass) for the requests in turn, over and over")
    parser.add_argument("--lock-wait-ms", type=int, help="the longest a press waits for the serial line (four of the modules' longest presses)")
    parser.add_argument("--windows", type=int, help="reply windows a press may listen out besides one a request on RTU (2 there)")
    parser.add_argument("--margin-ms", type=int, default=250)
    parser.add_argument("--settle-ms", type=int, default=50,
                        help="how long a press may take to return once it has let the serial line go")
    parser.add_argument("--bound-ms", type=int, help="the longest a failing press may take (computed for each module)")
    parser.add_argument("--rss-limit-kib", type=int, default=1024, help="0: not checked")
    parser.add_argument("--connections", default="", help="rtutcp: pass, reset or mute for the device server's connections in turn")
    parser.add_argument("--nemesis", default="", help="comma list of pause and kill: what is done to the pressers")
    parser.add_argument("--work", help="keeps the logs here")
    options = parser.parse_args(argv)
    try:
        options.modules = modules_named(options.modules)
    except ValueError as error:
        parser.error(str(error))
    if len(set(options.modules)) != len(options.modules):
        parser.error("--modules names a module twice")
    # The frames on the relay's side: behind a device server, a serial line's.
    options.frames = "tcp" if options.transport == "tcp" else "rtu"
    unknown = set(filter(None, options.kinds.split(","))) - set(fault_names(options.frames))
    unknown |= set(filter(None, options.sequence.split(","))) - set(fault_names(options.frames)) - {"pass"}
    if unknown:
        parser.error(f"no {options.transport} fault {', '.join(sorted(unknown))}: {', '.join(fault_names(options.frames))}")
    options.nemesis = list(filter(None, options.nemesis.split(",")))
    if set(options.nemesis) - set(NEMESES):
        parser.error(f"no nemesis {', '.join(sorted(set(options.nemesis) - set(NEMESES)))}: {', '.join(NEMESES)}")
    # What the library promises on a serial line: a wait for the line as
    # long as four of the line's longest presses, an earlier reply's window
    # before taking it and before each request once it is taken, and the
    # failed request's own.
    rtu = options.frames == "rtu"
    if options.lock_wait_ms is None:
        options.lock_wait_ms = lock_wait_ms(options) if rtu else 0
    if options.windows is None:
        options.windows = 2 if rtu else 0
    options.bounds, options.bound_texts = [], []
    for module in options.modules:
        computed, text = bound_ms(options, module)
        options.bounds.append(options.bound_ms or computed)
        options.bound_texts.append(f"{module.name} {computed} ms = {text}" if options.bound_ms is None else "")
    if options.bound_ms is not None:
        options.bound_texts = [f"{options.bound_ms} ms, given"]
    return options


def main(argv):
    options = parse(argv)
    work = options.work or tempfile.mkdtemp(prefix=f"soak-{options.transport}-")
    if options.work:
        shutil.rmtree(work, ignore_errors=True)
        os.makedirs(work)
    print(
        f"soak {options.transport}: {len(options.modules)} process(es) x {options.presses} presses, seed {options.seed}, "
        f"timeout {options.timeout_ms} ms, "
        + (f"requests in turn {options.sequence}" if options.sequence else
           f"{options.rate:.0%} of requests spoiled by {options.kinds or ','.join(fault_names(options.frames))}")
        + (f", pressers {' and '.join({'pause': 'paused', 'kill': 'killed'}[n] for n in options.nemesis)}" if options.nemesis else "")
    )  # fmt: skip
    print("bound on a failing press: " + "".join(f"\n  {text}" for text in dict.fromkeys(options.bound_texts)))
    records, server_log, relay_log, trace, clocks = soak(options, work)
    status = soak_check.main(
        [f"--transport={options.frames}", f"--server-log={server_log}", f"--relay-log={relay_log}",
         f"--modules={','.join(m.name for m in options.modules)}",
         f"--bound-ms={','.join(map(str, options.bounds))}", f"--timeout-ms={options.timeout_ms}",
         f"--rss-limit-kib={options.rss_limit_kib}", f"--settle-ms={options.settle_ms}", f"--trace={trace}",
         f"--clocks={clocks}"] + records
    )  # fmt: skip
    print(
        f"the same run again: scripts/soak.sh {options.presses} {options.seed} --transport {options.transport} "
        f"--modules {','.join(m.name for m in options.modules)} --rate {options.rate} --timeout {options.timeout_ms}"
        + (f" --kinds {options.kinds}" if options.kinds else "")
        + (f" --sequence {options.sequence}" if options.sequence else "")
        + (f" --nemesis {','.join(options.nemesis)}" if options.nemesis else "")
    )
    if status == 0 and not options.work:
        shutil.rmtree(work)
    else:
        print(f"logs and records in {work}")
    sys.stdout.flush()
    return status


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
