"""What the relay does with one request, per fault kind: a plan drawn from
the relay's seeded random source, and its schedule of sends."""

from dataclasses import dataclass, field

from soak_common import FAULTS, REPLY_WINDOW


@dataclass
class Plan:
    kind: str
    request: bytes  # what goes to the server
    forward: bool = True
    ours: bool = False  # the relay changed the request
    echo: bool = False  # the request's bytes go back to the line at once
    hold: float = 0.0  # no reply before this long after the request
    noise: bytes = b""  # before the reply
    # Each step: pause after the step before (the first, after the reply
    # is there), what of the reply to send, and what to call it; a frame of
    # its own each, unless in_pieces: then pieces of one frame.
    steps: list = field(default_factory=list)
    in_pieces: bool = False
    then: str = ""  # reset or hang
    note: str = ""  # names the request in the relay's log


def whole(reply):
    return reply


def pieces(reply, cuts, pauses):
    """Steps sending reply in pieces, cut at the fractions cuts."""
    ends = sorted({max(1, min(len(reply) - 1, round(cut * len(reply)))) for cut in cuts}) + [len(reply)]
    steps, start = [], 0
    for end, pause in zip(ends, [0.0] + pauses):
        steps.append((pause, lambda r, a=start, b=end: r[a:b], f"piece-{start}:{end}"))
        start = end
    return steps


def framing_positions(request):
    # The function code and the byte count decide the frame's length: a
    # changed one would make the server wait for bytes of the next frame.
    return {1, 6} if len(request) > 6 and request[1] in (15, 16) else {1}


def flip(data, fraction, mask, skip=()):
    """data with the byte at fraction of the bytes not in skip xored with
    mask, so that a change drawn before the data is there fits any length."""
    places = [i for i in range(len(data)) if i not in skip]
    changed = bytearray(data)
    changed[places[int(fraction * len(places))]] ^= mask
    return bytes(changed)


def plan_pass(plan, rng, timeout):
    plan.steps = [(0.0, whole, "reply")]


def plan_delay(plan, rng, timeout):
    plan.hold = rng.uniform(0.5, REPLY_WINDOW - 0.1) * timeout
    plan.steps = [(0.0, whole, "delayed-reply")]


def plan_drop_request(plan, rng, timeout):
    plan.forward = False


def plan_drop_reply(plan, rng, timeout):
    pass


def plan_twice(plan, rng, timeout):
    plan.steps = [(0.0, whole, "reply"), (rng.uniform(0.005, REPLY_WINDOW - 0.1) * timeout, whole, "reply-again")]


def plan_split(plan, rng, timeout):
    count = rng.randint(2, 3)
    cuts = [rng.random() for _ in range(count - 1)]
    pauses = [rng.uniform(0.005, 0.08) for _ in range(count - 1)]
    plan.steps = lambda reply: pieces(reply, cuts, pauses)
    plan.in_pieces = True


def plan_split_pause(pause):
    def plan_split_at(plan, rng, timeout):
        cut = rng.random()
        plan.steps = lambda reply: pieces(reply, [cut], [pause])
        plan.in_pieces = True

    return plan_split_at


def plan_reset(plan, rng, timeout):
    plan.then = "reset"


def plan_hang(plan, rng, timeout):
    plan.forward = False
    plan.then = "hang"


def plan_corrupt_request(plan, rng, timeout):
    plan.request = flip(plan.request, rng.random(), rng.randrange(1, 256), framing_positions(plan.request))
    plan.ours = True


def plan_corrupt_reply(plan, rng, timeout):
    fraction, mask = rng.random(), rng.randrange(1, 256)
    plan.steps = [(0.0, lambda reply: flip(reply, fraction, mask), "corrupt-reply")]


def plan_noise(plan, rng, timeout):
    plan.noise = bytes(rng.randrange(256) for _ in range(rng.randint(1, 4)))
    plan.steps = [(0.0, whole, "reply")]


def plan_echo(plan, rng, timeout):
    plan.echo = True
    plan.steps = [(0.0, whole, "reply")]


PLANNERS = {
    "pass": plan_pass,
    "delay": plan_delay,
    "drop-request": plan_drop_request,
    "drop-reply": plan_drop_reply,
    "twice": plan_twice,
    "split": plan_split,
    "reset": plan_reset,
    "hang": plan_hang,
    "corrupt-request": plan_corrupt_request,
    "corrupt-reply": plan_corrupt_reply,
    "noise": plan_noise,
    "echo": plan_echo,
    "split-short": plan_split_pause(0.010),
    "split-long": plan_split_pause(0.080),
}
assert set(PLANNERS) == {"pass"} | {fault.name for fault in FAULTS}


def draw(rng, rate, kinds, timeout, request, kind=None):
    """The plan for one request: of kind, else a fault from kinds with
    probability rate."""
    if kind is None:
        kind = rng.choice(kinds) if kinds and rng.random() < rate else "pass"
    plan = Plan(kind, request)
    PLANNERS[kind](plan, rng, timeout)
    return plan


def schedule(plan, arrival, ready, reply, timeout, busy):
    """The sends of plan for reply, which came at ready: (time, bytes, what),
    time None for those the reply window after the request has closed on.
    busy holds the first and last send times of the frames going out on
    the line, and gets those of the reply's: a server sends one frame at a
    time, so a frame waits for the end of any whose bytes it would fall
    among, or that would fall among its own."""
    steps = plan.steps(reply) if callable(plan.steps) else plan.steps
    closes = arrival + REPLY_WINDOW * timeout
    at = max(ready, arrival + plan.hold)
    times = []
    for pause, _, _ in steps:
        at += pause
        times.append(at)
    frames = [range(len(steps))] if plan.in_pieces else [[i] for i in range(len(steps))]
    for frame in filter(None, frames):
        first, last = frame[0], frame[-1]
        shift, moved = 0.0, True
        while moved:
            moved = False
            for start, end in busy:
                if times[first] + shift <= end and start <= times[last] + shift:
                    shift, moved = end - times[first] + 1e-6, True
        for i in range(first, len(times)):
            times[i] += shift
        if times[first] <= closes:
            busy.append((times[first], min(times[last], closes)))
    sends = []
    for index, (at, (_, part, what)) in enumerate(zip(times, steps)):
        noise = plan.noise if index == 0 else b""
        sends.append((at if at <= closes else None, noise + part(reply), "noise+" * bool(noise) + what))
    return sends
