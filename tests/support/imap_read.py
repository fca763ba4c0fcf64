#!/usr/bin/python3
"""Reads a test IMAP server's folders or messages with Python's imaplib.

folders: one line per folder, its name in UTF-8.
messages: for each message, a line "folder<TAB>flags<TAB>length" followed by
the message's bytes as FETCH BODY.PEEK[] gives them.
"""
import argparse
import base64
import imaplib
import re
import ssl
import sys


def decode_name(name):
    def shifted(match):
        text = match.group(1)
        if text == "":
            return "&"
        text = text.replace(",", "/")
        text += "=" * (-len(text) % 4)
        return base64.b64decode(text).decode("utf-16-be")
    return re.sub(r"&([^-]*)-", shifted, name)


def folder_names(client):
    status, lines = client.list('""', '"*"')
    names = []
    for line in lines:
        if isinstance(line, tuple):
            line = line[0] + b'"' + line[1] + b'"'
        match = re.match(rb'\((.*?)\) (?:"."|NIL) (.*)$', line)
        name = match.group(2).decode("ascii")
        if name.startswith('"'):
            name = name[1:-1].replace('\\"', '"').replace("\\\\", "\\")
        names.append(name)
    return names


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("what", choices=["folders", "messages"])
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--user", required=True)
    parser.add_argument("--password", required=True)
    parser.add_argument("--ca", required=True)
    args = parser.parse_args()
    context = ssl.create_default_context(cafile=args.ca)
    client = imaplib.IMAP4_SSL("127.0.0.1", args.port, ssl_context=context, timeout=20)
    client.login(args.user, args.password)
    out = sys.stdout.buffer
    for name in folder_names(client):
        if args.what == "folders":
            out.write(decode_name(name).encode("utf-8") + b"\n")
            continue
        client.select('"' + name + '"', readonly=True)
        status, found = client.search(None, "ALL")
        for number in found[0].split():
            status, parts = client.fetch(number, "(FLAGS BODY.PEEK[])")
            head, data = parts[0]
            flags = re.search(rb"FLAGS \((.*?)\)", head).group(1)
            out.write(decode_name(name).encode("utf-8") + b"\t" + flags + b"\t" +
                      str(len(data)).encode() + b"\n" + data)
    client.logout()


main()
