#!/usr/bin/env bash
# validate_bundle.sh BUNDLE_DIR: the bundle's Turtle against the LV2 schemas
# (sord_validate), then lv2info must list the plug-in with all of its 34 ports.
set -euo pipefail
bundle=$1
plugin=https://quorvel.org/lv2/quorvel

schemas=$(find /usr/lib/lv2 -name '*.ttl' | sort)
report=$(sord_validate $schemas "$bundle"/*.ttl 2>&1) || { echo "$report"; exit 1; }
if ! grep -q "Found 0 errors" <<<"$report"; then
  echo "$report"
  exit 1
fi

lv2_path="$(cd "$(dirname "$bundle")" && pwd):/usr/lib/lv2"
info=$(LV2_PATH="$lv2_path" lv2info "$plugin" 2>&1)
if ! grep -q "Class: *Instrument Plugin" <<<"$info"; then
  echo "$info"
  echo "validate_bundle.sh: lv2info does not list $plugin as an instrument" >&2
  exit 1
fi
ports=$(grep -c "^	Port [0-9]*:" <<<"$info" || true)
if [ "$ports" != 34 ]; then
  echo "$info"
  echo "validate_bundle.sh: lv2info lists $ports ports of $plugin, expected 34" >&2
  exit 1
fi
for symbol in volume grain_size fx_dry_wet reverse_file smooth control notify out_left out_right mpe capture \
    capture_seconds input_level input_clipped in_left in_right free_wheeling render_workers; do
  grep -q "Symbol: *$symbol\$" <<<"$info" || { echo "validate_bundle.sh: no port '$symbol'" >&2; exit 1; }
done
echo "Quorvel.lv2 validates and lists 34 ports"
