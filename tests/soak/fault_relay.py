"""The soak's fault relay, between the library and the test Modbus server:
it spoils a share of the exchanges, drawn from a seeded random source.

    fault_relay.py tcp --upstream 127.0.0.1:PORT [OPTIONS]
    fault_relay.py rtu --line PTY --module PTY [OPTIONS]

TCP: listens on a free port of 127.0.0.1 and opens one connection to the
server for each it takes. RTU: reads the library's frames on the pty LINE
and the server's on the pty MODULE. OPTIONS: --seed N, --rate R (the share
of requests spoiled), --kinds A,B (fault_names of soak_common by default),
--sequence A,B (kinds, pass among them, for the requests in turn, over
and over, in place of a draw), --timeout-ms MS (the bus timeout, which the
reply window counts in) and --log FILE,
which gets every request, what was done with it and every frame sent
either way (soak_common's event lines).

Prints "ready WHERE" once serving; ends at SIGTERM or at the end of stdin.
"""

import argparse
import asyncio
import os
import random
import signal
import socket
import struct
import sys
import termios
import tty

from fault_plans import draw, schedule
from rtu_frames import Framer, reply_length, request_length
from soak_common import REPLY_WINDOW, crc_good, event_line, fault_names


class Relay:
    """What both transports share: the random source, the plans, the log."""

    def __init__(self, options):
        self.rng = random.Random(options.seed)
        self.rate = options.rate
        self.kinds = options.kinds.split(",") if options.kinds else fault_names(options.transport)
        self.sequence = options.sequence.split(",") if options.sequence else []
        self.timeout = options.timeout_ms / 1000
        self.journal = open(options.log, "a", buffering=1) if options.log else None
        self.loop = asyncio.get_running_loop()
        self.requests = 0

    def log(self, event, word, data, note=""):
        if self.journal:
            self.journal.write(event_line(self.loop.time(), event, word, data, note))

    def plan(self, request, note=""):
        """The plan for a request; its note names it (#N) in later lines."""
        kind = self.sequence[self.requests % len(self.sequence)] if self.sequence else None
        plan = draw(self.rng, self.rate, self.kinds, self.timeout, request, kind)
        self.requests += 1
        plan.note = f"#{self.requests} {note}".strip()
        self.log("request", plan.kind, request, plan.note)
        return plan

    def answer(self, plan, arrival, reply, send, busy):
        """Sends reply to the line as plan says; send(data, what, note).
        busy: the first and last send times of the frames going out on
        that line (fault_plans.schedule)."""
        now = self.loop.time()
        self.log("module", "reply", reply, plan.note)
        busy[:] = [(first, last) for first, last in busy if last >= now]
        sends = schedule(plan, arrival, now, reply, self.timeout, busy)
        if not sends:
            self.log("line", "dropped", reply, plan.note)
        for at, data, what in sends:
            if at is None:
                self.log("line", "expired", data, f"{plan.note} {what}")
            else:
                self.loop.call_at(at, send, data, what, plan.note)


async def read_mbap(reader):
    """One Modbus TCP frame, None at the end of the stream."""
    try:
        header = await reader.readexactly(6)
        return header + await reader.readexactly(struct.unpack(">H", header[4:6])[0])
    except (asyncio.IncompleteReadError, ConnectionError):
        return None


async def serve_tcp(relay, upstream):
    host, port = upstream.rsplit(":", 1)
    count = 0

    async def connection(reader, writer):
        nonlocal count
        count += 1
        note = f"conn={count}"
        try:
            server_reader, server_writer = await asyncio.open_connection(host, int(port))
        except OSError:
            writer.close()
            return
        pending = {}  # transaction id: (arrival, plan)
        busy = []  # the frames going out on the connection

        def send(data, what, about):
            if not writer.is_closing():
                writer.write(data)
                relay.log("line", what, data, about)

        def reset():
            sock = writer.get_extra_info("socket")
            sock.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
            writer.transport.abort()
            relay.log("line", "reset", b"", note)

        async def replies():
            while (frame := await read_mbap(server_reader)) is not None:
                arrival, plan = pending.pop(frame[:2], (None, None))
                if plan is None:
                    relay.log("module", "unasked", frame, note)
                elif plan.then == "reset":
                    relay.log("module", "reply", frame, plan.note)
                    reset()
                else:
                    relay.answer(plan, arrival, frame, send, busy)

        task = asyncio.create_task(replies())
        hung = False
        while (frame := await read_mbap(reader)) is not None:
            if hung:
                relay.log("request", "unanswered", frame, note)
                continue
            arrival = relay.loop.time()
            plan = relay.plan(frame, note)
            hung = plan.then == "hang"
            if plan.forward:
                pending[frame[:2]] = (arrival, plan)
                server_writer.write(frame)
                relay.log("server", "ok", frame, plan.note)
        task.cancel()
        server_writer.close()
        writer.close()

    server = await asyncio.start_server(connection, "127.0.0.1", 0)
    return f"127.0.0.1:{server.sockets[0].getsockname()[1]}"


def read_ready(fd):
    try:
        return os.read(fd, 4096)
    except BlockingIOError:
        return b""


def open_pty(path):
    fd = os.open(path, os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK)
    tty.setraw(fd, termios.TCSANOW)
    return fd


async def serve_rtu(relay, line_path, module_path):
    line, module = open_pty(line_path), open_pty(module_path)
    pending = []  # (arrival, plan) of requests the server should answer
    busy = []  # the frames going out on the line
    window = REPLY_WINDOW * relay.timeout

    def send(data, what, about):
        os.write(line, data)
        relay.log("line", what, data, about)

    def request(frame):
        arrival = relay.loop.time()
        if not crc_good(frame):
            # Not a frame the library sent whole: two writers on the line.
            relay.log("request", "garbage", frame)
            os.write(module, frame)
            relay.log("server", "bad", frame, "line")
            return
        plan = relay.plan(frame)
        if plan.echo:
            send(frame, "echo", plan.note)
        if not plan.forward:
            return
        os.write(module, plan.request)
        relay.log("server", "ok" if crc_good(plan.request) else "bad", plan.request, plan.note + " ours" * plan.ours)
        if not plan.ours:
            pending.append((arrival, plan))

    def reply(frame):
        now = relay.loop.time()
        while pending:
            arrival, plan = pending.pop(0)
            asked = plan.request
            if now - arrival <= window and asked[0] == frame[0] and asked[1] == frame[1] & 0x7F:
                relay.answer(plan, arrival, frame, send, busy)
                return
        relay.log("module", "unasked", frame)

    for fd, framer in ((line, Framer(request_length, request)), (module, Framer(reply_length, reply))):
        relay.loop.add_reader(fd, lambda fd=fd, framer=framer: framer.feed(read_ready(fd), relay.loop))
    return line_path


async def main(options):
    relay = Relay(options)
    loop = relay.loop
    if options.transport == "tcp":
        where = await serve_tcp(relay, options.upstream)
    else:
        where = await serve_rtu(relay, options.line, options.module)
    done = asyncio.Event()
    loop.add_signal_handler(signal.SIGTERM, done.set)
    loop.add_reader(sys.stdin.fileno(), lambda: os.read(sys.stdin.fileno(), 4096) or done.set())
    print(f"ready {where}", flush=True)
    await done.wait()


def parse(argv):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("transport", choices=("tcp", "rtu"))
    parser.add_argument("--upstream")
    parser.add_argument("--line")
    parser.add_argument("--module")
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--rate", type=float, default=0.3)
    parser.add_argument("--kinds", default="")
    parser.add_argument("--sequence", default="")
    parser.add_argument("--timeout-ms", type=int, default=100)
    parser.add_argument("--log")
    options = parser.parse_args(argv)
    wanted = ("upstream",) if options.transport == "tcp" else ("line", "module")
    if any(getattr(options, name) is None for name in wanted):
        parser.error(f"{options.transport} needs --" + " and --".join(wanted))
    unknown = set(options.kinds.split(",")) - set(fault_names(options.transport)) - {""}
    unknown |= set(options.sequence.split(",")) - set(fault_names(options.transport)) - {"", "pass"}
    if unknown:
        parser.error(f"no {options.transport} fault {', '.join(sorted(unknown))}: {', '.join(fault_names(options.transport))}")
    return options


if __name__ == "__main__":
    asyncio.run(main(parse(sys.argv[1:])))
