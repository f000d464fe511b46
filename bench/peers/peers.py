#!/usr/bin/env python3
"""Quorvel beside the established granular engines, under the same load.

Renders workloads A and B (see workloads.py) offline with SuperCollider's GrainBuf
(scsynth NRT), Csound's partikkel and syncgrain, and quorvel-render, plus a null render
of each program (same source loaded, same length written, no grains). All runs are
interleaved over several rounds under /usr/bin/time; the table gives medians of CPU
time (user + sys), the real-time factor and nanoseconds per grain-sample net of the
program's null render, and Quorvel's speed as a multiple of the fastest peer's.

Run through bench/peers/run, which installs the peers first.
"""

import argparse
import os
import pathlib
import platform
import shutil
import statistics
import subprocess
import sys
import tempfile

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))

import csound_score   # noqa: E402
import osc_score      # noqa: E402
import source         # noqa: E402
from workloads import RATE, STREAMS_PER_CHANNEL, WORKLOADS   # noqa: E402

PEERS = ("GrainBuf", "partikkel", "syncgrain")
PROGRAMS = PEERS + ("Quorvel",)


def quorvel_command(render, src, out, workload, seconds, null):
    cmd = [str(render), "--sample", str(src), "--out", str(out), "--length", str(seconds), "--quiet"]
    for p in workload.quorvel_params:
        cmd += ["--param", p]
    if not null:
        cmd += ["--note", f"0:60:100:{seconds}"] * STREAMS_PER_CHANNEL
    return cmd


class Jobs:
    """Writes every score once and knows the command of each (program, workload, null)."""

    def __init__(self, work, render, seconds):
        self.work = work
        self.render = render
        self.seconds = seconds
        self.src = work / "source.wav"
        self.frames = source.write_source(self.src)
        self.out = work / "out.wav"

    def command(self, program, workload, null):
        w = WORKLOADS[workload]
        tag = f"{program}-{workload}{'-null' if null else ''}"
        if program == "Quorvel":
            return quorvel_command(self.render, self.src, self.out, w, self.seconds, null)
        if program == "GrainBuf":
            score = self.work / f"{tag}.osc"
            if not score.exists():
                score.write_bytes(osc_score.grainbuf_score(self.src, self.frames, w, self.seconds, RATE,
                                                           STREAMS_PER_CHANNEL, null))
            return ["scsynth", "-N", str(score), "_", str(self.out), str(RATE), "WAV", "float", "-o", "2"]
        csd = self.work / f"{tag}.csd"
        if not csd.exists():
            csd.write_text(csound_score.workload_csd(program, self.src, w, self.seconds, RATE,
                                                     STREAMS_PER_CHANNEL, null))
        return csound_score.csound_command(csd, self.out)


def timed(cmd, work):
    """CPU seconds (user + sys) and peak resident MB of one run."""
    times = work / "time.txt"
    env = dict(os.environ, HOME=str(work))   # scsynth looks for a synthdef folder in HOME
    result = subprocess.run(["/usr/bin/time", "-f", "%U %S %M", "-o", str(times)] + cmd,
                            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, env=env, cwd=work)
    if result.returncode != 0:
        sys.exit(f"bench/peers: '{' '.join(cmd)}' failed ({result.returncode}):\n"
                 + result.stderr.decode(errors="replace")[-2000:])
    user, system, peak_kb = times.read_text().split()[-3:]
    return float(user) + float(system), int(peak_kb) / 1024.0


def machine():
    cpu = "unknown CPU"
    try:
        for line in open("/proc/cpuinfo"):
            if line.startswith("model name"):
                cpu = line.split(":", 1)[1].strip()
                break
    except OSError:
        pass
    return f"{cpu}, {os.cpu_count()} threads, {platform.system()} {platform.release()}"


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--render", default=os.environ.get("QUORVEL_RENDER", "build/release/bin/quorvel-render"),
                    help="the quorvel-render to measure (default: build/release/bin/quorvel-render)")
    ap.add_argument("--seconds", type=float, default=60.0, help="length of every render (default 60)")
    ap.add_argument("--rounds", type=int, default=3, help="interleaved rounds (default 3)")
    ap.add_argument("--workloads", default="AB", help="which workloads, e.g. A (default AB)")
    ap.add_argument("--programs", default=",".join(PROGRAMS),
                    help="which programs, comma-separated (default: all; the table needs a peer and Quorvel)")
    ap.add_argument("--keep", metavar="DIR", help="write scores and the source into DIR and keep them")
    args = ap.parse_args()

    render = pathlib.Path(args.render).resolve()
    if not os.access(render, os.X_OK):
        sys.exit(f"bench/peers: no quorvel-render at '{render}'; build it (bash scripts/build) or pass --render")
    for tool in ("scsynth", "csound"):
        if shutil.which(tool) is None:
            sys.exit(f"bench/peers: '{tool}' is missing; bench/peers/run installs it")

    work = pathlib.Path(args.keep).resolve() if args.keep else pathlib.Path(tempfile.mkdtemp(prefix="quorvel-peers-"))
    work.mkdir(parents=True, exist_ok=True)
    try:
        jobs = Jobs(work, render, args.seconds)
        programs = [p for p in PROGRAMS if p in args.programs.split(",")]
        keys = [(p, w, null) for w in args.workloads for p in programs for null in (False, True)]
        cpu = {k: [] for k in keys}
        peak = {k: [] for k in keys}
        for r in range(args.rounds):
            # Rotate the order every round, so no program always runs after the same one.
            shift = r * 3 % len(keys)
            for k in keys[shift:] + keys[:shift]:
                c, m = timed(jobs.command(*k), work)
                cpu[k].append(c)
                peak[k].append(m)
                print(f"round {r + 1}/{args.rounds}  {k[0]:9} {k[1]}{' null' if k[2] else '     '}  {c:7.2f} s",
                      file=sys.stderr)
        report(args, programs, cpu, peak)
    finally:
        if not args.keep:
            shutil.rmtree(work, ignore_errors=True)


def report(args, programs, cpu, peak):
    print(f"\nMachine: {machine()}")
    print(f"{args.seconds:g} s of stereo at {RATE} Hz, {STREAMS_PER_CHANNEL} grain streams per channel, "
          f"medians of {args.rounds} interleaved rounds; CPU = user + sys.\n")
    print("| workload | program | CPU s | null CPU s | real-time factor | ns per grain-sample (net) "
          "| Quorvel's speed-up | peak MB |")
    print("|---|---|---|---|---|---|---|---|")
    summary = []
    for w in args.workloads:
        grain_samples = WORKLOADS[w].grain_samples(args.seconds)
        ns = {}
        rows = []
        for p in programs:
            gross = statistics.median(cpu[(p, w, False)])
            null = statistics.median(cpu[(p, w, True)])
            ns[p] = max(gross - null, 1e-9) * 1e9 / grain_samples
            rows.append((p, gross, null, args.seconds / gross, statistics.median(peak[(p, w, False)])))
        peers = [p for p in PEERS if p in programs]
        if not peers or "Quorvel" not in programs:
            for p, gross, null, rt, mb in rows:
                print(f"| {w} | {p} | {gross:.2f} | {null:.2f} | {rt:.1f}x | {ns[p]:.2f} | | {mb:.0f} |")
            continue
        fastest = min(peers, key=lambda p: ns[p])
        for p, gross, null, rt, mb in rows:
            speedup = ns[p] / ns["Quorvel"]
            note = " (fastest peer)" if p == fastest else ""
            print(f"| {w} | {p}{note} | {gross:.2f} | {null:.2f} | {rt:.1f}x | {ns[p]:.2f} | {speedup:.2f}x | {mb:.0f} |")
        summary.append(f"{w}: Quorvel {ns[fastest] / ns['Quorvel']:.2f}x the speed of {fastest}, the fastest peer")
    print("\nQuorvel's speed-up is the program's ns per grain-sample over Quorvel's (above 1: Quorvel is faster).")
    print("\n".join(summary))


if __name__ == "__main__":
    main()
