"""The tests' SMTP server: aiosmtpd, every accepted message delivered into one Maildir.

Run by start.sh as: smtpd.py DIR PORT TLS_PORT USER MAILDIR UID GID
  PORT takes STARTTLS, TLS_PORT is implicit TLS; both on 127.0.0.1.
  AUTH is required: PLAIN and LOGIN against the salted SHA-512 in DIR/users, XOAUTH2 and
  OAUTHBEARER against the SHA-256 of the bearer token in DIR/oauth/tokens.
  RCPT TO a local part starting with "reject" gets 550 (for tests of refused mail).
  Each message is stored with Return-Path, one Delivered-To per recipient and a Received
  line prepended; the rest byte for byte.
"""
import asyncio
import base64
import collections
import hashlib
import hmac
import json
import logging
import os
import signal
import ssl
import sys
import time
import warnings
from email.utils import formatdate

from aiosmtpd.smtp import MISSING, SMTP, AuthResult, LoginPassword

HOST = "127.0.0.1"
DIR, PORT, TLS_PORT, USER, MAILDIR, UID, GID = sys.argv[1:8]
PORT, TLS_PORT, UID, GID = int(PORT), int(TLS_PORT), int(UID), int(GID)

logging.basicConfig(filename=os.path.join(DIR, "smtpd", "smtpd.log"),
                    level=logging.DEBUG if os.environ.get("MAILSERVERS_DEBUG") else logging.INFO,
                    format="%(asctime)s %(levelname)s %(message)s")
log = logging.getLogger("smtpd")
warnings.simplefilter("ignore")  # AUTH before TLS is allowed on purpose
logging.getLogger("mail.log").setLevel(logging.WARNING)


def read_pair(path):
    with open(path) as f:
        name, _, value = f.readline().strip().partition(":")
    return name, value


_, stored = read_pair(os.path.join(DIR, "users"))
raw = base64.b64decode(stored[len("{SSHA512}"):])
PASS_DIGEST, PASS_SALT = raw[:64], raw[64:]
_, TOKEN_SHA256 = read_pair(os.path.join(DIR, "oauth", "tokens"))

# What a refused token gets as the last challenge, the same on every server of the kit.
OAUTH_ERROR = {"XOAUTH2": {"status": "401", "schemes": "bearer", "scope": "mail"},
               "OAUTHBEARER": {"status": "invalid_token"}}


def user_ok(login):
    return login.split("@")[0] == USER


def password_check(server, session, envelope, mechanism, auth_data):
    if not isinstance(auth_data, LoginPassword):
        return AuthResult(success=False, handled=False)
    login = auth_data.login.decode("utf-8", "replace")
    ok = user_ok(login) and hmac.compare_digest(
        hashlib.sha512(auth_data.password + PASS_SALT).digest(), PASS_DIGEST)
    log.info("AUTH %s as %r: %s", mechanism, login, "ok" if ok else "refused")
    return AuthResult(success=ok, handled=False)


def bearer_message(mechanism, data):
    """(user or None, token) of an XOAUTH2 / OAUTHBEARER client message; None if malformed."""
    fields = data.split(b"\x01")
    user = None
    if mechanism == "OAUTHBEARER":
        gs2 = fields.pop(0).split(b",")
        if len(gs2) != 3 or gs2[0] not in (b"n", b"y") or gs2[2]:
            return None
        if gs2[1].startswith(b"a="):
            user = gs2[1][2:].replace(b"=2C", b",").replace(b"=3D", b"=")
        elif gs2[1]:
            return None
    token = None
    for field in fields:
        if mechanism == "XOAUTH2" and field.startswith(b"user="):
            user = field[5:]
        elif field.startswith(b"auth="):
            if field[5:12].lower() != b"bearer ":
                return None
            token = field[12:].strip()
    if not token or (mechanism == "XOAUTH2" and user is None):
        return None
    return user, token


async def bearer_login(server, args, mechanism):
    if len(args) == 1:
        data = await server.challenge_auth("")
        if data is MISSING:
            return AuthResult(success=False, handled=True)
    elif args[1] == "=":
        data = b""
    else:
        try:
            data = base64.b64decode(args[1], validate=True)
        except ValueError:
            await server.push("501 5.5.2 Can't decode base64")
            return AuthResult(success=False, handled=True)
    parsed = bearer_message(mechanism, data)
    if parsed is None:
        log.info("AUTH %s: malformed: refused", mechanism)
        return AuthResult(success=False, handled=False)
    user, token = parsed
    login = (user or USER.encode()).decode("utf-8", "replace")
    ok = user_ok(login) and hmac.compare_digest(hashlib.sha256(token).hexdigest(), TOKEN_SHA256)
    log.info("AUTH %s as %r: %s", mechanism, login, "ok" if ok else "refused")
    if ok:
        return AuthResult(success=True, auth_data=LoginPassword(login.encode(), b""))
    answer = await server.challenge_auth(json.dumps(OAUTH_ERROR[mechanism], separators=(",", ":")))
    return AuthResult(success=False, handled=answer is MISSING)


class Server(SMTP):
    """AUTH lines may be as long as RFC 4954 allows (bearer tokens run to some KB); every
    other command keeps 512 octets and DATA lines keep 1000."""
    AUTH_LINE = 12288

    def __init__(self, *args, **kwargs):
        self.line_length_limit = self.AUTH_LINE + 2
        super().__init__(*args, **kwargs)
        self.line_length_limit = SMTP.line_length_limit
        self.command_size_limits = collections.defaultdict(
            lambda: SMTP.command_size_limit, {"AUTH": self.AUTH_LINE})


class Maildir:
    def __init__(self, path):
        self.fd = os.open(path, os.O_RDONLY | os.O_DIRECTORY)
        self.count = 0

    async def auth_XOAUTH2(self, server, args):
        return await bearer_login(server, args, "XOAUTH2")

    async def auth_OAUTHBEARER(self, server, args):
        return await bearer_login(server, args, "OAUTHBEARER")

    async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
        if address.split("@")[0].lower().startswith("reject"):
            return "550 5.1.1 <%s>: recipient rejected" % address
        envelope.rcpt_tos.append(address)
        return "250 2.1.5 OK"

    async def handle_DATA(self, server, session, envelope):
        self.count += 1
        now = time.time()
        qid = "%d.M%06dP%dQ%d" % (now, (now % 1) * 1e6, os.getpid(), self.count)
        with_ = "ESMTP" + ("S" if session.ssl else "") + ("A" if session.authenticated else "")
        head = "Return-Path: <%s>\r\n" % envelope.mail_from
        head += "".join("Delivered-To: %s\r\n" % r for r in envelope.rcpt_tos)
        head += "Received: from %s ([%s]) by localhost (test SMTP) with %s id %s; %s\r\n" % (
            session.host_name, session.peer[0], with_, qid, formatdate(now, localtime=True))
        body = envelope.original_content
        if not body.endswith(b"\r\n"):
            body += b"\r\n"
        name = qid + ".localhost"
        fd = os.open("tmp/" + name, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o644, dir_fd=self.fd)
        with os.fdopen(fd, "wb") as f:
            f.write(head.encode("ascii", "replace") + body)
            f.flush()
            os.fsync(f.fileno())
        os.rename("tmp/" + name, "new/" + name, src_dir_fd=self.fd, dst_dir_fd=self.fd)
        log.info("delivered %s from <%s> to %s, %d bytes", name, envelope.mail_from,
                 ",".join("<%s>" % r for r in envelope.rcpt_tos), len(body))
        return "250 2.0.0 OK queued as " + qid


def main():
    tls = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
    tls.load_cert_chain(os.path.join(DIR, "tls", "cert.pem"), os.path.join(DIR, "tls", "key.pem"))
    handler = Maildir(MAILDIR)
    loop = asyncio.new_event_loop()
    asyncio.set_event_loop(loop)

    def factory(starttls):
        return lambda: Server(handler, hostname="localhost", ident="test SMTP (aiosmtpd)",
                              tls_context=tls if starttls else None, authenticator=password_check,
                              auth_required=True, auth_require_tls=False, enable_SMTPUTF8=True,
                              decode_data=False, timeout=60, loop=loop)

    listeners = [
        loop.run_until_complete(loop.create_server(factory(True), HOST, PORT, reuse_address=True)),
        loop.run_until_complete(loop.create_server(factory(False), HOST, TLS_PORT, ssl=tls,
                                                   reuse_address=True)),
    ]
    if os.getuid() == 0 and UID != 0:  # ports bound and files open: root is not needed
        os.setgroups([])
        os.setgid(GID)
        os.setuid(UID)
    stop = asyncio.Event()
    for s in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
        loop.add_signal_handler(s, stop.set)
    log.info("listening on %s:%d (STARTTLS) and %s:%d (TLS)", HOST, PORT, HOST, TLS_PORT)
    loop.run_until_complete(stop.wait())
    for listener in listeners:
        listener.close()
    log.info("stopped")
    logging.shutdown()
    os._exit(0)  # skips the interpreter's slow shutdown


main()
