"""SuperCollider workloads without sclang: a compiled SynthDef and a binary NRT score.

scsynth renders offline (`scsynth -N`) from a file of OSC bundles, each preceded by its
length as a big-endian int32. The SynthDef travels inside the score as the blob of a
/d_recv message, in the SCgf version 2 format that sclang would write for

    SynthDef(\\qgrain, { |buf, trig, dur, posRate, bus|
        Out.ar(bus, GrainBuf.ar(1, Impulse.ar(trig), dur, buf, 1,
                                Phasor.ar(0, posRate, 0, 1), 2, 0, -1, 512))
    })

that is: a grain of `dur` seconds at every impulse, read with linear interpolation
(interp 2) from a mono buffer at rate 1, windowed by GrainBuf's built-in Hann (envelope
-1), starting where a phasor that walks the buffer at the workload's speed stands.
"""

import struct

# --- OSC ------------------------------------------------------------------------------


def _padded(b):
    return b + b"\0" * (4 - len(b) % 4)


def _osc_string(s):
    return _padded(s.encode())


def osc_message(address, *args):
    tags = ","
    data = b""
    for a in args:
        if isinstance(a, bool):
            raise TypeError("OSC booleans are not used here")
        if isinstance(a, int):
            tags += "i"
            data += struct.pack(">i", a)
        elif isinstance(a, float):
            tags += "f"
            data += struct.pack(">f", a)
        elif isinstance(a, str):
            tags += "s"
            data += _osc_string(a)
        elif isinstance(a, (bytes, bytearray)):
            tags += "b"
            data += struct.pack(">i", len(a)) + bytes(a) + b"\0" * (-len(a) % 4)
        else:
            raise TypeError(f"no OSC type for {type(a).__name__}")
    return _osc_string(address) + _osc_string(tags) + data


def osc_bundle(seconds, messages):
    whole = int(seconds)
    fraction = int(round((seconds - whole) * 2**32))
    body = b"#bundle\0" + struct.pack(">II", whole, fraction)
    for m in messages:
        body += struct.pack(">i", len(m)) + m
    return body


def nrt_score(timed_bundles):
    """[(seconds, [message, ...]), ...] as the bytes of an NRT score file."""
    out = b""
    for seconds, messages in timed_bundles:
        b = osc_bundle(seconds, messages)
        out += struct.pack(">i", len(b)) + b
    return out


# --- SynthDef (SCgf version 2) ----------------------------------------------------------

SCALAR, CONTROL, AUDIO = 0, 1, 2
PARAMS = ("buf", "trig", "dur", "posRate", "bus")


def _pstring(s):
    b = s.encode()
    return struct.pack(">B", len(b)) + b


def grain_synthdef(name="qgrain"):
    constants = [0.0, 1.0, 2.0, -1.0, 512.0]
    const = {v: i for i, v in enumerate(constants)}

    def c(v):
        return (-1, const[v])

    # (class, rate, inputs, output rates, special index); inputs are (ugen, output) with
    # ugen -1 for a constant.
    control, impulse, phasor, grainbuf = 0, 1, 2, 3
    p = {n: (control, i) for i, n in enumerate(PARAMS)}
    ugens = [
        ("Control", CONTROL, [], [CONTROL] * len(PARAMS), 0),
        ("Impulse", AUDIO, [p["trig"], c(0.0)], [AUDIO], 0),
        ("Phasor", AUDIO, [c(0.0), p["posRate"], c(0.0), c(1.0), c(0.0)], [AUDIO], 0),
        ("GrainBuf", AUDIO,
         [(impulse, 0), p["dur"], p["buf"], c(1.0), (phasor, 0), c(2.0), c(0.0), c(-1.0), c(512.0)],
         [AUDIO], 0),
        ("Out", AUDIO, [p["bus"], (grainbuf, 0)], [], 0),
    ]

    d = _pstring(name)
    d += struct.pack(">i", len(constants)) + b"".join(struct.pack(">f", v) for v in constants)
    d += struct.pack(">i", len(PARAMS)) + b"".join(struct.pack(">f", 0.0) for _ in PARAMS)
    d += struct.pack(">i", len(PARAMS)) + b"".join(_pstring(n) + struct.pack(">i", i) for i, n in enumerate(PARAMS))
    d += struct.pack(">i", len(ugens))
    for cls, rate, inputs, outputs, special in ugens:
        d += _pstring(cls) + struct.pack(">biih", rate, len(inputs), len(outputs), special)
        d += b"".join(struct.pack(">ii", u, o) for u, o in inputs)
        d += b"".join(struct.pack(">b", r) for r in outputs)
    d += struct.pack(">h", 0)   # no variants
    return b"SCgf" + struct.pack(">ih", 2, 1) + d


# --- The workload score ---------------------------------------------------------------


def grainbuf_score(source, source_frames, workload, seconds, rate, streams_per_channel, null=False):
    """The score bytes: both channels of `source` in buffers 0 and 1, then (unless
    `null`) `streams_per_channel` grain synths per channel, and the end at `seconds`."""
    setup = [
        osc_message("/d_recv", grain_synthdef()),
        osc_message("/b_allocReadChannel", 0, str(source), 0, -1, 0),
        osc_message("/b_allocReadChannel", 1, str(source), 0, -1, 1),
    ]
    synths = []
    if not null:
        node = 1000
        for channel in (0, 1):
            for _ in range(streams_per_channel):
                synths.append(osc_message(
                    "/s_new", "qgrain", node, 1, 0,
                    "buf", float(channel),
                    "trig", rate / workload.interval,
                    "dur", workload.grain_frames / rate,
                    # Normalised buffer positions per output frame.
                    "posRate", workload.advance / workload.interval / source_frames,
                    "bus", float(channel)))
                node += 1
    return nrt_score([(0.0, setup), (0.0, synths), (seconds, [osc_message("/c_set", 0, 0.0)])])
