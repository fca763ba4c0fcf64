"""An HTTPS server for the autoconfig tests, Python standard library only.

Serves the files of --root by path (the query is ignored): a file NAME is
sent with status 200; a file NAME.redirect holds a URL sent as a 302
redirect. Every request line is appended to requests.log in the root. The
first line on standard output is the port.
"""

import argparse
import http.server
import os
import signal
import ssl
import sys
import threading
import time


class Handler(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        root = self.server.root
        with open(os.path.join(root, "requests.log"), "a", encoding="utf-8") as log:
            log.write(self.headers.get("Host", "") + " " + self.path + "\n")
        path = self.path.split("?", 1)[0].lstrip("/")
        target = os.path.normpath(os.path.join(root, path))
        if not target.startswith(root + os.sep):
            self.send_error(404)
            return
        if os.path.isfile(target + ".redirect"):
            with open(target + ".redirect", encoding="utf-8") as f:
                location = f.read().strip()
            self.send_response(302)
            self.send_header("Location", location)
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        if not os.path.isfile(target):
            self.send_error(404)
            return
        with open(target, "rb") as f:
            body = f.read()
        self.send_response(200)
        self.send_header("Content-Type", "text/xml")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *args):
        pass


def leave_with_parent(server):
    """A test that crashes cannot stop us; we go when it is gone."""
    parent = os.getppid()
    while os.getppid() == parent:
        time.sleep(0.5)
    server.shutdown()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--root", required=True)
    parser.add_argument("--cert", required=True)
    parser.add_argument("--key", required=True)
    options = parser.parse_args()
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(options.cert, options.key)
    server.socket = context.wrap_socket(server.socket, server_side=True)
    server.daemon_threads = True
    server.root = os.path.realpath(options.root)
    signal.signal(signal.SIGTERM, lambda *_: threading.Thread(target=server.shutdown).start())
    threading.Thread(target=leave_with_parent, args=(server,), daemon=True).start()
    print(server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    sys.exit(main())
