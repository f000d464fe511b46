"""The two workloads every program renders, in grain terms and as Quorvel settings.

Each workload is stereo at 44.1 kHz with six grain streams per channel: six held notes
on key 60 in Quorvel (every voice runs a left and a right engine), six streams per
channel in each peer. Grain length, grain spacing and the source frames the read
position advances per grain are Quorvel's own values for the settings given, so the
peers do the same work: same grain count, same grain length, the same reads.
"""

from dataclasses import dataclass

RATE = 44100
STREAMS_PER_CHANNEL = 6

# Envelope Type 4/9: the voice maps a parameter v to 0.9·v + 0.1 = 0.5, where the
# envelope's bend is exactly 1 and every grain gets a plain periodic Hann window, the
# window the peers use. (At the construction value 0.5 the engine gets 0.55: a slightly
# flattened Hann.)
PLAIN_HANN = "0.44444445"


@dataclass(frozen=True)
class Workload:
    name: str
    summary: str
    grain_frames: int      # N, frames per grain
    interval: int          # output frames from one grain start to the next
    advance: int           # source frames the read position moves per grain
    quorvel_params: tuple  # "NAME=VALUE" for quorvel-render

    def grains_per_stream(self, frames):
        return -(-frames // self.interval)   # grains start at 0, interval, ... < frames

    def grain_samples(self, seconds):
        """Grain-samples of all twelve streams in `seconds` of output."""
        frames = int(round(seconds * RATE))
        return 2 * STREAMS_PER_CHANNEL * self.grains_per_stream(frames) * self.grain_frames


WORKLOADS = {
    # Construction values. Grain Size 0.8 gives N = floor((0.82² · 290 + 10) · 44.1) =
    # 9040; Density 0.4472 (density 1.197) an advance of trunc(4520 / 1.197) = 3776; Grain
    # Speed 0.4286 a speed of 1.0, so the interval equals the advance.
    "A": Workload("A", "9040-frame grains every 3776 frames (construction values)",
                  9040, 3776, 3776, ("Envelope Type=" + PLAIN_HANN,)),
    # Grain Size, Density and Speed at 1: N = 13230, advance trunc(6615 / 4) = 1653,
    # interval trunc(1653 / 5) = 330; forty grains overlap in every stream.
    "B": Workload("B", "13230-frame grains every 330 frames (size, density, speed 1)",
                  13230, 330, 1653,
                  ("Envelope Type=" + PLAIN_HANN, "Grain Size=1", "Grain Density=1", "Grain Speed=1")),
}
