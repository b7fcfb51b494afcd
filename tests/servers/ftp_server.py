#!/usr/bin/python3
"""A throwaway FTP server on 127.0.0.1 for the delivery tests.

Prints the port it listens on as the first line of stdout, then serves until
killed. --tls CERT offers TLS (AUTH TLS) with that PEM file (key and
certificate in one); plain FTP stays allowed.
"""
import argparse
import sys

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import FTPServer


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--root", required=True)
    parser.add_argument("--user", default="user")
    parser.add_argument("--password", default="secret")
    parser.add_argument("--tls")
    parser.add_argument("--perm", default="elradfmwMT")
    parser.add_argument("--read-limit", type=int, help="bytes a second the server takes in")
    args = parser.parse_args()

    authorizer = DummyAuthorizer()
    authorizer.add_user(args.user, args.password, args.root, perm=args.perm)
    handler = FTPHandler
    if args.tls:
        from pyftpdlib.handlers import TLS_FTPHandler
        handler = TLS_FTPHandler
        handler.certfile = args.tls
        handler.tls_control_required = False
        handler.tls_data_required = False
        # Clients resume the control connection's TLS session on the data
        # connection; without a session id context OpenSSL resets those.
        context = handler.get_ssl_context()
        context.set_session_id(b"vormand-tests")
    if args.read_limit:
        from pyftpdlib.handlers import ThrottledDTPHandler
        ThrottledDTPHandler.read_limit = args.read_limit
        handler.dtp_handler = ThrottledDTPHandler
    handler.authorizer = authorizer
    handler.banner = "test server"
    server = FTPServer(("127.0.0.1", 0), handler)
    print(server.address[1], flush=True)
    server.serve_forever(handle_exit=True)


if __name__ == "__main__":
    sys.exit(main())
