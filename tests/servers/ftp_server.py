#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""A throwaway FTP server on 127.0.0.1 for the delivery tests.

Prints the port it listens on as the first line of stdout, then serves until
killed. --tls CERT offers TLS (AUTH TLS) with that PEM file (key and
certificate in one); plain FTP stays allowed. --data-log FILE appends a line
per data connection that carried bytes: "tls" or "plain", and the byte
counts received and sent. --silent-quit leaves QUIT unanswered and the
connection open, like a server that stopped answering. --stop-after BYTES
stops reading a data connection after that many bytes. --store-reply-delay
SECONDS holds back the reply to each finished STOR that long, like a server
that writes the file out before it answers. --command-log FILE
appends every command the server receives (its name, and the argument of
MKD, CWD and DELE). --endless-list answers LIST with a listing that never
ends.
"""
import argparse
import sys

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import FTPServer


DATA_LOG = None


def log_data_connection(dtp, tls):
    if DATA_LOG is None or getattr(dtp, "logged", False):
        return
    dtp.logged = True
    if dtp.tot_bytes_received or dtp.tot_bytes_sent:
        with open(DATA_LOG, "a") as log:
            log.write("%s %d %d\n" % ("tls" if tls else "plain", dtp.tot_bytes_received, dtp.tot_bytes_sent))


def main():
    global DATA_LOG
    parser = argparse.ArgumentParser()
    parser.add_argument("--root", required=True)
    parser.add_argument("--user", default="user")
    parser.add_argument("--password", default="secret")
    parser.add_argument("--tls")
    parser.add_argument("--perm", default="elradfmwMT")
    parser.add_argument("--read-limit", type=int, help="bytes a second the server takes in")
    parser.add_argument("--data-log")
    parser.add_argument("--silent-quit", action="store_true")
    parser.add_argument("--store-reply-delay", type=float)
    parser.add_argument("--stop-after", type=int, help="bytes a data connection takes before it stops reading")
    parser.add_argument("--command-log")
    parser.add_argument("--endless-list", action="store_true")
    args = parser.parse_args()
    DATA_LOG = args.data_log

    authorizer = DummyAuthorizer()
    authorizer.add_user(args.user, args.password, args.root, perm=args.perm)
    handler = FTPHandler
    if args.tls:
        from pyftpdlib.handlers import TLS_DTPHandler, TLS_FTPHandler

        class HandshakeFirstDTPHandler(TLS_DTPHandler):
            """libcurl opens the data connection's TLS as soon as it has
            connected, before STOR or RETR. pyftpdlib takes a data
            connection that turns readable before a transfer command for a
            closed one and drops it, so the handshake never ends; here the
            handshake's own bytes are read."""

            def readable(self):
                return self._ssl_accepting or super().readable()

            def handle_ssl_established(self):
                self.was_tls = True
                super().handle_ssl_established()

            def close(self):
                log_data_connection(self, getattr(self, "was_tls", False))
                super().close()

        handler = TLS_FTPHandler
        handler.dtp_handler = HandshakeFirstDTPHandler
        handler.certfile = args.tls
        handler.tls_control_required = False
        handler.tls_data_required = False
    if args.read_limit:
        from pyftpdlib.handlers import ThrottledDTPHandler
        ThrottledDTPHandler.read_limit = args.read_limit
        handler.dtp_handler = ThrottledDTPHandler
    if args.stop_after:
        from pyftpdlib.handlers import DTPHandler
        limit = args.stop_after

        class StoppingDTPHandler(DTPHandler):
            def readable(self):
                return self.tot_bytes_received < limit and super().readable()

        handler.dtp_handler = StoppingDTPHandler
    if args.silent_quit:
        class SilentQuitHandler(handler):
            def ftp_QUIT(self, line):
                pass

        handler = SilentQuitHandler
    if args.store_reply_delay:
        delay = args.store_reply_delay

        class SlowStoreReplyHandler(handler):
            storing = False

            def ftp_STOR(self, file, mode="w"):
                self.storing = True
                return super().ftp_STOR(file, mode)

            def respond(self, resp, logfun=None):
                if self.storing and resp.startswith("226"):
                    self.storing = False
                    self.ioloop.call_later(delay, super().respond, resp)
                    return
                super().respond(resp)

        handler = SlowStoreReplyHandler
    if args.command_log:
        command_log = args.command_log

        class LoggingHandler(handler):
            def pre_process_command(self, line, cmd, arg):
                with open(command_log, "a") as log:
                    shown = arg if cmd in ("MKD", "CWD", "DELE") else ""
                    log.write("%s %s\n" % (cmd, shown))
                return super().pre_process_command(line, cmd, arg)

        handler = LoggingHandler
    if args.endless_list:
        class EndlessListHandler(handler):
            def ftp_LIST(self, path):
                class Endless:
                    line = b"-rw-r--r-- 1 u g 3 Jan 01 00:00 " + b"x" * 200 + b"\r\n"

                    def more(self):
                        return self.line * 256

                self.push_dtp_data(Endless(), isproducer=True, cmd="LIST")

        handler = EndlessListHandler
    handler.authorizer = authorizer
    handler.banner = "test server"
    server = FTPServer(("127.0.0.1", 0), handler)
    print(server.address[1], flush=True)
    server.serve_forever(handle_exit=True)


if __name__ == "__main__":
    sys.exit(main())
