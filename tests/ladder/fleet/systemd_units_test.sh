#!/usr/bin/env bash
# The systemd units of examples/ladder, checked by `systemd-analyze verify`
# (installed when missing) with the slotladder under test in place of
# /usr/local/bin/slotladder: the server's unit and an instance of the
# workers' template. Any complaint fails, not only a refusal.
#   systemd_units_test.sh SLOTLADDER EXAMPLE_PLAYERS
set -euo pipefail
ladder="$(realpath "$1")"
repo="$(cd "$(dirname "$0")/../../.." && pwd)"
source "$repo/scripts/deps" systemd
work=$(mktemp -d /tmp/ladder-units-XXXXXX)
trap 'rm -rf "$work"' EXIT
for unit in slotladder.service slotladder-worker@.service; do
  sed "s#/usr/local/bin/slotladder#$ladder#g" "$repo/examples/ladder/$unit" >"$work/$unit"
done
cp "$work/slotladder-worker@.service" "$work/slotladder-worker@1.service"
for unit in slotladder.service slotladder-worker@1.service; do
  status=0
  (cd "$work" && systemd-analyze verify "./$unit") >"$work/verify.out" 2>&1 || status=$?
  if [ "$status" -ne 0 ] || [ -s "$work/verify.out" ]; then
    cat "$work/verify.out" >&2
    echo "FAIL: systemd-analyze verify $unit: status $status" >&2
    exit 1
  fi
  echo "$unit: systemd-analyze verify found nothing to say"
done
