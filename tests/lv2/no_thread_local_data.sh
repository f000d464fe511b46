#!/usr/bin/env bash
# no_thread_local_data.sh BUNDLE_DIR: no shared object in the bundle has a thread-local
# block (a PT_TLS segment). Hosts load the bundle at run time, and the loader makes a
# library's block with malloc on each new thread that first touches it: on an audio
# thread, in its first cycle.
set -euo pipefail
bundle=$1
found=0
checked=0
while IFS= read -r -d '' object; do
  checked=$((checked + 1))
  if readelf -lW "$object" | grep -q '^ *TLS '; then
    echo "no_thread_local_data.sh: $object has thread-local data (thread_local or __thread)" >&2
    found=1
  fi
done < <(find "$bundle" -name '*.so*' -type f -print0)
if [ "$checked" -lt 4 ]; then
  echo "no_thread_local_data.sh: found only $checked shared objects in $bundle" >&2
  exit 1
fi
[ "$found" = 0 ] && echo "none of the $checked shared objects in $bundle has thread-local data"
