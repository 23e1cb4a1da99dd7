#!/usr/bin/env python3
"""The playground's server serves the site's own regular files and nothing else.

A site folder with a page, a file, a folder without a page, a link to a file
inside and links to a file and a folder outside; every request's status is
checked. Prints one line a case and 'N passed, N failed'.
"""
import os
import sys
import tempfile
import urllib.error
import urllib.request

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "web", "tools"))
from serve_site import start_server  # noqa: E402


def status_and_body(url):
    try:
        with urllib.request.urlopen(url) as response:
            return response.status, response.read()
    except urllib.error.HTTPError as error:
        return error.code, b""


def main():
    with tempfile.TemporaryDirectory() as work:
        site = os.path.join(work, "site")
        outside = os.path.join(work, "private")
        os.makedirs(os.path.join(site, "sub"))
        os.makedirs(outside)
        with open(os.path.join(site, "index.html"), "w") as f:
            f.write("<p>page</p>")
        with open(os.path.join(site, "app.js"), "w") as f:
            f.write("// app")
        with open(os.path.join(site, "sub", "data.json"), "w") as f:
            f.write("{}")
        with open(os.path.join(outside, "secret.txt"), "w") as f:
            f.write("secret")
        os.symlink(os.path.join(site, "app.js"), os.path.join(site, "alias.js"))
        os.symlink(os.path.join(outside, "secret.txt"), os.path.join(site, "secret.txt"))
        os.symlink(outside, os.path.join(site, "elsewhere"))

        server, url = start_server(site)
        cases = [
            ("the page", "", 200, b"<p>page</p>"),
            ("a file", "app.js", 200, b"// app"),
            ("a file in a folder", "sub/data.json", 200, b"{}"),
            ("a link to a file inside", "alias.js", 200, b"// app"),
            ("a link to a file outside", "secret.txt", 404, b""),
            ("a file through a linked folder outside", "elsewhere/secret.txt", 404, b""),
            ("a linked folder outside", "elsewhere/", 404, b""),
            ("a folder without a page (no listing)", "sub/", 404, b""),
            ("a climb out of the site", "../private/secret.txt", 404, b""),
            ("an encoded climb out of the site", "%2e%2e/private/secret.txt", 404, b""),
            ("a missing file", "nothing.js", 404, b""),
        ]
        passed = failed = 0
        for what, path, want_status, want_body in cases:
            status, body = status_and_body(url + path)
            ok = status == want_status and (want_status != 200 or body == want_body)
            print(f"{'ok  ' if ok else 'FAIL'} {what}: /{path} gave {status}, expected {want_status}")
            passed, failed = passed + ok, failed + (not ok)
        server.shutdown()
    print(f"{passed} passed, {failed} failed")
    return 0 if failed == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
