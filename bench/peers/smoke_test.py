#!/usr/bin/env python3
"""Quick check that the peer workloads render what they claim (run by ctest).

Renders half a second of workload A with one grain stream per channel through every
peer and checks that the first grain of each channel is the source's first grain
frames under a Hann window, at playback rate 1: so the score writers give the right
buffer, grain length, window, start position and rate. Exits 77 (skipped) when the
peers are not installed; bench/peers/run installs them.
"""

import math
import pathlib
import shutil
import struct
import subprocess
import sys
import tempfile
import wave

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))

import csound_score   # noqa: E402
import osc_score      # noqa: E402
import source         # noqa: E402
from workloads import RATE, WORKLOADS   # noqa: E402

SKIPPED = 77


def read_float_wav(path):
    data = pathlib.Path(path).read_bytes()
    i = 12
    channels = None
    while i + 8 <= len(data):
        chunk, size = data[i:i + 4], struct.unpack("<I", data[i + 4:i + 8])[0]
        body = data[i + 8:i + 8 + size]
        if chunk == b"fmt ":
            channels = struct.unpack("<H", body[2:4])[0]
        elif chunk == b"data":
            values = struct.unpack(f"<{size // 4}f", body)
            return [values[c::channels] for c in range(channels)]
        i += 8 + size + (size & 1)
    raise ValueError(f"{path}: no data chunk")


def read_source(path):
    with wave.open(str(path)) as w:
        raw = w.readframes(w.getnframes())
    values = struct.unpack(f"<{len(raw) // 2}h", raw)
    return [[v / 32768.0 for v in values[c::2]] for c in (0, 1)]


def best_match(out, src, window, max_lag=4):
    """Correlation and level of `out` against src[k + lag]·window[k] at the best lag:
    engines may start their read a frame or two away from the nominal position."""
    best = (-2.0, 0.0, 0)
    part = out[:len(window)]
    oo = math.fsum(o * o for o in part)
    for lag in range(0, max_lag + 1):
        expected = [s * h for s, h in zip(src[lag:], window)]
        oe = math.fsum(o * e for o, e in zip(part, expected))
        ee = math.fsum(e * e for e in expected)
        if oo > 0.0 and ee > 0.0 and oe / math.sqrt(oo * ee) > best[0]:
            best = (oe / math.sqrt(oo * ee), math.sqrt(oo / ee), lag)
    return best


def main():
    missing = [t for t in ("scsynth", "csound") if shutil.which(t) is None]
    if missing:
        print(f"skipped: {', '.join(missing)} not installed (bench/peers/run installs them)")
        return SKIPPED

    w = WORKLOADS["A"]
    seconds = 0.5
    failures = []
    with tempfile.TemporaryDirectory(prefix="quorvel-peers-smoke-") as tmp:
        work = pathlib.Path(tmp)
        src = work / "source.wav"
        frames = source.write_source(src, seconds=1)
        channels = read_source(src)
        # Only the first grain sounds before the second starts.
        span = w.interval - 128
        window = [0.5 * (1.0 - math.cos(2.0 * math.pi * k / w.grain_frames)) for k in range(span)]

        runs = {"GrainBuf": work / "a.osc", "partikkel": work / "p.csd", "syncgrain": work / "s.csd"}
        runs["GrainBuf"].write_bytes(osc_score.grainbuf_score(src, frames, w, seconds, RATE, 1))
        for name in ("partikkel", "syncgrain"):
            runs[name].write_text(csound_score.workload_csd(name, src, w, seconds, RATE, 1))
        for name, score in runs.items():
            out = work / f"{name}.wav"
            if name == "GrainBuf":
                cmd = ["scsynth", "-N", str(score), "_", str(out), str(RATE), "WAV", "float", "-o", "2"]
            else:
                cmd = csound_score.csound_command(score, out)
            result = subprocess.run(cmd, cwd=work, capture_output=True, env={"HOME": str(work), "PATH": "/usr/bin:/bin"})
            if result.returncode != 0 or not out.exists():
                failures.append(f"{name}: render failed ({result.returncode}): {result.stderr.decode()[-500:]}")
                continue
            rendered = read_float_wav(out)
            if len(rendered) != 2 or abs(len(rendered[0]) - seconds * RATE) > 128:
                failures.append(f"{name}: expected 2 channels of {seconds * RATE:.0f} frames, got "
                                f"{len(rendered)} of {len(rendered[0])}")
                continue
            for c in (0, 1):
                corr, level, lag = best_match(rendered[c], channels[c], window)
                print(f"{name} channel {c}: correlation {corr:.5f}, level {level:.3f}, lag {lag}")
                if corr < 0.999 or not 0.9 < level < 1.1:
                    failures.append(f"{name} channel {c}: first grain is not the windowed source "
                                    f"(correlation {corr:.5f}, level {level:.3f})")
    for f in failures:
        print("FAIL", f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
