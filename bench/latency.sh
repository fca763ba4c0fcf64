#!/usr/bin/env bash
# Latency benchmark: how many round trips one small letter costs over a slow
# link, quillet-send beside curl, msmtp and swaks.
#
#   bench/latency.sh [QUILLET_SEND | BUILD_DIR]
#
# The program argument works as for delivery.sh. Every tool sends the same
# small letter with AUTH LOGIN to the SMTP sink (bench/smtp_sink.py, which
# offers PIPELINING) through bench/delay_relay.py, which holds every chunk
# DELAY_MS milliseconds (default 50) in each direction, so one round trip
# takes twice that. Each tool sends RUNS letters (default 5), the tools taking
# turns; each also sends RUNS letters straight to the sink, which shows the
# time a tool spends on its own. Reports the median time through the relay in
# round trips, and the same with the tool's own median time taken off.
set -euo pipefail

readonly SCRIPT_NAME=latency.sh
readonly DELAY_MS="${DELAY_MS:-50}"
readonly RUNS="${RUNS:-5}"
source "$(dirname "$0")/bench_tools.sh"

# time_runs LABEL: every tool sends RUNS small letters to PORT, taking turns;
# the wall times in microseconds go to $WORK/TOOL.LABEL, one a line.
time_runs() {
  local i tool start end
  for ((i = 0; i < RUNS; ++i)); do
    for tool in "${TOOLS[@]}"; do
      start=${EPOCHREALTIME/./}
      send "$tool" small >"$WORK/last.out" 2>&1 || die "$tool failed: $(cat "$WORK/last.out")"
      end=${EPOCHREALTIME/./}
      echo "$((end - start))" >>"$WORK/$tool.$1"
    done
  done
}

report() {
  /usr/bin/python3 - "$WORK" "$DELAY_MS" "$RUNS" "${TOOLS[@]}" <<'EOF'
import statistics, sys
work, delay_ms, runs, tools = sys.argv[1], float(sys.argv[2]), sys.argv[3], sys.argv[4:]
round_trip_ms = 2 * delay_ms
def times_ms(tool, label):
    return [int(line) / 1000 for line in open(f"{work}/{tool}.{label}")]
print(f"| tool | median ms, {round_trip_ms:.0f} ms round trip | round trips | fewest "
      f"| own time ms | round trips without own time |")
print("|---|---:|---:|---:|---:|---:|")
for t in tools:
    slow = times_ms(t, "relay")
    own = statistics.median(times_ms(t, "direct"))
    median = statistics.median(slow)
    print(f"| {t} | {median:.0f} | {median / round_trip_ms:.2f} | {min(slow) / round_trip_ms:.2f} "
          f"| {own:.0f} | {(median - own) / round_trip_ms:.2f} |")
EOF
}

main() {
  begin_bench "${1:-}"
  make_letters 0
  start_sink
  start_helper relay /usr/bin/python3 "$SOURCE_DIR/bench/delay_relay.py" \
    --target "127.0.0.1:$SINK_PORT" --delay "$DELAY_MS" --lifetime 1800
  local relay_port="$HELPER_PORT"
  say "sink on 127.0.0.1:$SINK_PORT, relay on 127.0.0.1:$relay_port holding each chunk" \
    "$DELAY_MS ms each way; $RUNS letters a tool; load average $(load_average)"
  use_port "$SINK_PORT"
  time_runs direct
  use_port "$relay_port"
  time_runs relay
  local expected=$((2 * RUNS * ${#TOOLS[@]}))
  [[ "$(delivered)" -eq "$expected" ]] || die "sink took $(delivered) letters, not $expected"
  report
}

main "$@"
