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
class Module:
    slot: int
    kind: str  # do or mf
    channels: int
    unit: int
    coil: int


# One module per presser, so that every write on the server belongs to one
# press. Neighbours share a unit and meet at a coil, and the odd channel
# count leaves padding bits in the last byte.
MODULES = (
    Module(1, "do", 16, 1, 0),
    Module(2, "do", 32, 1, 16),
    Module(4, "mf", 8, 2, 100),
    Module(3, "do", 5, 2, 0),
)


def layout_text(bus_line, count):
    lines = [bus_line]
    for module in MODULES[:count]:
        lines.append(f"{module.slot} {module.kind} {module.channels} @soak unit={module.unit} coil={module.coil}")
    return "\n".join(lines) + "\n"


def crc16(data):
    crc = 0xFFFF
    for byte in data:
        crc ^= byte
        for _ in range(8):
            crc = (crc >> 1) ^ 0xA001 if crc & 1 else crc >> 1
    return crc


def crc_good(frame):
    return len(frame) >= 4 and crc16(frame[:-2]) == frame[-2] | frame[-1] << 8


def describe_pdu(pdu):
    """A Modbus PDU in words: "fc15 coil 16 count 32"."""
    if len(pdu) >= 5 and pdu[0] in (1, 15):
        return f"fc{pdu[0]} coil {pdu[1] << 8 | pdu[2]} count {pdu[3] << 8 | pdu[4]}"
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


def describe_frame(data, transport):
    unit, pdu = frame_unit_pdu(data, transport)
    if unit is None:
        return f"{len(data)} bytes"
    return f"unit {unit} {describe_pdu(pdu)}"


def module_of(data, transport):
    """The module a request or reply frame names, None for any other."""
    unit, pdu = frame_unit_pdu(data, transport)
    if len(pdu) < 5 or pdu[0] & 0x7F not in (1, 15):
        return None
    coil = pdu[1] << 8 | pdu[2]
    return next((m for m in MODULES if m.unit == unit and m.coil == coil), None)


def written_bits(data, transport):
    """The coils a Write Multiple Coils request frame sets, as 0/1
    characters from its first coil, or None for another frame."""
    unit, pdu = frame_unit_pdu(data, transport)
    if len(pdu) < 6 or pdu[0] != 15:
        return None
    count = pdu[3] << 8 | pdu[4]
    return "".join("1" if pdu[6 + i // 8] >> i % 8 & 1 else "0" for i in range(count) if 6 + i // 8 < len(pdu))
