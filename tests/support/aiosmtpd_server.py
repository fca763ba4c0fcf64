"""A real SMTP server for the tests: aiosmtpd on 127.0.0.1 (or the --host
address, ::1 for instance) at a port the system picks, printed on the first
line of standard output.

AUTH LOGIN and PLAIN are offered over plain text (but not the mechanisms named
with --exclude-mechanism) and accept one login and password; others get 535. With --tls starttls (and --cert, --key) the server
offers STARTTLS, requires it before anything else and offers AUTH only after
it; --inject adds bytes to the write of the 220 reply to STARTTLS, as an
attacker in between would. With --tls implicit it speaks TLS from the first
byte. Recipients named with --refuse get 550. With --pipelining the EHLO
reply offers PIPELINING (RFC 2920; aiosmtpd reads commands one by one as they
come, however they were sent). Each letter
received becomes three files in --folder, written whole and then renamed:
N.meta (lines "from <addr>", "rcpt <addr>", "login <login>", "login-tls <TLS
version in force at the login>"), N.eml (the data
bytes as received, dots unstuffed) and N.headers (one "Name<TAB>value" line a
header, unfolded and decoded from RFC 2047 by Python's email package, UTF-8).

With --oauth the server also offers OAUTHBEARER (RFC 7628) and XOAUTH2 (the
form Google and Microsoft take), each with or without the initial response. A
token is good when it is one of the --oauth-token values or, with
--introspect URL, when that URL answers the RFC 7662 request (POST
"token=<token>") with {"active": true}. A refused token gets a 334 challenge
holding Base64 JSON {"status":"invalid_token","scope":...,"schemes":"bearer"};
the client must answer it with the byte 0x01 (OAUTHBEARER) or an empty line
(XOAUTH2) and then gets 535, or 501 for any other answer. The meta file then
names the account as "login <user>" and "mechanism <name>" for every login.
"""

import argparse
import asyncio
import email
import email.header
import email.policy
import json
import os
import signal
import ssl
import sys
import urllib.parse
import urllib.request
import warnings
from base64 import b64decode

from aiosmtpd.smtp import MISSING, SMTP, AuthResult, LoginPassword


# aiosmtpd itself still sets the deprecated Session.login_data after a login.
warnings.filterwarnings("ignore", message="Session.login_data is deprecated")


def parse_arguments():
    parser = argparse.ArgumentParser()
    parser.add_argument("--folder", required=True)
    parser.add_argument("--login", required=True)
    parser.add_argument("--password", required=True)
    parser.add_argument("--refuse", action="append", default=[])
    parser.add_argument("--tls", choices=["none", "starttls", "implicit"], default="none")
    parser.add_argument("--cert")
    parser.add_argument("--key")
    parser.add_argument("--inject", default="")
    parser.add_argument("--smtputf8", action="store_true")
    parser.add_argument("--host", default="127.0.0.1")
    parser.add_argument("--exclude-mechanism", action="append", default=[])
    parser.add_argument("--pipelining", action="store_true")
    parser.add_argument("--oauth", action="store_true")
    parser.add_argument("--oauth-token", action="append", default=[])
    parser.add_argument("--introspect")
    parser.add_argument("--oauth-scope", default="https://mail.google.com/")
    return parser.parse_args()


def write_whole(path, data):
    temporary = path + ".tmp"
    with open(temporary, "wb") as out:
        out.write(data)
    os.replace(temporary, path)


def decoded_headers(data):
    message = email.message_from_bytes(data, policy=email.policy.compat32)
    lines = []
    for name, value in message.items():
        if isinstance(value, email.header.Header):
            # Raw 8-bit header text, as RFC 6532 allows: read as UTF-8.
            text = b"".join(part for part, _ in email.header.decode_header(value)).decode("utf-8", "replace")
        else:
            unfolded = value.replace("\r\n", "").replace("\n", "")
            text = str(email.header.make_header(email.header.decode_header(unfolded)))
        lines.append(f"{name}\t{text}\n")
    return "".join(lines).encode("utf-8")


def default_reading(data):
    try:
        message = email.message_from_bytes(data, policy=email.policy.default)
        lines = [f"{name}\t{message[name]}\n" for name in message.keys()]
        return "".join(lines).encode("utf-8"), message.get_content().encode("utf-8")
    except Exception as error:  # a letter Python cannot read is a finding, not a crash
        text = f"unreadable\t{error!r}\n".encode("utf-8")
        return text, text


class OAuthLogin:
    """What a good token logged in as: the account the client named."""

    def __init__(self, login):
        self.login = login


class TokenChecker:
    def __init__(self, tokens, introspect, scope):
        self.tokens = set(tokens)
        self.introspect = introspect
        self.scope = scope

    def _introspected(self, token):
        body = urllib.parse.urlencode({"token": token}).encode("ascii")
        with urllib.request.urlopen(self.introspect, data=body, timeout=10) as answer:
            return json.load(answer).get("active") is True

    async def good(self, token):
        if self.introspect is None:
            return token in self.tokens
        loop = asyncio.get_running_loop()
        return await loop.run_in_executor(None, self._introspected, token)


def parse_oauthbearer(message):
    """(user, token) of "n,a=user,^Ahost=...^Aauth=Bearer token^A^A"."""
    header, _, rest = message.partition(b"\x01")
    parts = header.split(b",")
    if len(parts) != 3 or parts[0] not in (b"n", b"y") or parts[2] != b"":
        return None
    user = parts[1][2:] if parts[1].startswith(b"a=") else b""
    user = user.replace(b"=2C", b",").replace(b"=3D", b"=")
    fields = rest.split(b"\x01")
    if fields[-2:] != [b"", b""]:
        return None
    for field in fields[:-2]:
        key, _, value = field.partition(b"=")
        if key == b"auth" and value.startswith(b"Bearer "):
            return user, value[len(b"Bearer "):]
    return None


def parse_xoauth2(message):
    """(user, token) of "user=<user>^Aauth=Bearer <token>^A^A"."""
    fields = message.split(b"\x01")
    if len(fields) != 4 or fields[2:] != [b"", b""]:
        return None
    if not fields[0].startswith(b"user=") or not fields[1].startswith(b"auth=Bearer "):
        return None
    return fields[0][len(b"user="):], fields[1][len(b"auth=Bearer "):]


class Recorder:
    def __init__(self, folder, refused, tokens=None):
        self.folder = folder
        self.refused = {address.lower() for address in refused}
        self.count = 0
        self.tokens = tokens

    async def _oauth(self, server, args, mechanism, parse, decline):
        if len(args) == 1:
            message = await server.challenge_auth("")
            if message is MISSING:
                return AuthResult(success=False)
        else:
            try:
                message = b64decode(args[1].encode(), validate=True)
            except Exception:
                await server.push("501 5.5.2 Can't decode base64")
                return AuthResult(success=False, handled=True)
        parsed = parse(message)
        if parsed is None:
            await server.push("501 5.5.2 Malformed " + mechanism + " message")
            return AuthResult(success=False, handled=True)
        user, token = parsed
        server.session.auth_mechanism = mechanism
        if await self.tokens.good(token.decode("latin-1")):
            return AuthResult(success=True, auth_data=OAuthLogin(user))
        refusal = {"status": "invalid_token", "scope": self.tokens.scope, "schemes": "bearer"}
        answer = await server.challenge_auth(json.dumps(refusal))
        if answer is MISSING:
            return AuthResult(success=False)
        if answer != decline:
            await server.push("501 5.5.2 The refusal was answered wrongly")
            return AuthResult(success=False, handled=True)
        return AuthResult(success=False, handled=False)

    async def auth_OAUTHBEARER(self, server, args):
        return await self._oauth(server, args, "OAUTHBEARER", parse_oauthbearer, b"\x01")

    async def auth_XOAUTH2(self, server, args):
        return await self._oauth(server, args, "XOAUTH2", parse_xoauth2, b"")

    async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
        if address.lower() in self.refused:
            return "550 5.1.1 No such user here"
        envelope.rcpt_tos.append(address)
        return "250 OK"

    async def handle_DATA(self, server, session, envelope):
        self.count += 1
        base = os.path.join(self.folder, str(self.count))
        meta = [f"from {envelope.mail_from}\n"]
        meta += [f"rcpt {address}\n" for address in envelope.rcpt_tos]
        meta += [f"option {option}\n" for option in envelope.mail_options]
        if isinstance(session.auth_data, (LoginPassword, OAuthLogin)):
            meta.append(f"login {session.auth_data.login.decode('latin-1')}\n")
        if getattr(session, "auth_mechanism", None):
            meta.append(f"mechanism {session.auth_mechanism}\n")
        if getattr(session, "login_tls", None):
            meta.append(f"login-tls {session.login_tls}\n")
        data = envelope.original_content or envelope.content
        write_whole(base + ".eml", data)
        write_whole(base + ".headers", decoded_headers(data))
        headers, body = default_reading(data)
        write_whole(base + ".default", headers)
        write_whole(base + ".body", body)
        write_whole(base + ".meta", "".join(meta).encode("utf-8"))
        return "250 Message accepted for delivery"


class PipeliningRecorder(Recorder):
    async def handle_EHLO(self, server, session, envelope, hostname, responses):
        # With this hook in place the server leaves the greeting's name to it.
        session.host_name = hostname
        return responses[:-1] + ["250-PIPELINING"] + responses[-1:]


def make_authenticator(login, password):
    def authenticate(server, session, envelope, mechanism, auth_data):
        good = (
            isinstance(auth_data, LoginPassword)
            and auth_data.login == login.encode("latin-1")
            and auth_data.password == password.encode("latin-1")
        )
        session.auth_mechanism = mechanism
        secure = server.transport.get_extra_info("ssl_object")
        session.login_tls = secure.version() if secure is not None else None
        return AuthResult(success=good, handled=False, auth_data=auth_data if good else None)

    return authenticate


class Server(SMTP):
    """aiosmtpd's server, able to add bytes to its reply to STARTTLS."""

    def __init__(self, *args, inject=b"", **kwargs):
        super().__init__(*args, **kwargs)
        self.inject = inject
        # RFC 4954 section 4: an initial response makes a long AUTH line.
        self.command_size_limits["AUTH"] = self.line_length_limit - 1

    async def push(self, status):
        if self.inject and status == "220 Ready to start TLS":
            self._writer.write(status.encode("ascii") + b"\r\n" + self.inject)
            return
        await super().push(status)


def tls_context(arguments):
    if arguments.tls == "none":
        return None
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(arguments.cert, arguments.key)
    return context


async def serve(arguments):
    loop = asyncio.get_running_loop()
    recorder_class = PipeliningRecorder if arguments.pipelining else Recorder
    tokens = TokenChecker(arguments.oauth_token, arguments.introspect, arguments.oauth_scope)
    recorder = recorder_class(arguments.folder, arguments.refuse, tokens)
    excluded = list(arguments.exclude_mechanism)
    if not arguments.oauth:
        excluded += ["OAUTHBEARER", "XOAUTH2"]
    authenticator = make_authenticator(arguments.login, arguments.password)
    context = tls_context(arguments)
    starttls = arguments.tls == "starttls"
    server = await loop.create_server(
        lambda: Server(
            recorder,
            hostname="aiosmtpd.test",
            auth_require_tls=starttls,
            authenticator=authenticator,
            timeout=60,
            tls_context=context if starttls else None,
            require_starttls=starttls,
            inject=arguments.inject.encode("latin-1"),
            enable_SMTPUTF8=arguments.smtputf8,
            auth_exclude_mechanism=excluded,
        ),
        host=arguments.host,
        port=0,
        ssl=context if arguments.tls == "implicit" else None,
    )
    print(server.sockets[0].getsockname()[1], flush=True)
    stop = loop.create_future()
    loop.add_signal_handler(signal.SIGTERM, stop.set_result, None)
    await stop
    server.close()


if __name__ == "__main__":
    asyncio.run(serve(parse_arguments()))
    sys.exit(0)
