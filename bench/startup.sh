#!/usr/bin/env bash
# The window's start as a user meets it - painted and taking a key - against
# a bare Qt Widgets program (a main window with one drop-down box and one
# text editor) built here with the same compiler and build type, both under
# the same X server (a private Xvfb unless DISPLAY is set; offscreen without
# either). Each run goes until the first key is drawn (startup/FirstKeyProbe).
#
#   bench/startup.sh [BUILD_DIR]
#
# Cases, the programs taking turns run by run (RUNS each, default 9):
#   empty       no stored lists, no draft
#   lists       five stored lists of LIST_ENTRIES entries each (10,000),
#               windows-1251 under a Russian locale
#   files       a draft with FILES attached files (1,000 of 2 KB), against
#               the empty start plus the time to stat the files; then how
#               long keys typed in that window take to be drawn
# It prints each program's median wall and CPU time and the ratios, and the
# shared libraries each program has mapped when the key is drawn.
# COUNT=instructions counts instructions with callgrind instead (one run
# each; slow, but steady on a busy machine).
set -euo pipefail

readonly SOURCE_DIR="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD_DIR="$(cd "${1:-$SOURCE_DIR/build}" 2>/dev/null && pwd || echo "${1:-$SOURCE_DIR/build}")"
RUNS="${RUNS:-9}"
LIST_ENTRIES="${LIST_ENTRIES:-10000}"
FILES="${FILES:-1000}"
COUNT="${COUNT:-time}"

say() { printf '%s\n' "$*"; }
die() { printf 'startup.sh: %s\n' "$*" >&2; exit 1; }

say "building in $BUILD_DIR"
cmake -S "$SOURCE_DIR" -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUILLET_WITH_BENCH=ON >/dev/null
cmake --build "$BUILD_DIR" -j"$(nproc)" --target quillet quillet_minimal_window quillet_first_key_probe >/dev/null
BIN="$BUILD_DIR/bin"
PROBE="$(find "$BUILD_DIR" -name 'libquillet_first_key_probe.so' | head -n 1)"
[[ -n "$PROBE" ]] || die "the probe library was not built"

WORK="$(mktemp -d)"
XVFB_PID=""
cleanup() {
  [[ -n "$XVFB_PID" ]] && kill "$XVFB_PID" 2>/dev/null
  rm -rf "$WORK"
}
trap cleanup EXIT

# The display: the one given, else a private Xvfb, else offscreen.
if [[ -z "${DISPLAY:-}" ]] && command -v Xvfb >/dev/null; then
  exec {display_fd}<> <(:)
  Xvfb -displayfd "$display_fd" -nolisten tcp -screen 0 1280x1024x24 >/dev/null 2>&1 &
  XVFB_PID=$!
  read -r -t 10 number <&"$display_fd" || die "Xvfb did not start"
  export DISPLAY=":$number" QT_QPA_PLATFORM=xcb
elif [[ -z "${DISPLAY:-}" ]]; then
  export QT_QPA_PLATFORM=offscreen
fi
# Neither program asks a session bus or a keyring here.
unset DBUS_SESSION_BUS_ADDRESS
locale_name=C.UTF-8
if locale -a 2>/dev/null | grep -qix 'ru_RU.utf8'; then locale_name=ru_RU.UTF-8; fi
export LC_ALL="$locale_name" LANG="$locale_name"

# One program folder a case, each with its own copy of the program (the
# settings, the lists and the draft are looked for beside it).
# The program finds its libraries at ../lib/quillet from where it lies.
make_folder() {
  local folder="$WORK/$1"
  mkdir -p "$folder/lib"
  ln -s "$BUILD_DIR/lib/quillet" "$folder/lib/quillet"
  mkdir "$folder/bin"
  cp "$BIN/quillet" "$folder/bin/quillet"
  echo "$folder/bin"
}
EMPTY="$(make_folder empty)"
LISTS="$(make_folder lists)"
FILED="$(make_folder files)"
/usr/bin/python3 - "$LISTS" "$LIST_ENTRIES" "$FILED" "$FILES" <<'EOF'
import os, random, sys
lists, entries, filed, files = sys.argv[1], int(sys.argv[2]), sys.argv[3], int(sys.argv[4])
random.seed(7)
first = ["Анна", "Борис", "Вера", "Глеб", "Дарья", "Егор", "Жанна", "Зоя", "Игорь", "Кира", "anna", "Boris"]
last = ["Иванова", "Петров", "Сидорова", "Кузнецов", "Smith", "Орлова", "Lee", "Волков"]
for name in ["Theme1.txt", "Body.txt", "From.txt", "To.txt", "Theme.txt"]:
    lines = []
    for n in range(entries):
        who = f"{random.choice(first)} {random.choice(last)}"
        lines.append(f"{who} <user{random.randrange(10**6)}@example{n % 97}.org>" if n % 3 else f"{who} {n}")
    with open(os.path.join(lists, name), "wb") as f:
        f.write("\r\n".join(lines).encode("cp1251") + b"\r\n")
attached = os.path.join(filed, "attached")
os.makedirs(attached)
draft = ["Quillet draft 1"]
for n in range(files):
    path = os.path.join(attached, f"file{n:04}.txt")
    with open(path, "w") as f:
        f.write(f"file {n}\n" * 256)
    draft.append("Attachment=" + path.replace("\\", "\\\\"))
draft += ["Letter:", "Hello."]
with open(os.path.join(filed, "Quillet.draft"), "w") as f:
    f.write("\n".join(draft))
EOF

# run_once FOLDER PROGRAM: prints "wall cpu" seconds of one start (to the
# microsecond: /usr/bin/time says hundredths, a tenth of a start).
run_once() {
  (cd "$1" && LD_PRELOAD="$PROBE" /usr/bin/python3 -c '
import os, subprocess, sys, time
start = time.perf_counter()
child = subprocess.Popen(sys.argv[1:], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
_, _, usage = os.wait4(child.pid, 0)
print(f"{time.perf_counter() - start:.4f} {usage.ru_utime + usage.ru_stime:.4f}")' "$2")
}

# count_once FOLDER PROGRAM: prints the instructions of one start.
count_once() {
  local folder="$1" program="$2"
  (cd "$folder" && valgrind --tool=callgrind --callgrind-out-file=/dev/null \
      --trace-children=yes env LD_PRELOAD="$PROBE" "$program" 2>&1 >/dev/null || true) |
    awk '/Collected :/ {n = $NF} END {print n}'
}

median() { sort -n | awk '{v[NR]=$1} END {print (NR % 2) ? v[(NR+1)/2] : (v[NR/2] + v[NR/2+1]) / 2}'; }

# compare NAME FOLDER_A PROGRAM_A FOLDER_B PROGRAM_B: medians of both, in turns.
compare() {
  local name="$1" a_walls=() a_cpus=() b_walls=() b_cpus=() wall cpu i
  for ((i = 0; i < RUNS + 1; i++)); do
    read -r wall cpu < <(run_once "$2" "$3")
    ((i > 0)) && a_walls+=("$wall") && a_cpus+=("$cpu")
    read -r wall cpu < <(run_once "$4" "$5")
    ((i > 0)) && b_walls+=("$wall") && b_cpus+=("$cpu")
  done
  local aw ac bw bc
  aw="$(printf '%s\n' "${a_walls[@]}" | median)"
  ac="$(printf '%s\n' "${a_cpus[@]}" | median)"
  bw="$(printf '%s\n' "${b_walls[@]}" | median)"
  bc="$(printf '%s\n' "${b_cpus[@]}" | median)"
  printf '| %s | %s | %s | %s | %s | %s | %s |\n' "$name" "$aw" "$ac" "$bw" "$bc" \
    "$(awk -v a="$aw" -v b="$bw" 'BEGIN {printf "%.2f", (b > 0 ? a / b : 0)}')" \
    "$(awk -v a="$ac" -v b="$bc" 'BEGIN {printf "%.2f", (b > 0 ? a / b : 0)}')"
}

say "display: ${DISPLAY:-offscreen}, locale $LC_ALL, load average $(cut -d' ' -f1-3 /proc/loadavg)"
MINIMAL="$BIN/quillet_minimal_window"
if [[ "$COUNT" == instructions ]]; then
  say "| case | quillet instructions | reference instructions | ratio |"
  say "|---|---:|---:|---:|"
  minimal_ir="$(count_once "$EMPTY" "$MINIMAL")"
  for case in empty lists files; do
    folder="$WORK/$case/bin"
    ir="$(count_once "$folder" "$folder/quillet")"
    printf '| %s | %s | %s | %s |\n' "$case" "$ir" "$minimal_ir" \
      "$(awk -v a="$ir" -v b="$minimal_ir" 'BEGIN {printf "%.2f", a / b}')"
  done
else
  say "medians of $RUNS runs each, the programs taking turns"
  say "| case | quillet wall s | quillet CPU s | reference wall s | reference CPU s | wall ratio | CPU ratio |"
  say "|---|---:|---:|---:|---:|---:|---:|"
  compare "empty vs bare Qt" "$EMPTY" "$EMPTY/quillet" "$EMPTY" "$MINIMAL"
  compare "5 x $LIST_ENTRIES entries vs bare Qt" "$LISTS" "$LISTS/quillet" "$EMPTY" "$MINIMAL"
  compare "$FILES files vs empty" "$FILED" "$FILED/quillet" "$EMPTY" "$EMPTY/quillet"
  stat_time="$(/usr/bin/python3 -c '
import os, sys, time
folder = sys.argv[1]
names = [os.path.join(folder, n) for n in os.listdir(folder)]
start = time.perf_counter()
for name in names: os.stat(name)
print(f"{time.perf_counter() - start:.4f}")' "$FILED/attached")"
  say "stat of the $FILES files (python, one pass): $stat_time s"
  # Keys typed once the window with the files has settled, some of them
  # while it measures the letter again.
  (cd "$FILED" && QUILLET_PROBE_KEYS=12 QUILLET_PROBE_LATENCIES="$WORK/latencies" \
    LD_PRELOAD="$PROBE" "$FILED/quillet" >/dev/null 2>&1) || true
  say "12 keys typed with $FILES files attached, from key to drawn:" \
    "median $(median <"$WORK/latencies") ms, slowest $(sort -n "$WORK/latencies" | tail -n 1) ms"
fi

# What each program has mapped when the key is drawn.
for program in "$EMPTY/quillet" "$MINIMAL"; do
  list="$WORK/$(basename "$program").libraries"
  (cd "$EMPTY" && QUILLET_PROBE_LIBRARIES="$list" LD_PRELOAD="$PROBE" "$program" >/dev/null 2>&1) || true
  say "$(basename "$program"): $(grep -vc first_key_probe "$list") shared libraries mapped at the first key" \
    "($(grep -Ec '/libcurl|/libmagic' "$list") of libcurl and libmagic)"
done
