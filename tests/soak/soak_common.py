"""What the soak's relay, runner and checker share: the fault kinds, the
modules the pressers drive, the Modbus RTU checksum and the log lines."""

from dataclasses import dataclass

# A reply comes at most this many bus timeouts after its request, or never:
# every fault the relay injects keeps to it.
REPLY_WINDOW = 3


@dataclass(frozen=True)
class Fault:
    name: str
    transports: str
    does: str


FAULTS = (
    Fault("delay", "tcp rtu", "holds the reply until 0.5 to 3 timeouts after the request"),
    Fault("drop-request", "tcp rtu", "never forwards the request"),
    Fault("drop-reply", "tcp rtu", "forwards the request, never its reply"),
    Fault("twice", "tcp rtu", "sends the reply, then again before the window closes"),
    Fault("split", "tcp", "sends the reply in two or three pieces, 5 to 80 ms apart"),
    Fault("reset", "tcp", "forwards the request, then resets the connection"),
    Fault("hang", "tcp", "answers nothing on the connection from this request on"),
    Fault("corrupt-request", "rtu", "changes one byte of the request"),
    Fault("corrupt-reply", "rtu", "changes one byte of the reply"),
    Fault("noise", "rtu", "puts 1 to 4 random bytes before the reply"),
    Fault("echo", "rtu", "sends the request's own bytes back before the reply"),
    Fault("split-short", "rtu", "pauses 10 ms inside the reply, under the byte timeout"),
    Fault("split-long", "rtu", "pauses 80 ms inside the reply, over the byte timeout"),
)


def fault_names(transport):
    return [fault.name for fault in FAULTS if transport in fault.transports.split()]


@dataclass(frozen=True)
class Mapping:
    """How a module's outputs are written: with which function, one request
    a channel or register or one for all, read back with which."""

    table: str  # the layout word for the first address: coil or reg
    function: int
    single: bool
    read: int


MAPPINGS = {
    15: Mapping("coil", 15, False, 1),
    5: Mapping("coil", 5, True, 1),
    16: Mapping("reg", 16, False, 3),
    6: Mapping("reg", 6, True, 3),
}
# The function a mapping takes when the layout names none.
DEFAULT_FUNCTIONS = {"coil": 15, "reg": 16}


@dataclass(frozen=True)
class Module:
    slot: int
    kind: str  # do or mf
    channels: int
    unit: int
    address: int  # the first coil or holding register
    function: int = 15  # of its writes: 15 or 5 on coils, 16 or 6 on registers
    verify: bool = False

    @property
    def mapping(self):
        return MAPPINGS[self.function]

    @property
    def name(self):
        """What a run's --modules names it by: fc6v is written by function
        6 and read back."""
        return f"fc{self.function}" + "v" * self.verify

    @property
    def count(self):
        """Its coils, or its registers: 16 channels a register."""
        return (self.channels + 15) // 16 if self.mapping.table == "reg" else self.channels

    @property
    def width(self):
        """The bits it keeps on the server, a register's unused ones too."""
        return 16 * self.count if self.mapping.table == "reg" else self.channels

    def pieces(self):
        """What each of its write requests sets: (function, address, count,
        first bit, bits) in the order they go out."""
        if not self.mapping.single:
            return [(self.function, self.address, self.count, 0, self.width)]
        bits = self.width // self.count
        return [(self.function, self.address + i, 1, i * bits, bits) for i in range(self.count)]

    def reads_back(self, transport):
        """Whether its writes are read back: with verify, and single writes
        on a serial line, where the line's echo would pass for the reply."""
        return self.verify or (self.mapping.single and transport == "rtu")

    def requests(self, transport):
        """Requests of a write that gets through: the read-back is one."""
        return len(self.pieces()) + self.reads_back(transport)

    def wanted(self, value):
        """What it keeps once value is written: 0/1 characters from channel
        0, bits past the channels 0."""
        return "".join("1" if value >> i & 1 and i < self.channels else "0" for i in range(self.width))

    def layout_line(self):
        words = [f"{self.slot} {self.kind} {self.channels} @soak unit={self.unit} {self.mapping.table}={self.address}"]
        if DEFAULT_FUNCTIONS[self.mapping.table] != self.function:
            words.append(f"fc={self.function}")
        if self.verify:
            words.append("verify")
        return " ".join(words)


# One module per presser, so that every write on the server belongs to one
# press; each mapping with and without a read-back. Unit 1 has the first
# four, unit 2 the others, one of each mapping on either. Neighbours meet at
# a coil or a register, an odd channel count leaves padding bits in a coil
# byte or a register, a module of 17 channels or more takes two registers,
# and unit 1 has coils and registers from 0.
MODULES = (
    Module(1, "do", 16, 1, 0),
    Module(2, "do", 5, 1, 16, 5, verify=True),
    Module(3, "do", 11, 1, 0, 16, verify=True),
    Module(4, "mf", 21, 1, 1, 6),
    Module(5, "do", 32, 2, 0, 15, verify=True),
    Module(6, "do", 3, 2, 32, 5),
    Module(7, "do", 25, 2, 0, 16),
    Module(8, "mf", 8, 2, 2, 6, verify=True),
)


def modules_named(names):
    """The modules of a comma list of names, in its order: Module.name,
    unitU for the modules of unit U, all for every module."""
    groups = {m.name: [m] for m in MODULES}
    groups.update({f"unit{m.unit}": [n for n in MODULES if n.unit == m.unit] for m in MODULES})
    groups["all"] = list(MODULES)
    unknown = [n for n in names.split(",") if n not in groups]
    if unknown:
        raise ValueError(f"no module {', '.join(unknown)}: {', '.join(groups)}")
    return [m for n in names.split(",") for m in groups[n]]


def layout_text(bus_line, modules):
    return "\n".join([bus_line] + [m.layout_line() for m in modules]) + "\n"


def crc16(data):
    crc = 0xFFFF
    for byte in data:
        crc ^= byte
        for _ in range(8):
            crc = (crc >> 1) ^ 0xA001 if crc & 1 else crc >> 1
    return crc


def crc_good(frame):
    return len(frame) >= 4 and crc16(frame[:-2]) == frame[-2] | frame[-1] << 8


TABLES = {1: "coil", 5: "coil", 15: "coil", 3: "register", 6: "register", 16: "register"}


def describe_pdu(pdu, reply=False):
    """A Modbus PDU in words: "fc15 coil 16 count 32", "fc6 register 2
    value 0x00a5", "fc3 reply of 4 bytes", "fc129 exception 4"."""
    if len(pdu) >= 2 and pdu[0] & 0x80:
        return f"fc{pdu[0]} exception {pdu[1]}"
    if len(pdu) >= 2 and reply and pdu[0] in (1, 3):
        return f"fc{pdu[0]} reply of {pdu[1]} bytes"
    if len(pdu) >= 5 and pdu[0] in TABLES:
        last = {5: "value", 6: "value"}.get(pdu[0], "count")
        word = pdu[3] << 8 | pdu[4]
        return f"fc{pdu[0]} {TABLES[pdu[0]]} {pdu[1] << 8 | pdu[2]} {last} " + (f"0x{word:04x}" if last == "value" else str(word))
    if len(pdu) >= 1:
        return f"fc{pdu[0]}"
    return "empty"


# The relay's log: one event a line, "TIME EVENT WORD HEX [NOTE]", TIME in
# seconds of CLOCK_MONOTONIC. EVENT is request (WORD the fault drawn, or
# pass), server (a frame sent to the server; WORD ok or bad CRC, ours when
# the relay corrupted it), module (a reply from the server) or line (bytes
# sent to the library; WORD says what they are).
@dataclass
class Event:
    time: float
    event: str
    word: str
    data: bytes
    note: str


def event_line(time, event, word, data, note=""):
    return f"{time:.6f} {event} {word} {data.hex() or '-'} {note}".rstrip() + "\n"


def read_events(path):
    events = []
    with open(path) as log:
        for line in log:
            parts = line.split(maxsplit=4)
            if len(parts) < 4:
                continue
            data = b"" if parts[3] == "-" else bytes.fromhex(parts[3])
            events.append(Event(float(parts[0]), parts[1], parts[2], data, parts[4].strip() if len(parts) > 4 else ""))
    return events


def frame_unit_pdu(data, transport):
    """The unit and PDU of a whole TCP (MBAP) or RTU frame."""
    if transport == "tcp":
        return (data[6], data[7:]) if len(data) > 7 else (None, b"")
    return (data[0], data[1:-2]) if len(data) > 3 else (None, b"")


def describe_frame(data, transport, reply=False):
    unit, pdu = frame_unit_pdu(data, transport)
    if unit is None:
        return f"{len(data)} bytes"
    return f"unit {unit} {describe_pdu(pdu, reply)}"


def module_of(data, transport, reply=False):
    """The module whose write or read a request frame is, or a reply frame
    answers; None for any other, and for a read's reply, which names no
    address."""
    unit, pdu = frame_unit_pdu(data, transport)
    if len(pdu) < 5 or (reply and pdu[0] in (1, 3)):
        return None
    address = pdu[1] << 8 | pdu[2]
    for m in MODULES:
        if m.unit == unit and pdu[0] in (m.function, m.mapping.read) and m.address <= address < m.address + m.count:
            return m
    return None


def bits_of_words(words):
    """0/1 characters of 16-bit words, each from its least significant bit."""
    return "".join("1" if word >> i & 1 else "0" for word in words for i in range(16))


def written_bits(module, data, transport):
    """What a write request frame of module sets: (its first bit in
    Module.wanted, 0/1 characters), or (0, "") for a read."""
    unit, pdu = frame_unit_pdu(data, transport)
    offset = (pdu[1] << 8 | pdu[2]) - module.address
    if pdu[0] == 15:
        count = pdu[3] << 8 | pdu[4]
        return 0, "".join("1" if pdu[6 + i // 8] >> i % 8 & 1 else "0" for i in range(count) if 6 + i // 8 < len(pdu))
    if pdu[0] == 5:
        return offset, "1" if pdu[3] == 0xFF else "0"
    if pdu[0] == 16:
        return 16 * offset, bits_of_words(pdu[i] << 8 | pdu[i + 1] for i in range(6, len(pdu) - 1, 2))
    if pdu[0] == 6:
        return 16 * offset, bits_of_words([pdu[3] << 8 | pdu[4]])
    return 0, ""
