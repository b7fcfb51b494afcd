#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""A web server on 127.0.0.1 for the online-service tests.

  local_web_server.py http  ROOT
  local_web_server.py https ROOT CERT KEY
  local_web_server.py hang

Prints the port it listens on, serves ROOT's files plus a few special
paths, and exits when its standard input closes (the test ended).
"""
import http.server
import os
import socket
import ssl
import sys
import threading
import time


def exit_with_stdin():
    sys.stdin.read()
    os._exit(0)


class Handler(http.server.SimpleHTTPRequestHandler):
    def __init__(self, *args, **kwargs):
        super().__init__(*args, directory=ROOT, **kwargs)

    def log_message(self, *args):
        pass

    def do_GET(self):
        if self.path == "/truncated":
            # Promises more than it sends, then hangs up.
            self.send_response(200)
            self.send_header("Content-Length", "1000")
            self.end_headers()
            self.wfile.write(b"\xff\xfe1\x00.\x004\x00")
            self.wfile.flush()
            self.close_connection = True
            return
        if self.path == "/error":
            self.send_error(500, "Broken")
            return
        if self.path.startswith("/redirect/"):
            self.send_response(302)
            self.send_header("Location", self.path[len("/redirect"):])
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        if self.path == "/loop":
            self.send_response(302)
            self.send_header("Location", "/loop")
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        super().do_GET()


def main():
    global ROOT
    mode = sys.argv[1]
    threading.Thread(target=exit_with_stdin, daemon=True).start()
    if mode == "hang":
        # Accepts every connection and never says a word.
        listener = socket.socket()
        listener.bind(("127.0.0.1", 0))
        listener.listen(16)
        print(listener.getsockname()[1], flush=True)
        held = []
        while True:
            connection, _ = listener.accept()
            held.append(connection)
    ROOT = sys.argv[2]
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    if mode == "https":
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(sys.argv[3], sys.argv[4])
        server.socket = context.wrap_socket(server.socket, server_side=True)
    print(server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
