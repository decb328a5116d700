"""A Modbus server for the tests, on Debian's pymodbus.

    modbus_peer.py [--log FILE] tcp UNITS COILS          listens on a free port of 127.0.0.1
    modbus_peer.py [--log FILE] rtu DEVICE UNITS COILS   serves RTU frames on DEVICE (a pty)

UNITS is a comma list of unit ids; each unit has COILS coils from address 0
(zero-based, as on the wire). A request to any other unit gets no answer, as
on a real line. Once serving, the server prints "ready WHERE" and then takes
one command a line on stdin, answering one line on stdout ("ok ..." or
"error ..."):

    coils UNIT FIRST COUNT    the store's coils as 0/1 characters
    set UNIT FIRST BITS       stores the 0/1 characters BITS from FIRST
    seen                      the number of requests received, for any unit
    behave MODE [MS]          normal, silent (no answer), exception (refuses
                              with a server-device failure, stores nothing) or
                              late (handles each request MS ms after it came)
    refuse UNIT               that unit alone refuses every request from now
                              on as exception does, whatever the behaviour

It ends at the end of stdin, so it never outlives its test.

With --log, each write a Modbus request applied to a store appends one line
to FILE: "TIME write UNIT FUNCTION ADDRESS COUNT BITS", TIME in seconds of
CLOCK_MONOTONIC (the clock of C++'s steady_clock), BITS as 0/1 characters.
pymodbus drops a frame with a bad CRC unseen, so none is logged.
"""

import asyncio
import sys
import time

from pymodbus.datastore import ModbusSequentialDataBlock, ModbusSlaveContext
from pymodbus.framer.rtu_framer import ModbusRtuFramer
from pymodbus.pdu import ModbusExceptions
from pymodbus.server.async_io import (
    ModbusConnectedRequestHandler,
    ModbusSerialServer,
    ModbusSingleRequestHandler,
    ModbusTcpServer,
)

COILS = 1  # pymodbus's store is keyed by the read function's code


class Store(ModbusSlaveContext):
    """One unit's store, which logs the writes that requests apply."""

    def __init__(self, unit, coils, journal):
        super().__init__(co=ModbusSequentialDataBlock(0, [False] * coils), zero_mode=True)
        self.unit = unit
        self.journal = journal

    def setValues(self, fc_as_hex, address, values):
        super().setValues(fc_as_hex, address, values)
        # The set command stores under the read function's code.
        if self.journal is not None and fc_as_hex != COILS:
            bits = "".join("1" if bit else "0" for bit in values)
            self.journal.write(f"{time.monotonic():.6f} write {self.unit} {fc_as_hex} {address} {len(values)} {bits}\n")


class Peer:
    """What every connection shares: the units' stores and the behaviour."""

    def __init__(self, units, coils, journal=None):
        self.stores = {unit: Store(unit, coils, journal) for unit in units}
        self.seen = 0
        self.mode = "normal"
        self.delay = 0.0
        self.refusing = set()


class Context:
    """The server context pymodbus asks for: it lets every frame through to
    execute, which decides, so that frames to absent units are counted."""

    single = False

    def __init__(self, peer):
        self.peer = peer

    def slaves(self):
        # Unit 0 in this list makes pymodbus's framers accept every unit.
        return [0]

    def __getitem__(self, unit):
        return self.peer.stores[unit]


def behaving(base):
    """A request handler of kind base that obeys the peer's behaviour."""

    class Handler(base):
        def execute(self, request, *addr):
            peer = self.server.context.peer
            peer.seen += 1
            if request.unit_id not in peer.stores or peer.mode == "silent":
                return
            if peer.mode == "exception" or request.unit_id in peer.refusing:
                response = request.doException(ModbusExceptions.SlaveFailure)
                response.transaction_id = request.transaction_id
                response.unit_id = request.unit_id
                self.send(response, *addr)
            elif peer.mode == "late":
                asyncio.get_running_loop().call_later(
                    peer.delay, super().execute, request, *addr
                )
            else:
                super().execute(request, *addr)

    return Handler


def answer(peer, words):
    if words[0] == "coils" and len(words) == 4:
        unit, first, count = (int(word) for word in words[1:])
        bits = peer.stores[unit].getValues(COILS, first, count)
        return "ok " + "".join("1" if bit else "0" for bit in bits)
    if words[0] == "set" and len(words) == 4:
        unit, first = int(words[1]), int(words[2])
        peer.stores[unit].setValues(COILS, first, [bit == "1" for bit in words[3]])
        return "ok"
    if words[0] == "seen" and len(words) == 1:
        return f"ok {peer.seen}"
    if words[0] == "behave" and words[1:2] and words[1] in ("normal", "silent", "exception", "late"):
        peer.mode = words[1]
        peer.delay = int(words[2]) / 1000 if len(words) > 2 else 0.0
        return "ok"
    if words[0] == "refuse" and len(words) == 2 and words[1].isdigit() and int(words[1]) in peer.stores:
        peer.refusing.add(int(words[1]))
        return "ok"
    return "error unknown command"


async def commands(peer):
    loop = asyncio.get_running_loop()
    reader = asyncio.StreamReader()
    await loop.connect_read_pipe(lambda: asyncio.StreamReaderProtocol(reader), sys.stdin)
    while line := await reader.readline():
        words = line.decode().split()
        if not words:
            continue
        try:
            reply = answer(peer, words)
        except (KeyError, ValueError, IndexError) as error:
            reply = f"error {error!r}"
        print(reply, flush=True)


async def serve_tcp(peer):
    server = ModbusTcpServer(
        Context(peer),
        address=("127.0.0.1", 0),
        handler=behaving(ModbusConnectedRequestHandler),
    )
    task = asyncio.create_task(server.serve_forever())
    await server.serving
    port = server.server.sockets[0].getsockname()[1]
    print(f"ready 127.0.0.1:{port}", flush=True)
    await commands(peer)
    task.cancel()


async def serve_rtu(peer, device):
    server = ModbusSerialServer(
        Context(peer),
        framer=ModbusRtuFramer,
        port=device,
        baudrate=19200,
        handler=behaving(ModbusSingleRequestHandler),
    )
    await server.start()
    if server.transport is None:
        raise SystemExit(f"cannot open {device}")
    print(f"ready {device}", flush=True)
    await commands(peer)
    await server.shutdown()


def main(argv):
    journal = None
    if argv[1:2] == ["--log"] and len(argv) > 2:
        journal = open(argv[2], "a", buffering=1)
        argv = argv[:1] + argv[3:]
    if len(argv) < 2:
        raise SystemExit(__doc__)
    kind, rest = argv[1], argv[2:]
    if kind == "tcp" and len(rest) == 2:
        units, coils = rest
        device = None
    elif kind == "rtu" and len(rest) == 3:
        device, units, coils = rest
    else:
        raise SystemExit(__doc__)
    peer = Peer([int(unit) for unit in units.split(",")], int(coils), journal)
    asyncio.run(serve_tcp(peer) if device is None else serve_rtu(peer, device))


if __name__ == "__main__":
    main(sys.argv)
