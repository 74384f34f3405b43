#!/usr/bin/env bash
# Runs a libFuzzer target on a copy of its seed corpus, so the seeds in the
# tree stay as they are:  run.sh FUZZER SEEDS [libFuzzer options]
set -euo pipefail
fuzzer=$1 seeds=$2
shift 2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$fuzzer" "$@" -print_final_stats=0 "$work" "$seeds" 2>"$work.log" || { cat "$work.log" >&2; rm -f "$work.log"; exit 1; }
tail -1 "$work.log"
rm -f "$work.log"
