#!/usr/bin/env bash
# jalv_plays.sh PROBE JALV BUNDLE WORK_DIR [SANITIZER_RUNTIME]: copies the bundle
# into WORK_DIR, as a user installs it, and runs the probe on that copy against a dummy
# JACK server of its own, named uniquely so that it never meets a user's server. jalv
# is not built with our sanitizers: when the plug-in is, the sanitizer's runtime is
# preloaded into jalv.
set -euo pipefail
probe=$1 jalv=$2 bundle=$3 work=$4 runtime=${5:-}

export JACK_DEFAULT_SERVER="quorvel-lv2-test-$$-$RANDOM"
export JACK_NO_AUDIO_RESERVATION=1
rm -rf "$work" && mkdir -p "$work/lv2"
cp -r "$bundle" "$work/lv2/"
lv2_path="$work/lv2:/usr/lib/lv2"
jackd --no-realtime -n "$JACK_DEFAULT_SERVER" -d dummy -r 48000 -p 256 >"$work/jackd.log" 2>&1 &
jackd_pid=$!
trap 'kill $jackd_pid 2>/dev/null; wait $jackd_pid 2>/dev/null || true' EXIT

if [ -n "$runtime" ]; then
  # jalv's own allocations and JACK's are not ours to check.
  export LD_PRELOAD=$runtime
  export ASAN_OPTIONS=detect_leaks=0:${ASAN_OPTIONS:-}
  export TSAN_OPTIONS="suppressions=$(dirname "$0")/jack.tsan.supp ${TSAN_OPTIONS:-}"
fi
"$probe" "$jalv" "$lv2_path" "$work"
