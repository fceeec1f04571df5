#!/usr/bin/env bash
# The scaling figures of the task graph and of galaxy generation, each as a ratio to the
# one-worker median of the same run:
#
#   BM_TaskSetsWork   sets of 1,000 tasks of about a microsecond of work each; goal at every
#                     worker count: median >= 0.6 x threads x the single-thread median (no
#                     worker: the waiting thread runs every task); see "The ideal" below
#   BM_TaskSets       the same with tiny tasks; goal: no repetition below half the one-worker
#                     median, at any worker count
#   BM_GenerateSectors / BM_GenerateSystems   at one worker and at all workers; goals: median at
#                     all workers >= 0.6 (sectors) and 0.4 (systems) x workers x one worker
#
#     bench/taskset-bench.sh [--rt] [repetitions, default 7]
#
# Every repetition of every case is a process of its own, and the cases run in rounds, each round
# in a fresh random order, so that the machine's drift between minutes falls on all of them alike;
# the figures are medians over the rounds. Measure on a quiet machine (`uptime`).
#
# --rt runs every case under `chrt -f 1` (needs root or CAP_SYS_NICE): the benchmark's threads
# then take their CPUs from anything else running, and the scheduler places woken threads on
# free CPUs at once. On a busy machine that is the only way to see the code's own scaling; it is
# not how the game runs, so give the plain figures as the result and these beside them.
#
# The ideal for BM_TaskSetsWork: the waiting thread runs tasks too, so one worker means two
# threads working and w workers w + 1. Against the one-worker median ("ratio") the most there
# can be is (w + 1) / 2, printed as "bound": 4 at 7 workers, below 0.6 x 7, so the goal is
# counted in threads, against the single-thread median ("per thread": ratio / (w + 1), goal
# 0.6). What only the main thread does per set (making the tasks, OnComplete, freeing them:
# BM_TaskSetsMainThreadOnly) lowers both.
#
# TASKGRAPH_BENCH and GALAXY_BENCH name other builds of the two programs, to compare.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${KX_BUILD_DIR:-build}
rt=()
if [ "${1:-}" = "--rt" ]; then
	rt=(chrt -f 1)
	shift
fi
reps=${1:-7}

[ -f "$build/build.ninja" ] || cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
if [ -z "${TASKGRAPH_BENCH:-}" ] || [ -z "${GALAXY_BENCH:-}" ]; then
	cmake --build "$build" --target bench_TaskGraphBench bench_GalaxyBench >/dev/null 2>&1 ||
		cmake --build "$build" --target bench_TaskGraphBench bench_GalaxyBench
fi
taskgraph=${TASKGRAPH_BENCH:-$PWD/$build/bench/bench_TaskGraphBench}
galaxy=${GALAXY_BENCH:-$PWD/$build/bench/bench_GalaxyBench}

all=$(($(getconf _NPROCESSORS_ONLN) - 1))
[ "$all" -ge 1 ] || all=1
counts=$(printf '%s\n' 1 2 4 "$all" | sort -nu | awk -v n="$all" '$1 <= n')

cases=()
cases+=("taskgraph BM_TaskSetsWork/0/")
for w in $counts; do
	cases+=("taskgraph BM_TaskSetsWork/$w/" "taskgraph BM_TaskSets/$w/")
done
for w in $(printf '%s\n' 1 "$all" | sort -nu); do
	cases+=("galaxy BM_GenerateSectors/$w/" "galaxy BM_GenerateSystems/$w/")
done

results=$(mktemp)
json=$(mktemp)
trap 'rm -f "$results" "$json"' EXIT
echo "load before: $(uptime)"
for ((round = 1; round <= reps; round++)); do
	while read -r program name; do
		case $program in
		taskgraph) bin=$taskgraph ;;
		galaxy) bin=$galaxy ;;
		esac
		: >"$json"
		"${rt[@]}" "$bin" --benchmark_filter="^$name" --benchmark_min_time=0.5 \
			--benchmark_out="$json" --benchmark_out_format=json >/dev/null 2>&1
		# A build from before a case existed runs nothing for it: the case is left out.
		rate=$(python3 -c 'import json, sys; t = open(sys.argv[1]).read(); b = json.loads(t)["benchmarks"] if t else []; print(b[0]["items_per_second"] if b else "")' "$json")
		[ -n "$rate" ] && echo "$name $rate" >>"$results"
	done < <(printf '%s\n' "${cases[@]}" | shuf)
	echo "round $round of $reps done" >&2
done
echo "load after:  $(uptime)"

python3 - "$results" <<'EOF'
import statistics, sys
from collections import defaultdict

runs = defaultdict(list)
for line in open(sys.argv[1]):
    name, rate = line.split()
    case, workers = name.strip('/').split('/')
    runs[(case, int(workers))].append(float(rate))

def med(case, w):
    return statistics.median(runs[(case, w)])

print(f"\n{'case':<24} {'workers':>7} {'median/s':>14} {'ratio':>7} {'goal':>6} {'bound':>6}  {'lowest rep':>10}  {'per thread':>10}  met")
for case, factor in (("BM_TaskSetsWork", 0.6), ("BM_TaskSets", None), ("BM_GenerateSectors", 0.6), ("BM_GenerateSystems", 0.4)):
    counts = sorted(w for c, w in runs if c == case)
    if 1 not in counts:
        continue
    one = med(case, 1)
    for w in counts:
        ratio = med(case, w) / one
        lowest = min(runs[(case, w)]) / one
        lowest_text = per_thread = ""
        if factor is None:
            goal, met, bound = "", lowest >= 0.5, ""
            lowest_text = f"{lowest:.2f}x"
        elif case == "BM_TaskSetsWork" and (case, 0) in runs:
            # Counted in threads against the single-thread run (see the top of this script).
            per_thread_ratio = med(case, w) / med(case, 0) / (w + 1)
            goal, met, bound = "", per_thread_ratio >= factor, f"{(w + 1) / 2:.2f}"
            per_thread = f"{per_thread_ratio:.2f}"
        else:
            goal, met = f"{factor * w:.2f}", w == 1 or ratio >= factor * w
            bound = f"{w:.2f}"
        print(f"{case:<24} {w:>7} {med(case, w):>14.0f} {ratio:>6.2f}x {goal:>6} {bound:>6}  {lowest_text:>10}  {per_thread:>10}  {'yes' if met else 'NO'}")
EOF
