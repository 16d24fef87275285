#!/usr/bin/env python3
"""Serves a folder over HTTP on 127.0.0.1, answering every request under /media/ only after a
delay, and, when a rate is given, sending its body no faster than that, as a far-away server
does. Prints its port, then serves until it is stopped.

    slow_server.py FOLDER DELAY_MS [KIB_PER_SECOND]
"""
import functools
import http.server
import sys
import time

folder, delay_ms = sys.argv[1], int(sys.argv[2])
rate = int(sys.argv[3]) * 1024 if len(sys.argv) > 3 else 0


class SlowHandler(http.server.SimpleHTTPRequestHandler):
    def do_GET(self):
        if self.path.startswith("/media/"):
            time.sleep(delay_ms / 1000)
        super().do_GET()

    def copyfile(self, source, output):
        if not rate or not self.path.startswith("/media/"):
            return super().copyfile(source, output)
        # A tenth of a second's worth at a time.
        while chunk := source.read(max(1, rate // 10)):
            output.write(chunk)
            time.sleep(0.1)

    def log_message(self, *args):
        pass


server = http.server.ThreadingHTTPServer(
    ("127.0.0.1", 0), functools.partial(SlowHandler, directory=folder))
print(server.server_address[1], flush=True)
server.serve_forever()
