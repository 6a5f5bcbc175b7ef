#!/usr/bin/env bash
# What ./dev demo shows: the suite at work on small samples, with what it did.
set -euo pipefail
bin="${FL_BIN:?}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
echo "== the suite's programs in $bin"
ls "$bin"
for t in "$bin"/demo_*; do
  [ -x "$t" ] && "$t" "$work"
done
echo "== done"
