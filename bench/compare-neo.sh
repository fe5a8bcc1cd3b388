#!/usr/bin/env bash
# compare-neo.sh [BUILD_DIR]
#
# Whole-process time of `vud-dump FILE` (the program's load path with the
# default settings, then its summary of every sample) against Debian's
# python3-neo reading the same file and summing its signal, on a 10^8-sample
# gap-free ABF 1.83 and ABF 2 file written to /tmp by our make-large-abf and
# removed afterwards. Both run pinned to one core, alternately, several
# times; the medians (and, as the steadier figure on a shared machine, the
# fastest runs) and their ratios are printed. Also the peak resident memory
# of vud-dump with each ABF reader against the file size.
#
# BUILD_DIR (default build/bench) must hold a Release build of the tools
# (`make bench` makes one). CORE (default 2), RUNS (default 5) and SAMPLES
# (default 100000000) may be set in the environment.
set -euo pipefail

build=${1:-build/bench}
core=${CORE:-2}
runs=${RUNS:-5}
samples=${SAMPLES:-100000000}
dump=$build/tools/vud-dump/vud-dump
make_abf=$build/tools/make-large-abf/make-large-abf
python=/usr/bin/python3

for tool in "$dump" "$make_abf"; do
  if [ ! -x "$tool" ]; then
    echo "compare-neo: $tool is missing; build with: make bench" >&2
    exit 1
  fi
done
if ! "$python" -c 'import neo' 2>/dev/null; then
  echo "compare-neo: Debian's python3-neo is missing (scripts/install-deps installs it)" >&2
  exit 1
fi

work=$(mktemp -d /tmp/vud-compare-neo.XXXXXX)
trap 'rm -rf "$work"' EXIT

# Prints "seconds kilobytes" of one pinned run of the command.
measure() {
  /usr/bin/time -f "%e %M" -o "$work/time" taskset -c "$core" "$@" > /dev/null 2> "$work/err" ||
    { cat "$work/err" >&2; return 1; }
  cat "$work/time"
}

median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
fastest() { sort -g | head -1; }

neo_script='
import sys, neo
block = neo.io.AxonIO(sys.argv[1]).read_block(lazy=False)
signal = block.segments[0].analogsignals[0]
print(len(signal), float(signal.magnitude.sum(dtype="float64")))
'

echo "machine: $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //'), $(nproc) cores," \
  "load average $(cut -d' ' -f1-3 /proc/loadavg); pinned to core $core; $runs runs each: median (fastest)"
printf '%-6s %14s %14s %14s %14s %15s %8s\n' format vud-dump_s neo_s ratio dump_peak_MB builtin_peak_MB file_MB

for format in abf1 abf2; do
  file=$work/gapfree-$format.abf
  if [ "$format" = abf2 ]; then "$make_abf" --abf2 "$samples" "$file"; else "$make_abf" "$samples" "$file"; fi
  # Both start from the page cache, with the file's writing done, after one
  # run each that is not counted.
  sync "$file"
  cat "$file" > /dev/null
  measure "$dump" "$file" > /dev/null
  measure "$python" -c "$neo_script" "$file" > /dev/null
  : > "$work/dump"; : > "$work/neo"
  for ((r = 0; r < runs; r++)); do
    measure "$dump" "$file" >> "$work/dump"
    measure "$python" -c "$neo_script" "$file" >> "$work/neo"
  done
  dump_s=$(cut -d' ' -f1 "$work/dump" | median)
  neo_s=$(cut -d' ' -f1 "$work/neo" | median)
  dump_fast=$(cut -d' ' -f1 "$work/dump" | fastest)
  neo_fast=$(cut -d' ' -f1 "$work/neo" | fastest)
  dump_kb=$(cut -d' ' -f2 "$work/dump" | sort -g | tail -1)
  builtin_kb=-
  # The built-in reader reads ABF 1.x only.
  if [ "$format" = abf1 ]; then builtin_kb=$(measure "$dump" -s UseAbfLibrary=0 "$file" | cut -d' ' -f2); fi
  file_mb=$(( $(stat -c %s "$file") / 1000000 ))
  awk -v f="$format" -v d="$dump_s" -v n="$neo_s" -v df="$dump_fast" -v nf="$neo_fast" -v dk="$dump_kb" \
      -v bk="$builtin_kb" -v fm="$file_mb" 'BEGIN {
    b = bk == "-" ? "-" : sprintf("%.0f (%.2fx)", bk * 1.024 / 1000, bk * 1.024 / 1000 / fm)
    printf "%-6s %14s %14s %14s %14s %15s %8d\n", f, sprintf("%.2f (%.2f)", d, df), sprintf("%.2f (%.2f)", n, nf),
      sprintf("%.2f (%.2f)", d / n, df / nf), sprintf("%.0f (%.2fx)", dk * 1.024 / 1000, dk * 1.024 / 1000 / fm), b, fm
  }'
  rm -f "$file"
done
