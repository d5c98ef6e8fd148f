#!/bin/bash
# Builds the benchmarks in Release, runs them and prints the figures of
# docs/performance.md: time per evaluation of ours and each formula library,
# the ratios against fparser's Parse + Eval and against the faster
# precompiled Eval and against the floor (the formula compiled with the
# host calls and float roundings the evaluation rules impose), the
# propagation scaling, the scaling of copies, playback and start-up per
# shape, and instruction counts under callgrind (repeatable where timings
# are not).
#
# usage: scripts/bench.sh [build-dir]          (default: build-bench)
# environment:
#   REPETITIONS=5      timing runs per benchmark; the median is reported
#   MIN_TIME=0.5       seconds per timing run
#   CALLGRIND=1        0 skips the instruction counts
#   FILTER=            regex passed to both benchmarks (timing only)
# Installs what it needs where missing (scripts/setup.sh bench): Google
# Benchmark, fparser, muparser, valgrind, python3.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh" bench
build=${1:-$root/build-bench}
repetitions=${REPETITIONS:-5}
min_time=${MIN_TIME:-0.5}
callgrind=${CALLGRIND:-1}
filter=${FILTER:-}

mkdir -p "$build"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DTENDREL_BENCH=ON > "$build/bench-cmake.log" 2>&1 ||
    { cat "$build/bench-cmake.log"; exit 1; }
cmake --build "$build" -j2 --target formula_bench propagation_bench scale_bench > "$build/bench-build.log" 2>&1 ||
    { tail -40 "$build/bench-build.log"; exit 1; }
for program in formula_bench propagation_bench scale_bench; do
    [ -x "$build/$program" ] || { echo "$program was not built (is Google Benchmark installed?)" >&2; exit 1; }
done

echo "machine: $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg)"

run() {  # program output.json
    local args=(--benchmark_repetitions="$repetitions" --benchmark_min_time="$min_time"
                --benchmark_report_aggregates_only=true --benchmark_out="$2" --benchmark_out_format=json)
    [ -n "$filter" ] && args+=(--benchmark_filter="$filter")
    "$build/$1" "${args[@]}" > /dev/null 2> "$build/$1.log" || { cat "$build/$1.log" >&2; exit 1; }
}
run formula_bench "$build/formula_bench.json"
run propagation_bench "$build/propagation_bench.json"
run scale_bench "$build/scale_bench.json"

# Instructions per run of a benchmark's body: two runs of different lengths
# under callgrind, subtracted, so that start-up and setting up drop out.
instructions() {  # program name short long
    local counts=()
    for n in "$3" "$4"; do
        counts+=("$(valgrind --tool=callgrind --callgrind-out-file=/dev/null "$build/$1" --count "$2" "$n" 2>&1 |
                    sed -n 's/.*Collected : //p')")
    done
    echo "$2 $(( (counts[1] - counts[0]) / ($4 - $3) ))"
}
# The same for scale_bench, which collects only its body (building and
# copying the scenes drop out), per run.
body_instructions() {  # name short long
    local counts=()
    for n in "$2" "$3"; do
        counts+=("$(valgrind --tool=callgrind --collect-atstart=no --callgrind-out-file=/dev/null \
                    "$build/scale_bench" --count "$1" "$n" 2>&1 | sed -n 's/.*Collected : //p')")
    done
    echo "$1 $(( (counts[1] - counts[0]) / ($3 - $2) ))"
}
counts="$build/instructions.txt"
: > "$counts"
if [ "$callgrind" = 1 ] && command -v valgrind > /dev/null; then
    systems=$("$build/formula_bench" --benchmark_list_tests | cut -d/ -f1 | sort -u)
    for s in $systems; do
        for f in f1 f2 f3 f4 f5; do
            if [ "$s" = tendrel ] || [ "$s" = floor ]; then
                # Past the simulated host's graveyard of released handles, so
                # that its handles come from the pools as in a long run.
                instructions formula_bench "$s/$f" 2000 6000 >> "$counts"
            else
                instructions formula_bench "$s/$f" 100 600 >> "$counts"
            fi
        done
    done
    for name in fan/1000 chain/1000 fan/10000 chain/10000; do
        instructions propagation_bench "$name" 10 20 >> "$counts"
    done
    instructions propagation_bench bake/100x10 5 10 >> "$counts"
    instructions propagation_bench bake/1000x10 1 2 >> "$counts"
    for name in copy/1000 copy_tree/1000 copy/10000 copy_tree/10000; do
        body_instructions "$name" 1 2 >> "$counts"
    done
    for name in sequence/1000 start_up/1000 sequence/10000 start_up/10000 sequence/100000 start_up/100000; do
        body_instructions "$name" 2 4 >> "$counts"
    done
fi

python3 - "$build/formula_bench.json" "$build/propagation_bench.json" "$counts" "$build/scale_bench.json" <<'EOF'
import json, sys

def medians(path):
    """CPU time in ns by benchmark: the median of the repetitions, or the one run."""
    out = {}
    for b in json.load(open(path))["benchmarks"]:
        if b.get("error_occurred"):
            continue
        median = b.get("aggregate_name") == "median"
        single = b.get("run_type") == "iteration" and b["run_name"] not in out
        if median or single:
            scale = {"ns": 1, "us": 1e3, "ms": 1e6, "s": 1e9}[b["time_unit"]]
            out[b["run_name"]] = (b["cpu_time"] * scale, b.get("items_per_second"))
    return out

formula = medians(sys.argv[1])
propagation = medians(sys.argv[2])
counts = {}
for line in open(sys.argv[3]):
    name, n = line.split()
    counts[name] = int(n)

def ns(name):
    return formula.get(name, (None,))[0]

def fmt(v, digits=1):
    return "-" if v is None else f"{v:.{digits}f}"

systems = ["tendrel", "tendrel_light", "fparser_parse_eval", "fparser_eval",
           "muparser_parse_eval", "muparser_eval", "native", "floor", "floor_light"]
print("\nns per evaluation (median CPU time; instructions under callgrind)")
print(f"{'system':22}" + "".join(f"{f:>20}" for f in ("f1", "f2", "f3", "f4", "f5")))
for s in systems:
    cells = []
    for f in ("f1", "f2", "f3", "f4", "f5"):
        t, i = ns(f"{s}/{f}"), counts.get(f"{s}/{f}")
        cells.append(f"{fmt(t)} ns / {i if i is not None else '-'}")
    print(f"{s:22}" + "".join(f"{c:>20}" for c in cells))

print("\nratios (time, then instructions)")
for f in ("f1", "f2", "f3", "f4", "f5"):
    ours, ours_i = ns(f"tendrel/{f}"), counts.get(f"tendrel/{f}")
    parse = ns(f"fparser_parse_eval/{f}"), counts.get(f"fparser_parse_eval/{f}")
    pre = [(ns(f"{s}/{f}"), counts.get(f"{s}/{f}"), s) for s in ("fparser_eval", "muparser_eval")]
    pre = [p for p in pre if p[0] is not None]
    line = f"{f}: "
    if ours and parse[0]:
        line += f"fparser Parse+Eval / ours = {parse[0] / ours:.1f}x"
        if ours_i and parse[1]:
            line += f" ({parse[1] / ours_i:.1f}x)"
        line += " [goal >= 10x]"
    if ours and pre:
        t, i, s = min(pre)
        line += f"; ours / fastest precompiled ({s}) = {ours / t:.1f}x"
        if ours_i and i:
            line += f" ({ours_i / i:.1f}x)"
        if f != "f1":
            line += " [goal <= 2x]"
    floor, floor_i = ns(f"floor/{f}"), counts.get(f"floor/{f}")
    if ours and floor:
        line += f"; ours / floor = {ours / floor:.1f}x"
        if ours_i and floor_i:
            line += f" ({ours_i / floor_i:.1f}x)"
    print(line)

print("\npropagation: ns per child (median CPU time; instructions per child under callgrind)")
for kind in ("fan", "chain"):
    row = []
    for n in (1000, 10000, 100000):
        t = propagation.get(f"{kind}/{n}", (None,))[0]
        per = t / n if t is not None else None
        i = counts.get(f"{kind}/{n}")
        row.append((n, per, None if i is None else i // n))
    cells = "  ".join(f"{n}: {fmt(p)} ns" + (f" / {i}" if i is not None else "") for n, p, i in row)
    first, last = row[0][1], row[-1][1]
    ratio = f"  100,000 vs 1,000: {last / first:.2f}x [goal <= 1.2x, < 1000 ns]" if first and last else ""
    print(f"{kind:6} {cells}{ratio}")
for name, (t, _) in sorted(propagation.items()):
    if name.startswith("bake/"):
        frames, chain = (int(x) for x in name[5:].split("x"))
        i = counts.get(name)
        extra = f" / {i // (frames * chain)} instructions" if i is not None else ""
        print(f"{name:15} {t / (frames * chain):.1f} ns per frame and child{extra}")

scale = medians(sys.argv[4])
print("\nscale: ns per shape (median CPU time; instructions per shape under callgrind)")
for kind in ("copy", "copy_tree", "sequence", "start_up"):
    row = []
    for n in (1000, 10000, 100000):
        t = scale.get(f"{kind}/{n}", (None,))[0]
        shapes = 2 * n if kind == "copy" else n
        i = counts.get(f"{kind}/{n}")
        row.append((n, None if t is None else t / shapes, None if i is None else i // shapes))
    cells = "  ".join(f"{n}: {fmt(p)} ns" + (f" / {i}" if i is not None else "") for n, p, i in row)
    first, last = row[0][1], row[-1][1]
    ratio = f"  100,000 vs 1,000: {last / first:.2f}x [goal <= 1.5x]" if first and last else ""
    print(f"{kind:9} {cells}{ratio}")
for name, goal in (("copy/10000", "< 1 s"), ("sequence/100000", "< 10 ms")):
    t = scale.get(name, (None,))[0]
    if t is not None:
        print(f"{name}: {t / 1e6:.1f} ms [goal {goal}]")
EOF
