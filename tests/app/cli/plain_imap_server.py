#!/usr/bin/python3
"""An IMAP server that offers no STARTTLS and would take any login in clear
text: it answers the greeting and CAPABILITY, refuses everything else, and
writes every line it receives to the log file. One connection at a time, for
a bounded time.

plain_imap_server.py HOST PORT LOG
"""
import socket
import sys

host, port, log_path = sys.argv[1], int(sys.argv[2]), sys.argv[3]
listener = socket.create_server((host, port))
listener.settimeout(30)
with open(log_path, "ab", buffering=0) as log:
    while True:
        try:
            connection, _ = listener.accept()
        except socket.timeout:
            break
        connection.settimeout(10)
        stream = connection.makefile("rwb", buffering=0)
        stream.write(b"* OK plain test server ready\r\n")
        try:
            for line in stream:
                log.write(line)
                tag, _, command = line.decode("latin-1").partition(" ")
                if command.upper().startswith("CAPABILITY"):
                    stream.write(b"* CAPABILITY IMAP4rev1 AUTH=PLAIN AUTH=LOGIN\r\n")
                    stream.write(tag.encode() + b" OK done\r\n")
                elif command.upper().startswith("LOGOUT"):
                    stream.write(b"* BYE\r\n" + tag.encode() + b" OK bye\r\n")
                    break
                else:
                    stream.write(tag.encode() + b" NO not here\r\n")
        except (OSError, socket.timeout):
            pass
        connection.close()
