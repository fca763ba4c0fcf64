#!/usr/bin/env bash
# Attachment benchmark: one letter with a file of ATTACH_MB megabytes
# (default 100, random bytes) to the fast local sink (bench/smtp_sink.py on
# 127.0.0.1, ephemeral port), ATTACH_RUNS times (default 3), the tools taking
# turns letter by letter:
#
#   quillet-send  --attach FILE, encoding the file while it sends
#   plain         quillet-send with the same text and no file: its peak memory
#                 is what the file may add to
#   curl          uploading the same letter prepared in advance (the wire and
#                 the sink's own time: no encoding)
#   swaks         --attach @FILE
#
#   bench/attachment.sh [QUILLET_SEND | BUILD_DIR]
#
# Prints the best and median wall time, CPU time and peak memory of each
# tool (/usr/bin/time), the peak above the plain letter's, and the best time
# over quillet-send's.
set -euo pipefail

readonly SCRIPT_NAME=attachment.sh
readonly ATTACH_MB="${ATTACH_MB:-100}"
readonly ATTACH_RUNS="${ATTACH_RUNS:-3}"
readonly ATTACH_TOOLS=(quillet-send plain curl swaks)
source "$(dirname "$0")/bench_tools.sh"

# The file, the letter's text, and the whole message for curl: multipart/mixed
# with the file in Base64 lines of 76 characters, CR LF line ends.
make_attachment_letter() {
  /usr/bin/python3 - "$WORK" "$ATTACH_MB" "$SENDER" "$RECIPIENT" "$SUBJECT" <<'PY'
import base64, os, sys
work, mb, sender, recipient, subject = sys.argv[1], float(sys.argv[2]), *sys.argv[3:]
size = int(mb * 1024 * 1024)
text = "Hello,\n\nthe file is attached.\n"
with open(f"{work}/text.body", "w") as f:
    f.write(text)
with open(f"{work}/file.bin", "wb") as f:
    left = size
    while left:
        block = os.urandom(min(left, 1 << 20))
        f.write(block)
        left -= len(block)
boundary = "=_bench_boundary"
with open(f"{work}/attach.eml", "wb") as out, open(f"{work}/file.bin", "rb") as source:
    out.write((f"From: {sender}\r\nTo: {recipient}\r\nSubject: {subject}\r\n"
               "Date: Mon, 01 Jan 2024 12:00:00 +0000\r\nMIME-Version: 1.0\r\n"
               f"Content-Type: multipart/mixed; boundary=\"{boundary}\"\r\n\r\n"
               f"--{boundary}\r\nContent-Type: text/plain; charset=us-ascii\r\n\r\n"
               + text.replace("\n", "\r\n") +
               f"--{boundary}\r\nContent-Type: application/octet-stream; name=\"file.bin\"\r\n"
               "Content-Disposition: attachment; filename=\"file.bin\"\r\n"
               "Content-Transfer-Encoding: base64\r\n\r\n").encode())
    while True:
        block = source.read(57 * 18396)
        if not block:
            break
        encoded = base64.b64encode(block)
        out.write(b"".join(encoded[i:i + 76] + b"\r\n" for i in range(0, len(encoded), 76)))
    out.write(f"--{boundary}--\r\n".encode())
PY
}

send_attachment() {
  local quillet=(env QUILLET_PASSWORD="$LOGIN_PASSWORD" "$QUILLET_SEND" --server 127.0.0.1
    --port "$PORT" --login "$LOGIN_USER" --from "$SENDER" --to "$RECIPIENT"
    --subject "$SUBJECT" --body "$WORK/text.body")
  case "$1" in
    quillet-send) "${RUN[@]}" "${quillet[@]}" --attach "$WORK/file.bin" ;;
    plain) "${RUN[@]}" "${quillet[@]}" ;;
    curl)
      "${RUN[@]}" curl -sS "smtp://127.0.0.1:$PORT/localhost" --mail-from "$SENDER" \
        --mail-rcpt "$RECIPIENT" --upload-file "$WORK/attach.eml" \
        --user "$LOGIN_USER:$LOGIN_PASSWORD" --login-options AUTH=LOGIN ;;
    swaks)
      "${RUN[@]}" swaks --server 127.0.0.1 --port "$PORT" --helo localhost --auth LOGIN \
        --auth-user "$LOGIN_USER" --auth-password "$LOGIN_PASSWORD" --from "$SENDER" \
        --to "$RECIPIENT" --header "Subject: $SUBJECT" --body "@$WORK/text.body" \
        --attach "@$WORK/file.bin" --suppress-data >/dev/null ;;
  esac
}

# time_attachment TOOL: appends "wall_us cpu_ms peak_kb" to $WORK/TOOL.runs.
time_attachment() {
  local start end
  RUN=(/usr/bin/time -f "%U %S %M" -o "$WORK/usage")
  start=${EPOCHREALTIME/./}
  send_attachment "$1" >"$WORK/last.out" 2>&1 || die "$1 failed: $(cat "$WORK/last.out")"
  end=${EPOCHREALTIME/./}
  local user system peak
  read -r user system peak <<<"$(tail -n1 "$WORK/usage")"
  echo "$((end - start)) $(/usr/bin/python3 -c "print(round(($user + $system) * 1000))") $peak" \
    >>"$WORK/$1.runs"
}

report() {
  /usr/bin/python3 - "$WORK" "$ATTACH_MB" "$ATTACH_RUNS" "${ATTACH_TOOLS[@]}" <<'PY'
import statistics, sys
work, mb, runs, tools = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4:]
rows = {t: sorted([int(v) for v in line.split()] for line in open(f"{work}/{t}.runs")) for t in tools}
base = rows["quillet-send"][0][0]
plain_peak = min(p for _, _, p in rows["plain"]) / 1024
print(f"| 1 letter, {mb} MB file, best of {runs} | best s | median s | CPU s | peak MB "
      "| peak above plain MB | best / quillet-send |")
print("|---|---:|---:|---:|---:|---:|---:|")
for t in tools:
    best = rows[t][0]
    median = statistics.median(w for w, _, _ in rows[t])
    print(f"| {t} | {best[0] / 1e6:.3f} | {median / 1e6:.3f} | {best[1] / 1000:.2f} "
          f"| {best[2] / 1024:.1f} | {best[2] / 1024 - plain_peak:.1f} | {best[0] / base:.2f} |")
PY
}

main() {
  begin_bench "${1:-}"
  make_attachment_letter
  start_sink
  use_port "$SINK_PORT"
  say "sink on 127.0.0.1:$PORT; $ATTACH_RUNS letters with a file of $ATTACH_MB MB; $(nproc) cores"
  say "load average before: $(load_average)"
  local i tool
  for ((i = 0; i < ATTACH_RUNS; ++i)); do
    for tool in "${ATTACH_TOOLS[@]}"; do time_attachment "$tool"; done
  done
  local expected=$((ATTACH_RUNS * ${#ATTACH_TOOLS[@]}))
  [[ "$(delivered)" -eq "$expected" ]] || die "sink took $(delivered) letters, not $expected"
  say "load average after: $(load_average)"
  report
}

main "$@"
