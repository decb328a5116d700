"""A serial device server for the tests, as a plant's Ethernet gateway in
"TCP server" mode behaves:

    device_server.py DEVICE

listens on a free port of 127.0.0.1 and hands bytes between its clients and
the serial line DEVICE (a pty end) unchanged. What a client sends goes to
the line; what the line brings goes to the newest client still connected,
or nowhere while none is, so a module's late reply reaches whichever
connection is open by then. Prints "ready 127.0.0.1:PORT" once it listens,
and ends at the end of stdin, so it never outlives its test.
"""

import asyncio
import os
import sys
import tty


async def main(device):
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

    async def serve(reader, writer):
        clients.append(writer)
        try:
            while data := await reader.read(4096):
                os.write(line, data)
        except ConnectionError:
            pass
        finally:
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
    if len(sys.argv) != 2:
        raise SystemExit(__doc__)
    asyncio.run(main(sys.argv[1]))
