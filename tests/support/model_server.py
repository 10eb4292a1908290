#!/usr/bin/env python3
"""Serves a folder on 127.0.0.1 like `python3 -m http.server`, optionally at a limited rate.

A loopback download of a small model ends within milliseconds; a test that watches the
download's states through the window needs it to last long enough to be seen.
"""
import argparse
import functools
import http.server
import shutil
import time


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
            with open(self.log, "a", encoding="utf-8") as log:
                log.write(f"{self.command} {self.path} {code}\n")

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
        server.serve_forever()


if __name__ == "__main__":
    main()
