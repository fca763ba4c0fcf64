#!/bin/sh
# Runs quillet-send against aiosmtpd at 10.255.0.1, inside the network
# namespace this script is started in (unshare -n): the address sits on the
# namespace's own loopback interface, so nothing leaves it, yet it is not a
# loopback address and counts as another machine.
#
# remote_server.sh PROGRAM SERVER_SCRIPT FOLDER [OPTION...]
# The server records its letters in FOLDER; the exit status is quillet-send's.
set -eu
program=$1
server_script=$2
folder=$3
shift 3
address=10.255.0.1

ip link set lo up
ip addr add "$address/32" dev lo
/usr/bin/python3 "$server_script" --folder "$folder" --login quillet --password s3cret \
  --host "$address" > "$folder/port" &
server=$!
tries=0
while [ ! -s "$folder/port" ] && [ "$tries" -lt 200 ]; do
  sleep 0.1
  tries=$((tries + 1))
done
status=0
"$program" --server "$address" --port "$(head -n 1 "$folder/port")" --login quillet \
  --from a@example.ru --to b@example.ru "$@" || status=$?
kill "$server"
wait "$server" 2>/dev/null || true
exit "$status"
