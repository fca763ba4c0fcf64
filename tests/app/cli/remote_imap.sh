#!/bin/sh
# Runs quillet-send with a copy to an IMAP server at 10.255.0.1 that offers no
# encryption, inside the network namespace this script is started in
# (unshare -n): the address is not loopback, so it counts as another machine.
# aiosmtpd at the same address takes the letter (the SMTP password is allowed
# in clear text there, the IMAP one must not go).
#
# remote_imap.sh PROGRAM SMTP_SCRIPT IMAP_SCRIPT FOLDER
# The IMAP server logs what it received in FOLDER/imap.log; the exit status
# is quillet-send's.
set -eu
program=$1
smtp_script=$2
imap_script=$3
folder=$4
address=10.255.0.1
imap_port=1143

ip link set lo up
ip addr add "$address/32" dev lo
/usr/bin/python3 "$smtp_script" --folder "$folder" --login quillet --password s3cret \
  --host "$address" > "$folder/port" &
smtp=$!
/usr/bin/python3 "$imap_script" "$address" "$imap_port" "$folder/imap.log" &
imap=$!
tries=0
while { [ ! -s "$folder/port" ] || ! [ -e "$folder/imap.log" ]; } && [ "$tries" -lt 200 ]; do
  sleep 0.1
  tries=$((tries + 1))
done
status=0
"$program" --server "$address" --port "$(head -n 1 "$folder/port")" --login quillet \
  --from a@example.ru --to b@example.ru --allow-plain-password \
  --sent-copy "imap://$address:$imap_port" --sent-copy-required || status=$?
kill "$smtp" "$imap"
wait "$smtp" 2>/dev/null || true
wait "$imap" 2>/dev/null || true
exit "$status"
