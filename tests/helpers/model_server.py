#!/usr/bin/env python3
"""Serves a folder on 127.0.0.1 like `python3 -m http.server`, optionally at a limited rate.

A loopback download of a small model ends within milliseconds; a test that watches the
download's states through the window needs it to last long enough to be seen.
"""
import argparse
import datetime
import functools
import http.server
import os
import shutil
import time


def client_process(peer_port, server_port):
    """The process holding the loopback connection from peer_port, as "pid (name)".

    Every desktop session on the machine reaches the same fixed port, so a request in the
    log may come from another session's application; the log names who asked.
    """
    inodes = set()
    for table in ("/proc/net/tcp", "/proc/net/tcp6"):
        try:
            with open(table, encoding="ascii") as lines:
                next(lines)
                for line in lines:
                    fields = line.split()
                    local, remote = fields[1], fields[2]
                    if int(local.rsplit(":", 1)[1], 16) == peer_port and int(remote.rsplit(":", 1)[1], 16) == server_port:
                        inodes.add(fields[9])
        except OSError:
            pass
    if not inodes:
        return "?"
    wanted = {f"socket:[{inode}]" for inode in inodes}
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            for fd in os.listdir(f"/proc/{pid}/fd"):
                if os.readlink(f"/proc/{pid}/fd/{fd}") in wanted:
                    with open(f"/proc/{pid}/comm", encoding="utf-8") as comm:
                        return f"{pid} ({comm.read().strip()})"
        except OSError:
            continue
    return "?"


class Handler(http.server.SimpleHTTPRequestHandler):
    rate = 0  # bytes per second; 0 is as fast as the socket takes it
    log = None  # a file that gets one line per request, for tests that count them

    def copyfile(self, source, destination):
        if self.rate <= 0:
            shutil.copyfileobj(source, destination)
            return
        chunk = max(1, self.rate // 20)
        while True:
            data = source.read(chunk)
            if not data:
                return
            destination.write(data)
            time.sleep(len(data) / self.rate)

    def log_request(self, code="-", size="-"):
        if self.log:
            # Asked while the connection is still open: the response has not been sent yet.
            who = client_process(self.client_address[1], self.server.server_address[1])
            now = datetime.datetime.now().strftime("%H:%M:%S.%f")[:-3]
            with open(self.log, "a", encoding="utf-8") as log:
                log.write(f"{self.command} {self.path} {code} at {now} from {who}\n")

    def log_message(self, format, *args):
        pass


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("port", type=int)
    parser.add_argument("--directory", required=True)
    parser.add_argument("--bytes-per-second", type=int, default=0)
    parser.add_argument("--log", help="append one line per request to this file")
    arguments = parser.parse_args()
    Handler.rate = arguments.bytes_per_second
    Handler.log = arguments.log
    handler = functools.partial(Handler, directory=arguments.directory)
    with http.server.ThreadingHTTPServer(("127.0.0.1", arguments.port), handler) as server:
        # The port is bound: from now on requests to it reach this server, not another one's.
        print("serving", flush=True)
        server.serve_forever()


if __name__ == "__main__":
    main()
