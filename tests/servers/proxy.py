#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""A minimal SOCKS5 (no auth or user/password) and HTTP CONNECT proxy on
127.0.0.1 for the delivery tests. It only forwards to 127.0.0.1.

Prints its port as the first line of stdout; every connection it forwards is
written to the file given by --log (one "host:port" a line), so a test can
prove the traffic went through it.
"""
import argparse
import select
import socket
import struct
import sys
import threading


def pump(a, b):
    sockets = [a, b]
    try:
        while True:
            ready, _, _ = select.select(sockets, [], [], 30)
            if not ready:
                return
            for s in ready:
                data = s.recv(65536)
                if not data:
                    return
                (b if s is a else a).sendall(data)
    except OSError:
        pass
    finally:
        a.close()
        b.close()


def recv_exact(sock, n):
    data = b""
    while len(data) < n:
        chunk = sock.recv(n - len(data))
        if not chunk:
            raise OSError("closed")
        data += chunk
    return data


class Proxy:
    def __init__(self, log, user, password):
        self.log = log
        self.user = user
        self.password = password
        self.lock = threading.Lock()

    def note(self, host, port):
        with self.lock, open(self.log, "a") as f:
            f.write("%s:%d\n" % (host, port))

    def handle(self, client):
        try:
            first = client.recv(1, socket.MSG_PEEK)
            if first == b"\x05":
                self.socks(client)
            else:
                self.connect(client)
        except OSError:
            client.close()

    def socks(self, client):
        _, count = recv_exact(client, 2)
        methods = recv_exact(client, count)
        if self.user:
            if 2 not in methods:
                client.sendall(b"\x05\xff")
                return client.close()
            client.sendall(b"\x05\x02")
            _, ulen = recv_exact(client, 2)
            user = recv_exact(client, ulen).decode()
            plen = recv_exact(client, 1)[0]
            password = recv_exact(client, plen).decode()
            if (user, password) != (self.user, self.password):
                client.sendall(b"\x01\x01")
                return client.close()
            client.sendall(b"\x01\x00")
        else:
            client.sendall(b"\x05\x00")
        _, cmd, _, atyp = recv_exact(client, 4)
        if atyp == 1:
            host = socket.inet_ntoa(recv_exact(client, 4))
        elif atyp == 3:
            host = recv_exact(client, recv_exact(client, 1)[0]).decode()
        else:
            return client.close()
        port = struct.unpack(">H", recv_exact(client, 2))[0]
        if cmd != 1 or host not in ("127.0.0.1", "localhost"):
            client.sendall(b"\x05\x02\x00\x01" + b"\0" * 6)
            return client.close()
        upstream = socket.create_connection(("127.0.0.1", port))
        self.note(host, port)
        client.sendall(b"\x05\x00\x00\x01" + socket.inet_aton("127.0.0.1") + struct.pack(">H", port))
        pump(client, upstream)

    def connect(self, client):
        head = b""
        while b"\r\n\r\n" not in head:
            chunk = client.recv(4096)
            if not chunk:
                return client.close()
            head += chunk
        line = head.split(b"\r\n")[0].decode()
        method, target, _ = line.split(" ", 2)
        host, port = target.rsplit(":", 1)
        if method != "CONNECT" or host not in ("127.0.0.1", "localhost"):
            client.sendall(b"HTTP/1.1 403 Forbidden\r\n\r\n")
            return client.close()
        upstream = socket.create_connection(("127.0.0.1", int(port)))
        self.note(host, int(port))
        client.sendall(b"HTTP/1.1 200 Connection established\r\n\r\n")
        pump(client, upstream)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--log", required=True)
    parser.add_argument("--user")
    parser.add_argument("--password")
    args = parser.parse_args()
    proxy = Proxy(args.log, args.user, args.password)
    server = socket.socket()
    server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    server.bind(("127.0.0.1", 0))
    server.listen(16)
    print(server.getsockname()[1], flush=True)
    while True:
        client, _ = server.accept()
        threading.Thread(target=proxy.handle, args=(client,), daemon=True).start()


if __name__ == "__main__":
    sys.exit(main())
