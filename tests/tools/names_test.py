#!/usr/bin/env python3
"""A file's name in the tools' UTF-8 outputs: geo-inspect --json's "file"
and the title (and summary) of geo-render --html's page. A name that is
valid UTF-8 comes out as the same characters, once encoded; each byte of a
name that does not begin a valid UTF-8 sequence comes out as U+FFFD. The
JSON is read with Python's json module; the page is loaded in headless
chromium (skipped, saying why, only when chromium cannot start) and its
title read from the document.

  names_test.py --inspect EXE --render EXE --demo EXE --work DIR [--chromium EXE]
"""
import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from viewer_test import Browser  # noqa: E402  (the DevTools client)

sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "support"))
import tool_test  # noqa: E402

ARGS = None

# (file name as bytes, the name as the outputs must show it). Worked out
# by hand: é is C3 A9 and Ø is C3 98 in UTF-8; the Latin-1 bytes E9 and
# D8 begin no valid sequence (E9 wants two continuation bytes, D8 one, and
# "-" and "." are none), nor do a lone continuation byte 80, a cut
# sequence E2 82 at the end, an overlong C0 AF, or a surrogate ED A0 80.
NAMES = [
    ("plaque-\u00e9-\u00d8.geo".encode("utf-8"), "plaque-\u00e9-\u00d8.geo"),
    ("\u96f6\u4ef6 \U0001f527.geo".encode("utf-8"), "\u96f6\u4ef6 \U0001f527.geo"),
    (b"plaque-\xe9-\xd8.geo", "plaque-\ufffd-\ufffd.geo"),
    (b"a\x80b\xc0\xafc\xed\xa0\x80.geo\xe2\x82", "a\ufffdb\ufffd\ufffdc\ufffd\ufffd\ufffd.geo\ufffd\ufffd"),
    (b"quote\" and <tag> & \\.geo", "quote\" and <tag> & \\.geo"),
]


def run(argv):
    return subprocess.run(argv, cwd=os.fsencode(ARGS.work), capture_output=True, timeout=60)


class Names(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.geo = os.path.join(ARGS.work, "demo.geo")
        subprocess.run([ARGS.demo, cls.geo], check=True, capture_output=True, timeout=60)
        for raw, _ in NAMES:
            shutil.copy(cls.geo, os.path.join(os.fsencode(ARGS.work), raw))

    def test_json_file_field(self):
        for raw, shown in NAMES:
            with self.subTest(name=raw):
                r = run([os.fsencode(ARGS.inspect), "--json", raw])
                self.assertEqual(r.returncode, 0, r.stderr)
                doc = json.loads(r.stdout.decode("utf-8"))  # strict: the report is UTF-8
                self.assertEqual(doc["file"], shown)

    def test_html_title_in_a_browser(self):
        exe = ARGS.chromium or shutil.which("chromium") or shutil.which("chromium-browser")
        if exe is None:
            self.skipTest("chromium is not installed (scripts/install-deps.sh installs it)")
        pages = []
        for k, (raw, shown) in enumerate(NAMES):
            page = os.path.join(ARGS.work, "name%d.html" % k)
            r = run([os.fsencode(ARGS.render), "--html", raw, "-o", page])
            self.assertEqual(r.returncode, 0, r.stderr)
            with open(page, "rb") as f:
                f.read().decode("utf-8")  # strict: the page is UTF-8, as its meta says
            pages.append((raw, shown, page))
        profile = tempfile.mkdtemp(prefix="names-profile-", dir=ARGS.work)
        try:
            browser = Browser(exe, profile)
        except (OSError, RuntimeError, ConnectionError) as e:
            shutil.rmtree(profile, ignore_errors=True)
            self.skipTest("chromium cannot start: %s" % e)
        try:
            browser.call("Page.enable")
            for raw, shown, page in pages:
                with self.subTest(name=raw):
                    browser.call("Page.navigate", url="file://" + page)
                    browser.wait_for("Page.loadEventFired")
                    self.assertEqual(browser.js("document.title"), shown + " - geo-render")
                    summary = browser.js("document.querySelector('#summary pre').textContent")
                    self.assertTrue(summary.startswith(shown + ": "), summary[:200])
        finally:
            browser.close()
            shutil.rmtree(profile, ignore_errors=True)


def main():
    global ARGS
    ARGS = tool_test.start(("inspect", "render", "demo", "work"), configure=lambda p: p.add_argument("--chromium"))
    tool_test.main()


if __name__ == "__main__":
    main()
