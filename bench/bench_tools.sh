# Pieces the sending benchmarks share (sourced by delivery.sh and latency.sh):
# the tools, the letters, the sink, and one send by each tool.
#
# The sourcing script sets SCRIPT_NAME and calls begin_bench first.

readonly SOURCE_DIR="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
readonly TOOLS=(quillet-send curl msmtp swaks)
readonly SENDER="bench@example.org"
readonly RECIPIENT="sink@example.org"
readonly SUBJECT="Delivery benchmark"
readonly LOGIN_USER="u"
readonly LOGIN_PASSWORD="p"
BACKGROUND_PIDS=()

say() { printf '%s\n' "$*"; }
die() { printf '%s: %s\n' "$SCRIPT_NAME" "$*" >&2; exit 1; }
load_average() { local a b c rest; read -r a b c rest </proc/loadavg; echo "$a $b $c"; }

install_missing_tools() {
  local missing=() tool
  for tool in curl msmtp swaks; do
    command -v "$tool" >/dev/null || missing+=("$tool")
  done
  [[ -x /usr/bin/time ]] || missing+=(time)
  ((${#missing[@]} == 0)) && return
  say "installing ${missing[*]}"
  local sudo=()
  ((EUID == 0)) || sudo=(sudo)
  "${sudo[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq "${missing[@]}" >/dev/null
}

# find_quillet_send [QUILLET_SEND | BUILD_DIR]: sets QUILLET_SEND, building
# the program in BUILD_DIR (default build/) unless a program is given.
find_quillet_send() {
  local given="${1:-}"
  if [[ -n "$given" && -f "$given" ]]; then
    [[ -x "$given" ]] || die "$given is not executable"
    QUILLET_SEND="$(cd "$(dirname "$given")" && pwd)/$(basename "$given")"
    return
  fi
  [[ "$(basename "${given:-build}")" != quillet-send ]] || die "no program $given"
  local build_dir="${given:-$SOURCE_DIR/build}"
  say "building quillet-send in $build_dir"
  cmake -S "$SOURCE_DIR" -B "$build_dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build "$build_dir" --target quillet-send -j"$(nproc)" >/dev/null
  QUILLET_SEND="$build_dir/bin/quillet-send"
}

# make_letters BIG_MB: small and big letters, each as a body file for
# quillet-send (it writes the header block itself) and as a whole message in
# CR LF lines for the tools that upload a prepared message.
make_letters() {
  /usr/bin/python3 - "$WORK" "$1" "$SENDER" "$RECIPIENT" "$SUBJECT" <<'EOF'
import sys
work, big_mb, sender, recipient, subject = sys.argv[1], float(sys.argv[2]), *sys.argv[3:]
header = (f"From: {sender}\r\nTo: {recipient}\r\nSubject: {subject}\r\n"
          "Date: Mon, 01 Jan 2024 12:00:00 +0000\r\n"
          "Content-Type: text/plain; charset=us-ascii\r\n\r\n")
def write(name, lines):
    with open(f"{work}/{name}.body", "w", newline="") as f:
        f.write("".join(l + "\n" for l in lines))
    with open(f"{work}/{name}.eml", "w", newline="") as f:
        f.write(header + "".join(l + "\r\n" for l in lines))
write("small", ["Hello,", "", "a short letter for the delivery benchmark.", "", "Regards"])
words = "the quick brown fox jumps over the lazy dog and keeps on running far away".split()
lines, size, n = [], 0, 0
while size < big_mb * 1024 * 1024:
    line = " ".join(words[(n + k) % len(words)] for k in range(12))[:76]
    if n % 1000 == 0:
        line = "." + line  # a leading dot now and then, for the dot doubling
    lines.append(line)
    size += len(line) + 2
    n += 1
write("big", lines)
EOF
}

# start_helper NAME COMMAND...: starts a helper that prints its port on the
# first line of standard output; sets HELPER_PORT.
start_helper() {
  local name="$1" tries
  shift
  "$@" >"$WORK/$name.port" 2>"$WORK/$name.err" &
  BACKGROUND_PIDS+=($!)
  HELPER_PORT=""
  for ((tries = 0; tries < 100; ++tries)); do
    HELPER_PORT="$(head -n1 "$WORK/$name.port" 2>/dev/null || true)"
    [[ -n "$HELPER_PORT" ]] && return
    sleep 0.1
  done
  die "$name did not start: $(cat "$WORK/$name.err")"
}

# start_sink: the SMTP sink on 127.0.0.1; sets SINK_PORT.
start_sink() {
  start_helper sink /usr/bin/python3 "$SOURCE_DIR/bench/smtp_sink.py" --log "$WORK/sink.log" \
    --lifetime 1800
  SINK_PORT="$HELPER_PORT"
}

# use_port PORT: every tool sends to 127.0.0.1:PORT from now on.
use_port() {
  PORT="$1"
  cat >"$WORK/msmtprc" <<EOF
defaults
syslog off
account sink
host 127.0.0.1
port $PORT
domain localhost
auth login
user $LOGIN_USER
password $LOGIN_PASSWORD
tls off
from $SENDER
account default : sink
EOF
  chmod 600 "$WORK/msmtprc"
}

# begin_bench [QUILLET_SEND | BUILD_DIR]: tools and program ready, WORK made,
# and everything cleaned up on exit.
begin_bench() {
  install_missing_tools
  find_quillet_send "${1:-}"
  WORK="$(mktemp -d)"
  trap cleanup EXIT
}

cleanup() {
  local pid
  for pid in "${BACKGROUND_PIDS[@]}"; do
    kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null
  done
  [[ -n "${WORK:-}" ]] && rm -rf "$WORK"
}

# send TOOL KIND: one letter ("small" or "big") by one tool to 127.0.0.1:PORT,
# with AUTH LOGIN; the tool runs under the command prefix in RUN, if any.
RUN=()
send() {
  local tool="$1" kind="$2"
  case "$tool" in
    quillet-send)
      QUILLET_PASSWORD="$LOGIN_PASSWORD" "${RUN[@]}" "$QUILLET_SEND" --server 127.0.0.1 \
        --port "$PORT" --login "$LOGIN_USER" --from "$SENDER" --to "$RECIPIENT" \
        --subject "$SUBJECT" --body "$WORK/$kind.body" ;;
    curl)
      "${RUN[@]}" curl -sS "smtp://127.0.0.1:$PORT/localhost" --mail-from "$SENDER" \
        --mail-rcpt "$RECIPIENT" --upload-file "$WORK/$kind.eml" \
        --user "$LOGIN_USER:$LOGIN_PASSWORD" --login-options AUTH=LOGIN ;;
    msmtp)
      "${RUN[@]}" msmtp -C "$WORK/msmtprc" "$RECIPIENT" <"$WORK/$kind.eml" ;;
    swaks)
      "${RUN[@]}" swaks --server 127.0.0.1 --port "$PORT" --helo localhost --auth LOGIN \
        --auth-user "$LOGIN_USER" --auth-password "$LOGIN_PASSWORD" \
        --from "$SENDER" --to "$RECIPIENT" --data "@$WORK/$kind.eml" >/dev/null ;;
  esac
}

delivered() { [[ -f "$WORK/sink.log" ]] && wc -l <"$WORK/sink.log" || echo 0; }
