"""Csound workloads: one .csd per opcode (partikkel or syncgrain) and workload.

Both channels of the source are loaded into tables 1 and 2 (GEN01, deferred size, so
no power-of-two padding, and not normalised), the grain window is a 16384-point Hann
(GEN20, type 2), and every stream is one instance of the opcode's instrument reading
one table into one output channel. partikkel mixes its four source waveforms by a gain
table; without one it reads all four for every grain, so table 6 gives waveform 1 gain
1 and the others 0. The null render loads the same tables and writes silence for the same
length.
"""

ORCHESTRA_HEAD = """\
sr = {rate}
ksmps = 64
nchnls = 2
0dbfs = 1

giLeft ftgen 1, 0, 0, -1, "{source}", 0, 0, 1
giRight ftgen 2, 0, 0, -1, "{source}", 0, 0, 2
giHann ftgen 3, 0, 16384, 20, 2, 1
giCosine ftgen 4, 0, 8193, 9, 1, 1, 90
giDistribution ftgen 5, 0, 16, 16, 1, 16, -10, 0
giWaveMix ftgen 6, 0, 8, -2, 0, 0, 1, 0, 0, 0, 0
"""

# p4 source table, p5 output channel, p6 grains per second, p7 grain seconds,
# p8 source frames the read position advances per grain.
SYNCGRAIN = """\
instr 1
  iOverlaps = ceil(p7 * p6) + 2
  ; the pointer rate counts in grain lengths per grain
  a1 syncgrain 1, p6, 1, p7, p8 / (p7 * sr), p4, giHann, iOverlaps
  outch p5, a1
endin
"""

PARTIKKEL = """\
instr 1
  iTable = p4
  iGrainRate = p6
  iGrainMs = p7 * 1000
  iOverlaps = ceil(p7 * p6) + 2
  ; the start of every grain walks the table at the workload's speed
  aPosition phasor (p8 * p6) / ftlen(iTable)
  kOriginalPitch = sr / ftlen(iTable)
  a1 partikkel a(iGrainRate), 0, giDistribution, a(0), 1, giHann, -1, -1, 0, 0.5, \\
      iGrainMs, 1, -1, kOriginalPitch, 0, -1, -1, a(0), -1, -1, giCosine, iGrainRate, 1, 1, \\
      -1, 0, iTable, iTable, iTable, iTable, giWaveMix, aPosition, a(0), a(0), a(0), 1, 1, 1, 1, \\
      iOverlaps
  outch p5, a1
endin
"""

NULL = """\
instr 1
  outch 1, a(0), 2, a(0)
endin
"""

OPCODES = {"partikkel": PARTIKKEL, "syncgrain": SYNCGRAIN}


def workload_csd(opcode, source, workload, seconds, rate, streams_per_channel, null=False):
    instrument = NULL if null else OPCODES[opcode]
    notes = []
    if null:
        notes.append(f"i1 0 {seconds}")
    else:
        for table, channel in ((1, 1), (2, 2)):
            for _ in range(streams_per_channel):
                notes.append(f"i1 0 {seconds} {table} {channel} {rate / workload.interval!r} "
                             f"{workload.grain_frames / rate!r} {workload.advance}")
    return ("<CsoundSynthesizer>\n<CsInstruments>\n"
            + ORCHESTRA_HEAD.format(rate=rate, source=source) + "\n" + instrument
            + "</CsInstruments>\n<CsScore>\n" + "\n".join(notes) + "\ne\n</CsScore>\n</CsoundSynthesizer>\n")


def csound_command(csd, out):
    return ["csound", "-d", "-m0", "--nodisplays", "-W", "-f", "-o", str(out), str(csd)]
