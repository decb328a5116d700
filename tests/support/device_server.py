"""A serial device server for the tests, as a plant's Ethernet gateway in
"TCP server" mode behaves:

    device_server.py [--seed N] [--reset R] [--mute R] [--fates LIST] DEVICE

listens on a free port of 127.0.0.1 and hands bytes between its clients and
the serial line DEVICE (a pty end) unchanged. What a client sends goes to
the line; what the line brings goes to the newest client still connected,
or nowhere while none is, so a module's late reply reaches whichever
connection is open by then. Prints "ready 127.0.0.1:PORT" once it listens,
and ends at the end of stdin, so it never outlives its test.

The TCP faults, drawn for each connection from a source seeded with N:
with --reset, that share of the connections is reset once their first
bytes went to the line, so that the reply has no connection to come back
on but a later one; with --mute, that share takes its client's bytes and
passes on nothing, either way. --fates LIST (pass, reset or mute, comma
separated) gives the connections their fates in turn, over and over, in
place of the draw. Each fault is noted on stderr.
"""

import argparse
import asyncio
import os
import random
import socket
import struct
import sys
import tty


async def main(options):
    device = options.device
    rng = random.Random(options.seed)
    loop = asyncio.get_running_loop()
    line = os.open(device, os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK)
    tty.setraw(line)
    clients = []

    def from_line():
        try:
            data = os.read(line, 4096)
        except BlockingIOError:
            return
        if clients:
            clients[-1].write(data)

    loop.add_reader(line, from_line)

    fates = list(filter(None, options.fates.split(",")))
    served = 0

    async def serve(reader, writer):
        nonlocal served
        if fates:
            fate = fates[served % len(fates)]
            muted, resetting = fate == "mute", fate == "reset"
        else:
            fate = rng.random()
            muted = fate < options.mute
            resetting = not muted and fate < options.mute + options.reset
        served += 1
        if muted:
            print("mute a connection", file=sys.stderr, flush=True)
        else:
            clients.append(writer)
        try:
            while data := await reader.read(4096):
                if muted:
                    continue
                os.write(line, data)
                if resetting:
                    print("reset a connection after its request", file=sys.stderr, flush=True)
                    connection = writer.get_extra_info("socket")
                    connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
                    writer.transport.abort()
                    break
        except ConnectionError:
            pass
        finally:
            if writer in clients:
                clients.remove(writer)
            writer.close()

    server = await asyncio.start_server(serve, "127.0.0.1", 0)
    print(f"ready 127.0.0.1:{server.sockets[0].getsockname()[1]}", flush=True)
    stdin = asyncio.StreamReader()
    await loop.connect_read_pipe(lambda: asyncio.StreamReaderProtocol(stdin), sys.stdin)
    while await stdin.read(4096):
        pass
    server.close()


if __name__ == "__main__":
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--reset", type=float, default=0.0)
    parser.add_argument("--mute", type=float, default=0.0)
    parser.add_argument("--fates", default="")
    parser.add_argument("device")
    asyncio.run(main(parser.parse_args()))
