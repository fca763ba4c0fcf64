"""A small OAuth 2.0 authorization server for the tests, Python standard
library only, plain HTTP on 127.0.0.1 at a port the system picks (printed on
the first line of standard output). Loopback needs no TLS.

GET  /authorize   authorization code with PKCE S256 (RFC 7636): redirects to
                  redirect_uri with code and state, or with
                  error=access_denied while denying.
POST /token       grant_type=authorization_code (checks the code_verifier
                  against the challenge, the client and the redirect_uri) and
                  grant_type=refresh_token; refusals as RFC 6749 section 5.2.
                  Where the scope asked for openid, the answer holds an ID
                  token (OpenID Connect) naming the account as its email; it
                  is not signed. The account is the login_hint given.
POST /introspect  token=<t> -> {"active": true|false, "username": ...}
                  (RFC 7662).
POST /control     action=deny|allow|expire|revoke: deny or allow later
                  sign-ins, expire every access token issued so far, revoke
                  every refresh token issued so far.
GET  /stats       counts of what was asked, as JSON.

With --cert and --key it speaks HTTPS instead.
"""

import argparse
import base64
import hashlib
import http.server
import json
import os
import secrets
import signal
import ssl
import sys
import threading
import time
import urllib.parse


class State:
    def __init__(self, client_id, expires_in):
        self.lock = threading.Lock()
        self.client_id = client_id
        self.expires_in = expires_in
        self.deny = False
        self.codes = {}  # code -> (challenge, redirect_uri, account, openid)
        self.access = {}  # token -> [active, account]
        self.refresh = {}  # token -> [active, account, openid]
        self.stats = {"authorize": 0, "code": 0, "refresh": 0, "refused_refresh": 0,
                      "introspect": 0, "inactive": 0}

    def issue(self, account, with_refresh, openid):
        access = "at-" + secrets.token_urlsafe(16)
        self.access[access] = [True, account]
        answer = {"access_token": access, "token_type": "Bearer", "expires_in": self.expires_in}
        if with_refresh:
            refresh = "rt-" + secrets.token_urlsafe(16)
            self.refresh[refresh] = [True, account, openid]
            answer["refresh_token"] = refresh
        if openid:
            answer["id_token"] = self.id_token(account)
        return answer

    def id_token(self, account):
        now = int(time.time())
        claims = {"iss": "quillet-tests", "aud": self.client_id, "sub": "sub-" + account,
                  "email": account, "email_verified": True, "iat": now, "exp": now + 3600}
        parts = [{"alg": "none", "typ": "JWT"}, claims]
        encoded = [base64.urlsafe_b64encode(json.dumps(part).encode("utf-8")).rstrip(b"=")
                   for part in parts]
        return (b".".join(encoded) + b".").decode("ascii")


def s256(verifier):
    digest = hashlib.sha256(verifier.encode("ascii")).digest()
    return base64.urlsafe_b64encode(digest).rstrip(b"=").decode("ascii")


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    @property
    def state(self):
        return self.server.state

    def answer(self, status, body, content_type="application/json", headers=()):
        data = body.encode("utf-8") if isinstance(body, str) else body
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(data)))
        self.send_header("Cache-Control", "no-store")
        for name, value in headers:
            self.send_header(name, value)
        self.end_headers()
        self.wfile.write(data)

    def json(self, status, value):
        self.answer(status, json.dumps(value))

    def form(self):
        length = int(self.headers.get("Content-Length", "0"))
        fields = urllib.parse.parse_qs(self.rfile.read(length).decode("ascii", "replace"))
        return {name: values[0] for name, values in fields.items()}

    def do_GET(self):
        url = urllib.parse.urlsplit(self.path)
        if url.path == "/authorize":
            self.authorize({n: v[0] for n, v in urllib.parse.parse_qs(url.query).items()})
        elif url.path == "/stats":
            with self.state.lock:
                self.json(200, self.state.stats)
        else:
            self.answer(404, "not found", "text/plain")

    def do_POST(self):
        path = urllib.parse.urlsplit(self.path).path
        fields = self.form()
        with self.state.lock:
            if path == "/token":
                self.token(fields)
            elif path == "/introspect":
                self.introspect(fields)
            elif path == "/control":
                self.control(fields)
            else:
                self.answer(404, "not found", "text/plain")

    def authorize(self, query):
        state = self.state
        redirect = query.get("redirect_uri", "")
        if (query.get("client_id") != state.client_id or query.get("response_type") != "code"
                or query.get("code_challenge_method") != "S256" or not query.get("code_challenge")
                or not redirect.startswith("http://127.0.0.1:")):
            self.answer(400, "bad authorization request", "text/plain")
            return
        with state.lock:
            state.stats["authorize"] += 1
            answer = {"state": query.get("state", "")}
            if state.deny:
                answer["error"] = "access_denied"
            else:
                code = "code-" + secrets.token_urlsafe(12)
                openid = "openid" in query.get("scope", "").split()
                state.codes[code] = (query["code_challenge"], redirect, query.get("login_hint", ""),
                                     openid)
                answer["code"] = code
        location = redirect + ("&" if "?" in redirect else "?") + urllib.parse.urlencode(answer)
        self.answer(302, "", "text/plain", [("Location", location)])

    def token(self, fields):
        state = self.state
        if fields.get("client_id") != state.client_id:
            self.json(401, {"error": "invalid_client"})
            return
        grant = fields.get("grant_type")
        if grant == "authorization_code":
            found = state.codes.pop(fields.get("code", ""), None)
            if (found is None or found[1] != fields.get("redirect_uri")
                    or s256(fields.get("code_verifier", "")) != found[0]):
                self.json(400, {"error": "invalid_grant", "error_description": "bad code or verifier"})
                return
            state.stats["code"] += 1
            self.json(200, state.issue(found[2], True, found[3]))
        elif grant == "refresh_token":
            found = state.refresh.get(fields.get("refresh_token", ""))
            if found is None or not found[0]:
                state.stats["refused_refresh"] += 1
                self.json(400, {"error": "invalid_grant", "error_description": "token revoked"})
                return
            state.stats["refresh"] += 1
            self.json(200, state.issue(found[1], False, found[2]))
        else:
            self.json(400, {"error": "unsupported_grant_type"})

    def introspect(self, fields):
        state = self.state
        state.stats["introspect"] += 1
        found = state.access.get(fields.get("token", ""))
        if found is None or not found[0]:
            state.stats["inactive"] += 1
            self.json(200, {"active": False})
        else:
            self.json(200, {"active": True, "username": found[1]})

    def control(self, fields):
        state = self.state
        action = fields.get("action")
        if action in ("deny", "allow"):
            state.deny = action == "deny"
        elif action == "expire":
            for entry in state.access.values():
                entry[0] = False
        elif action == "revoke":
            for entry in state.refresh.values():
                entry[0] = False
        else:
            self.json(400, {"error": "unknown action"})
            return
        self.json(200, {"done": action})


def leave_with_parent(server):
    """A test that crashes cannot stop us; we go when it is gone."""
    parent = os.getppid()
    while os.getppid() == parent:
        time.sleep(0.5)
    server.shutdown()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--client-id", default="quillet-tests")
    parser.add_argument("--expires-in", type=int, default=3600)
    parser.add_argument("--cert")
    parser.add_argument("--key")
    options = parser.parse_args()
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    if options.cert:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(options.cert, options.key)
        server.socket = context.wrap_socket(server.socket, server_side=True)
    server.daemon_threads = True
    server.state = State(options.client_id, options.expires_in)
    signal.signal(signal.SIGTERM, lambda *_: threading.Thread(target=server.shutdown).start())
    threading.Thread(target=leave_with_parent, args=(server,), daemon=True).start()
    print(server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    sys.exit(main())
