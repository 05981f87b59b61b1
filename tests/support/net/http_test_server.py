#!/usr/bin/python3
"""HTTP and HTTPS server for the HTTP client's tests, on 127.0.0.1 only.

    http_test_server.py <folder> [<https port>]

Makes, in <folder>, a test certificate authority "ca.pem", a second one
"other-ca.pem" that signed nothing the server shows, and serves three ports
chosen by the system: plain HTTP, HTTPS with a certificate for the IP address
127.0.0.1, and HTTPS with a certificate for another name ("elsewhere.invalid")
from the same authority. With <https port>, the HTTPS server with the
certificate for 127.0.0.1 listens on that port instead (for a test that
runs in a network namespace of its own, where 443 is free). Paths outside /_/ are files of <folder>/files, served
by the standard library's handler (which ignores Range). When all ports
listen it writes one line "ready <http> <https> <https-wrong-name>" to its
standard output. It ends when its standard input ends, so it never outlives
the test that started it.

Every request is written to <folder>/requests.log before it is answered, one
line of tab-separated fields: method, target, Range, Content-Type,
User-Agent, the name of the file in <folder> that holds the request body
("-" when there is none) and Authorization.

Routes (GET unless said otherwise; numbers are decimal):
  /_/bytes?n=N[&length=L|none][&status=S][&stall=1]
      status S (200), N bytes of the pattern byte(i) = i % 251, Content-Length
      L (N; "none" sends no length and closes the connection after the body);
      stall=1 keeps the connection open after the bytes until the client
      closes it (at most 60 s)
  /_/stall            accepts the request and answers nothing until the client goes
  /_/redirect?status=S[&body=TEXT][&to=TARGET]
      status S with Location TARGET (everything behind "to=", unchanged; no
      Location without "to=") and the body TEXT
  /_/chain?left=K     302 to /_/chain?left=K-1 until K is 0, then 200 with 3 pattern bytes
  /_/part/NAME[?extra=E]
      the file <folder>/files/NAME with Range "bytes=A-B" honoured: 206 with
      bytes A to B (clipped to the file) and E (0) bytes of 0xEE more, all
      counted in Content-Length; 416 for a range that starts past the end;
      without a Range header, 200 with the whole file. The file
      <folder>/part-fault, when present, holds one line "KIND WHEN" that
      changes the answers of this route: KIND "ignore-range" (200 with the
      whole file although a Range was asked), "redirect" (302 to
      /_/moved/NAME with the same query), "cut" (the announced length, then
      half the body and the connection closed), "flip" (the body's first
      byte inverted) or "twin" (the bytes of files/NAME.twin instead); WHEN
      "first" (the next request only) or "every"
  /_/moved/NAME[?extra=E]   as /_/part/NAME, without faults
  POST /_/echo?reply=N   stores the body and answers 200 with N pattern bytes (N: 2)
  POST elsewhere under /_/   stores the body and answers as a GET would
  POST /api/...       a crash-report service: stores the body and answers with
      the status written in <folder>/api-status (200 when there is none) and
      the body "{}"
  anything else under /_/   404
"""

import datetime
import ipaddress
import os
import select
import socket
import ssl
import sys
import threading
import urllib.parse
from http.server import SimpleHTTPRequestHandler, ThreadingHTTPServer

from cryptography import x509
from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric import ec
from cryptography.x509.oid import NameOID

FOLDER = sys.argv[1]
HTTPS_PORT = int(sys.argv[2]) if len(sys.argv) > 2 else 0
PATTERN_PERIOD = 251
BLOCK = bytes(i % PATTERN_PERIOD for i in range(PATTERN_PERIOD * 4096))
log_lock = threading.Lock()
request_counter = [0]


def pattern(n):
    """The first n bytes of the pattern, as a list of memoryviews of BLOCK."""
    view = memoryview(BLOCK)
    out = []
    while n > 0:
        take = min(n, len(BLOCK))
        out.append(view[:take])
        n -= take
    return out


def make_key():
    return ec.generate_private_key(ec.SECP256R1())


def write_pem(name, data):
    with open(os.path.join(FOLDER, name), "wb") as f:
        f.write(data)


def make_ca(common_name):
    key = make_key()
    subject = x509.Name([x509.NameAttribute(NameOID.COMMON_NAME, common_name)])
    now = datetime.datetime.now(datetime.timezone.utc)
    cert = (x509.CertificateBuilder()
            .subject_name(subject).issuer_name(subject)
            .public_key(key.public_key())
            .serial_number(x509.random_serial_number())
            .not_valid_before(now - datetime.timedelta(days=1))
            .not_valid_after(now + datetime.timedelta(days=30))
            .add_extension(x509.BasicConstraints(ca=True, path_length=None), critical=True)
            .add_extension(x509.KeyUsage(digital_signature=True, content_commitment=False, key_encipherment=False,
                                         data_encipherment=False, key_agreement=False, key_cert_sign=True,
                                         crl_sign=True, encipher_only=False, decipher_only=False), critical=True)
            .add_extension(x509.SubjectKeyIdentifier.from_public_key(key.public_key()), critical=False)
            .sign(key, hashes.SHA256()))
    return key, cert


def make_server_cert(ca_key, ca_cert, names, stem):
    key = make_key()
    now = datetime.datetime.now(datetime.timezone.utc)
    cert = (x509.CertificateBuilder()
            .subject_name(x509.Name([x509.NameAttribute(NameOID.COMMON_NAME, "hv test server")]))
            .issuer_name(ca_cert.subject)
            .public_key(key.public_key())
            .serial_number(x509.random_serial_number())
            .not_valid_before(now - datetime.timedelta(days=1))
            .not_valid_after(now + datetime.timedelta(days=30))
            .add_extension(x509.SubjectAlternativeName(names), critical=False)
            .add_extension(x509.BasicConstraints(ca=False, path_length=None), critical=True)
            .add_extension(x509.ExtendedKeyUsage([x509.oid.ExtendedKeyUsageOID.SERVER_AUTH]), critical=False)
            .add_extension(x509.AuthorityKeyIdentifier.from_issuer_public_key(ca_key.public_key()), critical=False)
            .sign(ca_key, hashes.SHA256()))
    write_pem(stem + ".pem", cert.public_bytes(serialization.Encoding.PEM))
    write_pem(stem + "-key.pem", key.private_bytes(serialization.Encoding.PEM, serialization.PrivateFormat.PKCS8,
                                                   serialization.NoEncryption()))
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(os.path.join(FOLDER, stem + ".pem"), os.path.join(FOLDER, stem + "-key.pem"))
    return context


class Handler(SimpleHTTPRequestHandler):
    def __init__(self, *args, **kwargs):
        super().__init__(*args, directory=os.path.join(FOLDER, "files"), **kwargs)

    def log_message(self, format, *args):
        pass

    def record(self, body):
        with log_lock:
            request_counter[0] += 1
            body_name = "-"
            if body is not None:
                body_name = "body-%d.bin" % request_counter[0]
                with open(os.path.join(FOLDER, body_name), "wb") as f:
                    f.write(body)
            fields = [self.command, self.path, self.headers.get("Range", ""), self.headers.get("Content-Type", ""),
                      self.headers.get("User-Agent", ""), body_name, self.headers.get("Authorization", "")]
            with open(os.path.join(FOLDER, "requests.log"), "a") as f:
                f.write("\t".join(f.replace("\t", " ") for f in fields) + "\n")

    def copyfile(self, source, outputfile):
        # The kernel copies the file straight to a plain socket.
        try:
            self.connection.sendfile(source)
        except (AttributeError, ValueError, NotImplementedError):
            super().copyfile(source, outputfile)

    def wait_for_client_to_close(self):
        self.wfile.flush()
        try:
            select.select([self.connection], [], [], 60)
        except (OSError, ValueError):
            pass
        self.close_connection = True

    def do_GET(self):
        self.record(None)
        if not self.path.startswith("/_/"):
            return super().do_GET()
        self.answer()

    def answer(self):
        route, _, query = self.path[3:].partition("?")
        params = {}
        target = None
        if "to=" in query:
            query, _, target = query.partition("to=")
        for key, values in urllib.parse.parse_qs(query).items():
            params[key] = values[0]
        if route == "bytes":
            n = int(params.get("n", "0"))
            self.send_response(int(params.get("status", "200")))
            length = params.get("length", str(n))
            if length != "none":
                self.send_header("Content-Length", length)
            self.end_headers()
            for part in pattern(n):
                self.wfile.write(part)
            if params.get("stall") == "1":
                self.wait_for_client_to_close()
            elif length == "none" or int(length) != n:
                self.close_connection = True
        elif route == "stall":
            self.wait_for_client_to_close()
        elif route == "redirect":
            body = params.get("body", "").encode()
            self.send_response(int(params.get("status", "302")))
            if target is not None:
                self.send_header("Location", target)
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)
        elif route == "chain":
            left = int(params.get("left", "0"))
            if left > 0:
                self.send_response(302)
                self.send_header("Location", "/_/chain?left=%d" % (left - 1))
                self.send_header("Content-Length", "0")
                self.end_headers()
            else:
                self.send_response(200)
                self.send_header("Content-Length", "3")
                self.end_headers()
                self.wfile.write(BLOCK[:3])
        elif route.startswith("part/"):
            self.send_part(route[len("part/"):], int(params.get("extra", "0")), take_part_fault())
        elif route.startswith("moved/"):
            self.send_part(route[len("moved/"):], int(params.get("extra", "0")), None)
        else:
            self.send_error(404)

    def send_part(self, name, extra, fault):
        path = os.path.join(FOLDER, "files", name)
        if "/" in name or not os.path.isfile(path):
            self.send_error(404)
            return
        if fault == "redirect":
            self.send_response(302)
            self.send_header("Location", "/_/moved/" + self.path.split("/_/part/", 1)[1])
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        if fault == "twin":
            path += ".twin"
        size = os.path.getsize(path)
        asked = self.headers.get("Range", "")
        if not asked or fault == "ignore-range":
            first, count, status, extra = 0, size, 200, 0
        else:
            first, _, last = asked[len("bytes="):].partition("-")
            first, last = int(first), min(int(last), size - 1)
            if first >= size:
                self.send_error(416)
                return
            count, status = last + 1 - first, 206
        self.send_response(status)
        self.send_header("Content-Length", str(count + extra))
        self.end_headers()
        send = count // 2 if fault == "cut" else count
        with open(path, "rb") as f:
            f.seek(first)
            flip = fault == "flip"
            while send > 0:
                block = f.read(min(send, 1 << 20))
                if not block:
                    break
                if flip:
                    block = bytes([block[0] ^ 0xFF]) + block[1:]
                    flip = False
                self.wfile.write(block)
                send -= len(block)
        if fault == "cut":
            self.close_connection = True
            return
        self.wfile.write(b"\xee" * extra)

    def do_POST(self):
        length = int(self.headers.get("Content-Length", "0"))
        body = self.rfile.read(length)
        self.record(body)
        route, _, query = self.path.partition("?")
        if route.startswith("/api/"):
            self.answer_service()
            return
        if route != "/_/echo":
            self.answer()
            return
        params = {k: v[0] for k, v in urllib.parse.parse_qs(query).items()}
        reply = int(params.get("reply", "2"))
        self.send_response(200)
        self.send_header("Content-Length", str(reply))
        self.end_headers()
        for part in pattern(reply):
            self.wfile.write(part)


    def answer_service(self):
        status = 200
        try:
            with open(os.path.join(FOLDER, "api-status")) as f:
                status = int(f.read().strip())
        except (OSError, ValueError):
            pass
        self.send_response(status)
        self.send_header("Content-Length", "2")
        self.end_headers()
        self.wfile.write(b"{}")


def take_part_fault():
    """The fault of the next /_/part/ answer, or None; a "first" fault is
    used up by this call."""
    path = os.path.join(FOLDER, "part-fault")
    with log_lock:
        try:
            with open(path) as f:
                kind, _, when = f.read().strip().partition(" ")
        except OSError:
            return None
        if when != "every":
            os.remove(path)
        return kind or None


class Server(ThreadingHTTPServer):
    daemon_threads = True

    def __init__(self, tls_context, port=0):
        self.tls_context = tls_context
        super().__init__(("127.0.0.1", port), Handler)

    def finish_request(self, request, client_address):
        # The handshake runs on the request's own thread, so that a client
        # that never completes one holds up nobody else.
        try:
            if self.tls_context is not None:
                request.settimeout(60)
                request = self.tls_context.wrap_socket(request, server_side=True)
                request.settimeout(None)
            self.RequestHandlerClass(request, client_address, self)
        except (OSError, ssl.SSLError):
            pass

    def handle_error(self, request, client_address):
        pass


def main():
    os.makedirs(os.path.join(FOLDER, "files"), exist_ok=True)
    ca_key, ca_cert = make_ca("hv test authority")
    write_pem("ca.pem", ca_cert.public_bytes(serialization.Encoding.PEM))
    _, other_cert = make_ca("hv other authority")
    write_pem("other-ca.pem", other_cert.public_bytes(serialization.Encoding.PEM))
    good = make_server_cert(ca_key, ca_cert, [x509.IPAddress(ipaddress.ip_address("127.0.0.1"))], "server")
    wrong = make_server_cert(ca_key, ca_cert, [x509.DNSName("elsewhere.invalid")], "wrong-name")

    servers = [Server(None), Server(good, HTTPS_PORT), Server(wrong)]
    for server in servers:
        threading.Thread(target=server.serve_forever, daemon=True).start()
    ports = [str(server.server_address[1]) for server in servers]
    sys.stdout.write("ready " + " ".join(ports) + "\n")
    sys.stdout.flush()
    # Ends with the test: its end closes our standard input.
    while sys.stdin.buffer.read(65536):
        pass
    os._exit(0)


if __name__ == "__main__":
    main()
