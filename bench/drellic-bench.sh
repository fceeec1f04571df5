#!/usr/bin/env bash
# Times drellic on a large saved game against `gzip -dc` of the same file, the floor that
# decompression sets (the goal is at most three times it), and checks that drellic's output is
# byte for byte what parsing the whole document and dumping it gives.
#
#     bench/drellic-bench.sh [megabytes of JSON, default 40] [--shuffled] [--doubles]
#
# Builds drellic and the generator in $KX_BUILD_DIR (default build). --shuffled stores every
# object's keys out of order, the worst case for the sorting writer; the game writes them sorted.
# --doubles makes a save dominated by floating-point numbers (bodies with a random mass, position
# and velocity, as real saves hold), the costliest to write as text.
# The work folder is made under $TMPDIR; its file system decides what the output file's sync costs.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${KX_BUILD_DIR:-build}
size=${1:-40}
shift || true
flags=("$@")
runs=${DRELLIC_BENCH_RUNS:-5}

[ -f "$build/build.ninja" ] || cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --target drellic drellic_savegen >/dev/null 2>&1 || cmake --build "$build" --target drellic drellic_savegen
drellic=$PWD/$build/src/tools/drellic/drellic

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
saves=$work/.kestrix/savefiles
mkdir -p "$saves"
"$build/bench/drellic_savegen" "$saves/bench" "$size" "$work/reference" "${flags[@]}"

now() { date +%s%N; }
# Best of several runs, in milliseconds; the first run also warms the page cache.
best() {
	local best_ms= start end ms
	for ((i = 0; i < runs; i++)); do
		start=$(now)
		"$@"
		end=$(now)
		ms=$(((end - start) / 1000000))
		if [ -z "$best_ms" ] || [ "$ms" -lt "$best_ms" ]; then best_ms=$ms; fi
	done
	echo "$best_ms"
}
gunzip_to_file() { gzip -dc "$saves/bench" >"$work/inflated"; }
dump() { HOME=$work XDG_DATA_HOME= "$drellic" "$@"; }

gzip_ms=$(best gunzip_to_file)
compact_ms=$(best dump bench)
pretty_ms=$(best dump --pretty bench bench-pretty.json)

cmp "$saves/bench.json" "$work/reference.json"
cmp "$saves/bench-pretty.json" "$work/reference-pretty.json"
echo "output identical to the library's dump (compact and pretty)"

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / (b > 0 ? b : 1) }'; }
echo "gzip -dc:           ${gzip_ms} ms"
echo "drellic:            ${compact_ms} ms  ($(ratio "$compact_ms" "$gzip_ms")x gzip -dc)"
echo "drellic --pretty:   ${pretty_ms} ms  ($(ratio "$pretty_ms" "$gzip_ms")x gzip -dc)"
