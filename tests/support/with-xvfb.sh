#!/usr/bin/env bash
# with-xvfb.sh COMMAND [ARG...]: runs COMMAND under a virtual X server of its own and
# exits with its status. Xvfb picks a free display itself (-displayfd) and holds it
# from the moment it names it, so any number of these may start at once, from one
# test run or from several on the same machine (xvfb-run -a only guesses a free one).
set -uo pipefail

screen=${QUORVEL_XVFB_SCREEN:-1280x800x24}
work=$(mktemp -d "${TMPDIR:-/tmp}/quorvel-xvfb.XXXXXX") || exit 1
xvfb=""
cleanup() {
    if [ -n "$xvfb" ]; then
        kill "$xvfb" 2>/dev/null
        wait "$xvfb" 2>/dev/null
    fi
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

mkfifo "$work/display"
Xvfb -displayfd 3 -screen 0 "$screen" -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xvfb=$!
# Blocks until the server has its display (or has died, which closes the pipe).
display=""
read -r -t 60 display <"$work/display"
if [ -z "$display" ]; then
    echo "with-xvfb.sh: the virtual X server did not start:" >&2
    cat "$work/xvfb.log" >&2
    exit 1
fi

DISPLAY=":$display" "$@"
