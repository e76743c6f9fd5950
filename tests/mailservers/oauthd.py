"""The tests' OAuth2 token introspection service (RFC 7662), asked by dovecot at each
XOAUTH2 / OAUTHBEARER login.

Run by start.sh as: oauthd.py DIR PORT UID GID   (HTTP on 127.0.0.1)
POST /introspect with token=T (or GET with "Authorization: Bearer T" or ?token=T) answers
{"active": true, "username": USER, ...} for the test user's token and {"active": false} for
any other. The log never holds a token.
"""
import hashlib
import hmac
import http.server
import json
import logging
import os
import signal
import socketserver
import sys
import time
import urllib.parse

HOST = "127.0.0.1"
DIR, PORT, UID, GID = sys.argv[1:5]
PORT, UID, GID = int(PORT), int(UID), int(GID)
logging.basicConfig(filename=os.path.join(DIR, "oauth", "oauthd.log"), level=logging.INFO,
                    format="%(asctime)s %(levelname)s %(message)s")
log = logging.getLogger("oauthd")
with open(os.path.join(DIR, "oauth", "tokens")) as f:
    USER, _, TOKEN_SHA256 = f.readline().strip().partition(":")


def form_fields(text):
    # "+" stays "+": a token has no blanks, and a client may send its base64 "+" unescaped.
    fields = {}
    for part in text.split("&"):
        key, _, value = part.partition("=")
        fields.setdefault(urllib.parse.unquote(key), urllib.parse.unquote(value))
    return fields


def introspect(token):
    if token and hmac.compare_digest(hashlib.sha256(token.encode()).hexdigest(), TOKEN_SHA256):
        now = int(time.time())
        return {"active": True, "username": USER, "sub": USER, "email": USER + "@localhost",
                "scope": "mail", "token_type": "Bearer", "client_id": "postrix-tests",
                "iat": now, "exp": now + 3600}
    return {"active": False}


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"  # dovecot keeps its connection open

    def answer(self, code, obj):
        body = json.dumps(obj).encode()
        self.send_response(code)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(body)))
        self.send_header("Cache-Control", "no-store")
        self.end_headers()
        self.wfile.write(body)

    def introspection(self, fields):
        url = urllib.parse.urlsplit(self.path)
        if url.path != "/introspect":
            return self.answer(404, {"error": "not_found"})
        token = fields.get("token") or form_fields(url.query).get("token")
        auth = self.headers.get("Authorization", "")
        if not token and auth[:7].lower() == "bearer ":
            token = auth[7:].strip()
        result = introspect(token)
        log.info("%s /introspect, token of %d chars: %s", self.command, len(token or ""),
                 "active" if result["active"] else "not active")
        self.answer(200, result)

    def do_GET(self):
        self.introspection({})

    def do_POST(self):
        try:
            length = int(self.headers.get("Content-Length") or 0)
        except ValueError:
            length = -1
        if not 0 <= length <= 65536:
            return self.answer(400, {"error": "invalid_request"})
        self.introspection(form_fields(self.rfile.read(length).decode("utf-8", "replace")))

    def log_message(self, fmt, *args):  # the request line may hold ?token=
        pass


class Server(http.server.ThreadingHTTPServer):
    def server_bind(self):  # no reverse lookup of the host name
        socketserver.TCPServer.server_bind(self)
        self.server_name, self.server_port = HOST, PORT


def main():
    httpd = Server((HOST, PORT), Handler)
    if os.getuid() == 0 and UID != 0:
        os.setgroups([])
        os.setgid(GID)
        os.setuid(UID)

    def stop(signum, frame):
        logging.shutdown()
        os._exit(0)

    for s in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
        signal.signal(s, stop)
    log.info("listening on http://%s:%d/introspect", HOST, PORT)
    httpd.serve_forever()


main()
