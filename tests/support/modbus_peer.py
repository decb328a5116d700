"""A Modbus server for the tests, on Debian's pymodbus.

    modbus_peer.py [--log FILE] tcp UNITS COILS [REGISTERS]         listens on a free port of 127.0.0.1
    modbus_peer.py [--log FILE] rtu DEVICE UNITS COILS [REGISTERS]  serves RTU frames on DEVICE (a pty)
    modbus_peer.py [--log FILE] rtutcp UNITS COILS [REGISTERS]      serves RTU frames, CRC and all, on a
                                                                    free port of 127.0.0.1, as a serial
                                                                    device server's raw port does

UNITS is a comma list of unit ids; each unit has COILS coils and REGISTERS
holding registers (as many as coils when not given), each from address 0
(zero-based, as on the wire). A request to any other unit gets no answer,
as on a real line. Once serving, the server prints "ready WHERE" and then
takes one command a line on stdin, answering one line on stdout ("ok ..."
or "error ..."):

    coils UNIT FIRST COUNT    the store's coils as 0/1 characters
    set UNIT FIRST BITS       stores the 0/1 characters BITS from FIRST
    regs UNIT FIRST COUNT     the store's holding registers, "ok" and then
                              each as four lowercase hex digits, spaces between
    setregs UNIT FIRST HEX... stores the hex words from register FIRST
    seen                      the number of requests received, for any unit
    requests                  the requests received since start or clear, for
                              any unit, answered or not, oldest first: "ok" and
                              then UNIT,FUNCTION,ADDRESS,VALUE for each, where
                              VALUE is the quantity, or for function 5 the
                              coil's word (65280 for on, 0 for off) and for 6
                              the register's value; the last 65536 are kept
    clear                     forgets the requests received so far
    behave MODE [MS]          how requests are treated from now on:
        normal                answers at once
        silent                answers nothing
        exception             refuses with a server-device failure (4), stores nothing
        late                  handles each request MS ms after it came
        forgetful             answers writes with their normal echo, stores nothing
        wrong_echo_address    applies writes, echoes an address one higher
        wrong_echo_value      applies writes, echoes the other coil word (5),
                              the value xor 1 (6) or a quantity one higher (15, 16)
        bad_crc               handles requests, answers RTU frames with the
                              CRC's last byte inverted
        other_unit            handles requests, answers as the next unit
                              (247 as 1), with a good CRC
    refuse UNIT               that unit alone refuses every request from now
                              on as exception does, whatever the behaviour
    refuse_after K [CODE]     of the requests it answers from now on, for any
                              unit, the first K are treated as the behaviour
                              says and every later one is refused with
                              exception CODE (2, illegal data address, when
                              not given), whatever the behaviour

Reads are answered from the store in every behaviour that answers. It ends
at the end of stdin, so it never outlives its test.

With --log, each write a Modbus request applied to a store appends one line
to FILE: "TIME write UNIT FUNCTION ADDRESS COUNT VALUES", TIME in seconds of
CLOCK_MONOTONIC (the clock of C++'s steady_clock), VALUES as 0/1 characters
for coils (functions 5 and 15) and, for registers, as four lowercase hex
digits a word, joined by commas. Commands write no line, nor does a
forgetful write. pymodbus drops a frame with a bad CRC unseen, so none is
logged.
"""

import asyncio
import collections
import sys
import time

from pymodbus.bit_write_message import WriteMultipleCoilsResponse, WriteSingleCoilResponse
from pymodbus.datastore import ModbusSequentialDataBlock, ModbusSlaveContext
from pymodbus.framer.rtu_framer import ModbusRtuFramer
from pymodbus.pdu import ModbusExceptions
from pymodbus.register_write_message import WriteMultipleRegistersResponse, WriteSingleRegisterResponse
from pymodbus.server.async_io import (
    ModbusConnectedRequestHandler,
    ModbusSerialServer,
    ModbusSingleRequestHandler,
    ModbusTcpServer,
)

# pymodbus's store is keyed by the read function's code.
COILS = 1
REGISTERS = 3
COIL_ON = 0xFF00
KEPT_REQUESTS = 65536

# The write functions and the response each echoes its request with.
ECHOES = {
    5: WriteSingleCoilResponse,
    6: WriteSingleRegisterResponse,
    15: WriteMultipleCoilsResponse,
    16: WriteMultipleRegistersResponse,
}
ECHO_FAULTS = ("forgetful", "wrong_echo_address", "wrong_echo_value")
# Answers that garble the frame pymodbus built, reads and writes alike.
FRAME_FAULTS = ("bad_crc", "other_unit")
MODES = ("normal", "silent", "exception", "late") + ECHO_FAULTS + FRAME_FAULTS


def quantity(request):
    """The word a write's echo repeats after the address: the coil word for
    function 5, the value for 6, else the number of values."""
    if request.function_code == 5:
        return COIL_ON if request.value else 0
    if request.function_code == 6:
        return request.value
    if request.function_code == 15:
        return len(request.values)
    return getattr(request, "count", 0)


def echo(request, mode="normal"):
    """The answer to a write that went through, as mode garbles it."""
    function, address, word = request.function_code, request.address, quantity(request)
    if mode == "wrong_echo_address":
        address = (address + 1) & 0xFFFF
    elif mode == "wrong_echo_value":
        word = word ^ COIL_ON if function == 5 else word ^ 1 if function == 6 else word + 1
    return ECHOES[function](address, word == COIL_ON if function == 5 else word)


class Store(ModbusSlaveContext):
    """One unit's store, which logs the writes that requests apply."""

    def __init__(self, unit, coils, registers, journal):
        super().__init__(
            co=ModbusSequentialDataBlock(0, [False] * coils),
            hr=ModbusSequentialDataBlock(0, [0] * registers),
            zero_mode=True,
        )
        self.unit = unit
        self.journal = journal

    def setValues(self, fc_as_hex, address, values):
        super().setValues(fc_as_hex, address, values)
        # The commands store under the read functions' codes.
        if self.journal is not None and fc_as_hex not in (COILS, REGISTERS):
            if self.decode(fc_as_hex) == "c":
                text = "".join("1" if bit else "0" for bit in values)
            else:
                text = ",".join(f"{word:04x}" for word in values)
            self.journal.write(f"{time.monotonic():.6f} write {self.unit} {fc_as_hex} {address} {len(values)} {text}\n")

    def span(self, fc_as_hex, first, count):
        """Refuses a command's range that leaves the store, which pymodbus
        would otherwise grow or cut short."""
        if count < 0 or not self.validate(fc_as_hex, first, count):
            raise ValueError(f"{first}+{count} outside the store")


class Forgetting:
    """A unit's store as a forgetful module has it: requests are checked
    and read against it, and their writes kept nowhere."""

    def __init__(self, store):
        self.store = store

    def validate(self, *args):
        return self.store.validate(*args)

    def getValues(self, *args):
        return self.store.getValues(*args)

    def setValues(self, *args):
        pass


class Peer:
    """What every connection shares: the units' stores and the behaviour."""

    def __init__(self, units, coils, registers, journal=None):
        self.stores = {unit: Store(unit, coils, registers, journal) for unit in units}
        self.seen = 0
        self.received = collections.deque(maxlen=KEPT_REQUESTS)
        self.mode = "normal"
        self.delay = 0.0
        self.refusing = set()
        self.allowance = None  # requests left before refuse_after refuses
        self.allowance_code = ModbusExceptions.IllegalAddress

    def receive(self, request):
        self.seen += 1
        address = getattr(request, "address", 0)
        self.received.append((request.unit_id, request.function_code, address, quantity(request)))

    def refusal(self, unit):
        """The exception code an answered request is refused with, if any."""
        if self.allowance is not None:
            if self.allowance == 0:
                return self.allowance_code
            self.allowance -= 1
        if self.mode == "exception" or unit in self.refusing:
            return ModbusExceptions.SlaveFailure
        return None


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
            peer.receive(request)
            if request.unit_id not in peer.stores or peer.mode == "silent":
                return
            code = peer.refusal(request.unit_id)
            if code is not None:
                self.reply(request, request.doException(code), addr)
            elif peer.mode == "late":
                asyncio.get_running_loop().call_later(
                    peer.delay, super().execute, request, *addr
                )
            elif peer.mode in ECHO_FAULTS and request.function_code in ECHOES:
                store = peer.stores[request.unit_id]
                # pymodbus's own checks decide whether the write goes through.
                response = request.execute(Forgetting(store) if peer.mode == "forgetful" else store)
                self.reply(request, response if response.isError() else echo(request, peer.mode), addr)
            else:
                super().execute(request, *addr)

        def send(self, message, *addr, **kwargs):
            mode = self.server.context.peer.mode
            if mode not in FRAME_FAULTS or kwargs.get("skip_encoding") or not message.should_respond:
                return super().send(message, *addr, **kwargs)
            if mode == "other_unit":
                message.unit_id = message.unit_id % 247 + 1
            packet = bytearray(self.framer.buildPacket(message))
            if mode == "bad_crc":
                packet[-1] ^= 0xFF
            return super().send(bytes(packet), *addr, skip_encoding=True)

        def reply(self, request, response, addr):
            response.transaction_id = request.transaction_id
            response.unit_id = request.unit_id
            self.send(response, *addr)

    return Handler


def answer(peer, words):
    command, arguments = words[0], words[1:]
    if command == "coils" and len(arguments) == 3:
        unit, first, count = (int(word) for word in arguments)
        peer.stores[unit].span(COILS, first, count)
        bits = peer.stores[unit].getValues(COILS, first, count)
        return "ok " + "".join("1" if bit else "0" for bit in bits)
    if command == "set" and len(arguments) == 3:
        unit, first, bits = int(arguments[0]), int(arguments[1]), arguments[2]
        peer.stores[unit].span(COILS, first, len(bits))
        peer.stores[unit].setValues(COILS, first, [bit == "1" for bit in bits])
        return "ok"
    if command == "regs" and len(arguments) == 3:
        unit, first, count = (int(word) for word in arguments)
        peer.stores[unit].span(REGISTERS, first, count)
        return " ".join(["ok"] + [f"{word:04x}" for word in peer.stores[unit].getValues(REGISTERS, first, count)])
    if command == "setregs" and len(arguments) >= 2:
        unit, first = int(arguments[0]), int(arguments[1])
        values = [int(word, 16) for word in arguments[2:]]
        if any(not 0 <= value <= 0xFFFF for value in values):
            raise ValueError("a register holds 16 bits")
        peer.stores[unit].span(REGISTERS, first, len(values))
        peer.stores[unit].setValues(REGISTERS, first, values)
        return "ok"
    if command == "seen" and not arguments:
        return f"ok {peer.seen}"
    if command == "requests" and not arguments:
        return " ".join(["ok"] + [",".join(str(field) for field in request) for request in peer.received])
    if command == "clear" and not arguments:
        peer.received.clear()
        return "ok"
    if command == "behave" and arguments[:1] and arguments[0] in MODES:
        peer.mode = arguments[0]
        peer.delay = int(arguments[1]) / 1000 if len(arguments) > 1 else 0.0
        return "ok"
    if command == "refuse" and len(arguments) == 1 and arguments[0].isdigit() and int(arguments[0]) in peer.stores:
        peer.refusing.add(int(arguments[0]))
        return "ok"
    if command == "refuse_after" and 1 <= len(arguments) <= 2:
        allowance = int(arguments[0])
        code = int(arguments[1]) if len(arguments) == 2 else ModbusExceptions.IllegalAddress
        if allowance < 0 or not 1 <= code <= 255:
            raise ValueError("K is a count, CODE an exception code")
        peer.allowance, peer.allowance_code = allowance, code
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


async def serve_tcp(peer, framer=None):
    server = ModbusTcpServer(
        Context(peer),
        framer=framer,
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
    if kind in ("tcp", "rtutcp") and len(rest) in (2, 3):
        device = None
    elif kind == "rtu" and len(rest) in (3, 4):
        device, rest = rest[0], rest[1:]
    else:
        raise SystemExit(__doc__)
    units, coils = rest[0], int(rest[1])
    registers = int(rest[2]) if len(rest) > 2 else coils
    peer = Peer([int(unit) for unit in units.split(",")], coils, registers, journal)
    if kind == "rtu":
        asyncio.run(serve_rtu(peer, device))
    else:
        asyncio.run(serve_tcp(peer, ModbusRtuFramer if kind == "rtutcp" else None))


if __name__ == "__main__":
    main(sys.argv)
