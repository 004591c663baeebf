#!/usr/bin/env python3
"""A loopback HTTPS update server for the updater's tests.

usage: update_server.py <folder>

Makes a test CA and a certificate for 127.0.0.1 with the openssl command
line in <folder> (ca.pem is the CA the updater is told to trust), then
serves on 127.0.0.1 only. Each request is looked up in <folder>/routes.json,
read afresh every time: {"/path": {"status": 200, "file": "name"}}; a path
that is not there answers 404. Every request is appended to
<folder>/requests.jsonl as {"path", "channel"}. Prints "PORT <n>" once it
listens. Serves at most 100 requests and stops after 10 minutes without one.
"""
import http.server
import json
import os
import ssl
import subprocess
import sys

MAX_REQUESTS = 100
# A safety net only (the test ends the server): a loaded machine can leave
# minutes between two looks, and a server gone early fails the later look.
IDLE_SECONDS = 600


def make_certificates(folder):
    def run(*args):
        subprocess.run(["openssl", *args], cwd=folder, check=True, capture_output=True)

    run("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", "ca.key", "-out", "ca.pem",
        "-days", "2", "-subj", "/CN=Quenby test CA",
        "-addext", "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign,cRLSign")
    run("req", "-newkey", "rsa:2048", "-nodes", "-keyout", "server.key", "-out", "server.csr",
        "-subj", "/CN=127.0.0.1")
    with open(os.path.join(folder, "server.ext"), "w") as f:
        f.write("subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n")
    run("x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key", "-CAcreateserial",
        "-out", "server.pem", "-days", "2", "-extfile", "server.ext")


def main():
    folder = os.path.abspath(sys.argv[1])
    make_certificates(folder)

    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def log_message(self, *args):
            pass

        def do_GET(self):
            with open(os.path.join(folder, "requests.jsonl"), "a") as log:
                log.write(json.dumps({"path": self.path,
                                      "channel": self.headers.get("X-Tillwright-Channel")}) + "\n")
            try:
                with open(os.path.join(folder, "routes.json")) as f:
                    routes = json.load(f)
            except (OSError, ValueError):
                routes = {}
            route = routes.get(self.path)
            if route is None:
                self.send_response(404)
                self.send_header("Content-Length", "0")
                self.end_headers()
                return
            body = b""
            if route.get("file"):
                name = os.path.basename(route["file"])
                with open(os.path.join(folder, name), "rb") as f:
                    body = f.read()
            self.send_response(route.get("status", 200))
            if route.get("status", 200) != 204:
                self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            if route.get("status", 200) != 204:
                self.wfile.write(body)

    server = http.server.HTTPServer(("127.0.0.1", 0), Handler)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(os.path.join(folder, "server.pem"), os.path.join(folder, "server.key"))
    server.socket = context.wrap_socket(server.socket, server_side=True)
    server.timeout = IDLE_SECONDS
    server.handle_timeout = lambda: setattr(server, "_idle", True)
    print("PORT", server.server_address[1], flush=True)
    for _ in range(MAX_REQUESTS):
        server.handle_request()  # returns after IDLE_SECONDS without a request
        if getattr(server, "_idle", False):
            break


if __name__ == "__main__":
    main()
