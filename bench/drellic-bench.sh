#!/usr/bin/env bash
# Times drellic on a large saved game against `gzip -dc` of the same file, the floor that
# decompression sets (the goal is at most twice it), and checks that drellic's output is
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
runs=${DRELLIC_BENCH_RUNS:-9}

[ -f "$build/build.ninja" ] || cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --target drellic drellic_savegen >/dev/null 2>&1 || cmake --build "$build" --target drellic drellic_savegen
drellic=${DRELLIC:-$PWD/$build/src/tools/drellic/drellic} # DRELLIC: another build of it, to compare

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
saves=$work/.kestrix/savefiles
mkdir -p "$saves"
"$build/bench/drellic_savegen" "$saves/bench" "$size" "$work/reference" "${flags[@]}"

now() { date +%s%N; }
# One timed run, in milliseconds.
timed() {
	local start end
	start=$(now)
	"$@"
	end=$(now)
	echo $(((end - start) / 1000000))
}
gunzip_to_file() { gzip -dc "$saves/bench" >"$work/inflated"; }
dump() { HOME=$work XDG_DATA_HOME= "$drellic" "$@"; }

# The machine's speed drifts between minutes, so the three commands run in rounds, each round in a
# fresh random order, and the ratios are taken within a round; medians over the rounds. A first
# round unmeasured warms the page cache.
gunzip_to_file
dump bench
declare -a gzip_runs=() compact_runs=() pretty_runs=() compact_ratios=() pretty_ratios=()
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", a / (b > 0 ? b : 1) }'; }
for ((round = 0; round < runs; round++)); do
	declare -A ms=()
	for what in $(printf '%s\n' gzip compact pretty | shuf); do
		case $what in
		gzip) ms[gzip]=$(timed gunzip_to_file) ;;
		compact) ms[compact]=$(timed dump bench) ;;
		pretty) ms[pretty]=$(timed dump --pretty bench bench-pretty.json) ;;
		esac
	done
	gzip_runs+=("${ms[gzip]}")
	compact_runs+=("${ms[compact]}")
	pretty_runs+=("${ms[pretty]}")
	compact_ratios+=("$(ratio "${ms[compact]}" "${ms[gzip]}")")
	pretty_ratios+=("$(ratio "${ms[pretty]}" "${ms[gzip]}")")
	unset ms
done
median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

cmp "$saves/bench.json" "$work/reference.json"
cmp "$saves/bench-pretty.json" "$work/reference-pretty.json"
echo "output identical to the library's dump (compact and pretty)"

echo "medians of $runs rounds (ratios taken within each round):"
echo "gzip -dc:           $(median "${gzip_runs[@]}") ms"
echo "drellic:            $(median "${compact_runs[@]}") ms  ($(median "${compact_ratios[@]}")x gzip -dc; rounds: ${compact_ratios[*]})"
echo "drellic --pretty:   $(median "${pretty_runs[@]}") ms  ($(median "${pretty_ratios[@]}")x gzip -dc; rounds: ${pretty_ratios[*]})"
