#!/usr/bin/python3
"""An IMAP server on 127.0.0.1 that offers only AUTH=XOAUTH2 (with SASL-IR),
refuses every login and writes every line it receives to the log file. It
prints its port first; it serves one connection at a time for a bounded time.

bearer_imap_server.py LOG
"""
import socket
import sys

log_path = sys.argv[1]
listener = socket.create_server(("127.0.0.1", 0))
listener.settimeout(30)
print(listener.getsockname()[1], flush=True)
with open(log_path, "ab", buffering=0) as log:
    while True:
        try:
            connection, _ = listener.accept()
        except socket.timeout:
            break
        connection.settimeout(10)
        stream = connection.makefile("rwb", buffering=0)
        stream.write(b"* OK bearer test server ready\r\n")
        try:
            for line in stream:
                log.write(line)
                tag, _, command = line.decode("latin-1").partition(" ")
                if command.upper().startswith("CAPABILITY"):
                    stream.write(b"* CAPABILITY IMAP4rev1 SASL-IR AUTH=XOAUTH2\r\n")
                    stream.write(tag.encode() + b" OK done\r\n")
                elif command.upper().startswith("LOGOUT"):
                    stream.write(b"* BYE\r\n" + tag.encode() + b" OK bye\r\n")
                    break
                else:
                    stream.write(tag.encode() + b" NO not here\r\n")
        except (OSError, socket.timeout):
            pass
        connection.close()
