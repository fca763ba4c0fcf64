#!/usr/bin/env bash
# Delivery benchmark: quillet-send beside curl, msmtp and swaks against a fast
# local SMTP sink (bench/smtp_sink.py on 127.0.0.1, ephemeral port).
#
#   bench/delivery.sh [QUILLET_SEND | BUILD_DIR]
#
# Without an argument quillet-send is configured and built in build/; a
# directory argument builds it there instead, a file argument is used as the
# program itself. Workloads: SMALL_COUNT small letters (default 200), one
# connection and AUTH LOGIN each, and BIG_RUNS letters (default 3) of BIG_MB
# megabytes (default 10). The tools take turns letter by letter, so a change of
# machine load falls on all of them alike. Prints the time of each tool for
# each workload and its ratio to quillet-send (above 1: slower than
# quillet-send), and for the big letter the peak memory (/usr/bin/time).
set -euo pipefail

readonly SCRIPT_NAME=delivery.sh
readonly SMALL_COUNT="${SMALL_COUNT:-200}"
readonly BIG_MB="${BIG_MB:-10}"
readonly BIG_RUNS="${BIG_RUNS:-3}"
source "$(dirname "$0")/bench_tools.sh"

# Milliseconds of CPU that the script's finished children used so far, read
# from the shell's own counters (no extra process, no subshell).
children_cpu_ms() {
  local line re='([0-9]+)m([0-9]+)\.([0-9]+)s ([0-9]+)m([0-9]+)\.([0-9]+)s'
  times >"$WORK/times"
  { read -r line; read -r line; } <"$WORK/times"
  [[ "$line" =~ $re ]] || die "cannot read the CPU times: $line"
  local -a m=("${BASH_REMATCH[@]}")
  CPU_MS=$(((m[1] * 60 + 10#${m[2]} + m[4] * 60 + 10#${m[5]}) * 1000 + 10#${m[3]} + 10#${m[6]}))
}

# time_send TOOL KIND: runs send, appends "wall_us cpu_ms peak_kb" to
# $WORK/TOOL.KIND (peak memory for the big letter only, else 0).
time_send() {
  local start end cpu_before peak=0
  RUN=()
  [[ "$2" == big ]] && RUN=(/usr/bin/time -f %M -o "$WORK/peak")
  children_cpu_ms
  cpu_before=$CPU_MS
  start=${EPOCHREALTIME/./}
  send "$1" "$2" >"$WORK/last.out" 2>&1 || die "$1 failed on a $2 letter: $(cat "$WORK/last.out")"
  end=${EPOCHREALTIME/./}
  children_cpu_ms
  [[ "$2" == big ]] && peak="$(tail -n1 "$WORK/peak")"
  echo "$((end - start)) $((CPU_MS - cpu_before)) $peak" >>"$WORK/$1.$2"
}

run_workloads() {
  local i tool expected
  say "load average before: $(load_average)"
  for ((i = 0; i < SMALL_COUNT; ++i)); do
    for tool in "${TOOLS[@]}"; do time_send "$tool" small; done
  done
  expected=$((SMALL_COUNT * ${#TOOLS[@]}))
  [[ "$(delivered)" -eq "$expected" ]] || die "sink took $(delivered) letters, not $expected"
  say "load average after the small letters: $(load_average)"
  for ((i = 0; i < BIG_RUNS; ++i)); do
    for tool in "${TOOLS[@]}"; do time_send "$tool" big; done
  done
  expected=$((expected + BIG_RUNS * ${#TOOLS[@]}))
  [[ "$(delivered)" -eq "$expected" ]] || die "sink took $(delivered) letters, not $expected"
  say "load average after the big letter: $(load_average)"
}

# The tables. Small letters: wall time in total, median and slowest letter,
# the tool's own CPU time (user + system), and its wall time over
# quillet-send's. Big letter: the best and the median run, the CPU time and
# peak memory of the best run, and the best time over quillet-send's.
report() {
  /usr/bin/python3 - "$WORK" "$SMALL_COUNT" "$BIG_MB" "$BIG_RUNS" "${TOOLS[@]}" <<'EOF'
import statistics, sys
work, count, big_mb, big_runs, tools = *sys.argv[1:5], sys.argv[5:]
def runs(tool, kind):
    return [[int(v) for v in line.split()] for line in open(f"{work}/{tool}.{kind}")]
print("| workload | tool | wall s | median ms | max ms | CPU s | wall / quillet-send |")
print("|---|---|---:|---:|---:|---:|---:|")
small = {t: runs(t, "small") for t in tools}
base = sum(w for w, _, _ in small[tools[0]])
for t in tools:
    wall = [w / 1000 for w, _, _ in small[t]]
    cpu = sum(c for _, c, _ in small[t]) / 1000
    print(f"| {count} small letters | {t} | {sum(wall) / 1000:.2f} | {statistics.median(wall):.1f} "
          f"| {max(wall):.1f} | {cpu:.2f} | {sum(wall) * 1000 / base:.2f} |")
print()
print(f"| 1 letter of {big_mb} MB, best of {big_runs} | tool | best s | median s | CPU s | "
      "peak MB | best / quillet-send |")
print("|---|---|---:|---:|---:|---:|---:|")
big = {t: sorted(runs(t, "big")) for t in tools}
base = big[tools[0]][0][0]
for t in tools:
    best = big[t][0]
    median = statistics.median(w for w, _, _ in big[t])
    print(f"| | {t} | {best[0] / 1e6:.3f} | {median / 1e6:.3f} | {best[1] / 1000:.2f} "
          f"| {best[2] / 1024:.1f} | {best[0] / base:.2f} |")
EOF
}

main() {
  begin_bench "${1:-}"
  make_letters "$BIG_MB"
  start_sink
  use_port "$SINK_PORT"
  say "sink on 127.0.0.1:$PORT; $SMALL_COUNT small letters, $BIG_RUNS letters of $BIG_MB MB;" \
    "$(nproc) cores"
  run_workloads
  report
}

main "$@"
