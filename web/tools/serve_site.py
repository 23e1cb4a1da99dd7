#!/usr/bin/env python3
"""Serves the playground's folder on 127.0.0.1 only.

Run by scripts/serve, which prints the address; imported by the browser
tests and the benchmark, which start it on a free port. Files go out
uncached (a rebuilt module is picked up on reload) and with the types
browsers insist on for module scripts and WebAssembly. Only regular files
inside the folder are served: no listings, nothing reached through a link
that leads outside it.
"""
import argparse
import functools
import http.server
import os
import sys
import threading

_TYPES = {
    ".html": "text/html; charset=utf-8",
    ".js": "text/javascript; charset=utf-8",
    ".css": "text/css; charset=utf-8",
    ".json": "application/json",
    ".wasm": "application/wasm",
    ".png": "image/png",
}


class _Handler(http.server.SimpleHTTPRequestHandler):
    extensions_map = {**http.server.SimpleHTTPRequestHandler.extensions_map, **_TYPES}

    def send_head(self):
        # Only regular files inside the site, as they are once every link is
        # followed: a link in the folder to a file elsewhere is not served,
        # and a folder is served only as its index.html, never listed.
        path = self.translate_path(self.path)
        if os.path.isdir(path):
            path = os.path.join(path, "index.html")
        root = os.path.realpath(self.directory)
        real = os.path.realpath(path)
        if os.path.commonpath([root, real]) != root or not os.path.isfile(real):
            self.send_error(404, "File not found")
            return None
        return super().send_head()

    def list_directory(self, path):
        self.send_error(404, "File not found")
        return None

    def end_headers(self):
        self.send_header("Cache-Control", "no-store")
        super().end_headers()

    def log_message(self, format, *args):  # one line a request is noise in a test log
        if self.server.verbose:
            super().log_message(format, *args)


def start_server(directory, port=0, verbose=False):
    """Serves directory in a background thread; returns (server, url)."""
    handler = functools.partial(_Handler, directory=str(directory))
    server = http.server.ThreadingHTTPServer(("127.0.0.1", port), handler)
    server.verbose = verbose
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server, f"http://127.0.0.1:{server.server_address[1]}/"


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("directory", help="the built page (build/web/site)")
    parser.add_argument("--port", type=int, default=8000, help="port on 127.0.0.1 (0: any free one)")
    args = parser.parse_args()
    try:
        server, url = start_server(args.directory, args.port, verbose=True)
    except OSError as error:
        sys.exit(f"serve: cannot listen on 127.0.0.1:{args.port}: {error.strerror} (try --port 0)")
    print(f"Nerilune playground: {url}  (Ctrl-C stops it)", flush=True)
    try:
        threading.Event().wait()
    except KeyboardInterrupt:
        server.shutdown()


if __name__ == "__main__":
    main()
