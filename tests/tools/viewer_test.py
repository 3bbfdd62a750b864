#!/usr/bin/env python3
"""geo-render --html in a real browser: headless chromium loads the page of
the demo file and is driven through its DevTools protocol (a small client
below, standard library only). The page needs nothing from the network;
the drawing and the layer list are there; a click on a layer's switch hides
that layer's elements; the pointer over an element shows its name, kind
and attributes; the wheel zooms and a drag pans. Screenshots go to the
work folder.

Skips, saying why, only when chromium is missing or cannot start.

  viewer_test.py --render EXE --demo EXE --work DIR [--chromium EXE]
"""
import argparse
import base64
import json
import os
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import time
import unittest
import urllib.parse
import urllib.request

ARGS = None


class WebSocket:
    """A client of RFC 6455 text frames, enough for the DevTools protocol."""

    def __init__(self, url):
        u = urllib.parse.urlparse(url)
        self.sock = socket.create_connection((u.hostname, u.port), timeout=30)
        key = base64.b64encode(os.urandom(16)).decode()
        self.sock.sendall(("GET %s HTTP/1.1\r\nHost: %s:%d\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                           "Sec-WebSocket-Key: %s\r\nSec-WebSocket-Version: 13\r\n\r\n"
                           % (u.path, u.hostname, u.port, key)).encode())
        head = b""
        while b"\r\n\r\n" not in head:
            chunk = self.sock.recv(1)
            if not chunk:
                raise ConnectionError("the browser closed the connection during the handshake")
            head += chunk
        if not head.startswith(b"HTTP/1.1 101"):
            raise ConnectionError("handshake refused: %r" % head[:80])

    def _exact(self, n):
        data = b""
        while len(data) < n:
            chunk = self.sock.recv(n - len(data))
            if not chunk:
                raise ConnectionError("the browser closed the connection")
            data += chunk
        return data

    def send(self, text):
        payload = text.encode()
        n = len(payload)
        head = bytes([0x81])  # a final text frame
        if n < 126:
            head += bytes([0x80 | n])
        elif n < 1 << 16:
            head += bytes([0x80 | 126]) + n.to_bytes(2, "big")
        else:
            head += bytes([0x80 | 127]) + n.to_bytes(8, "big")
        mask = os.urandom(4)
        self.sock.sendall(head + mask + bytes(b ^ mask[k % 4] for k, b in enumerate(payload)))

    def receive(self):
        message = b""
        while True:
            b0, b1 = self._exact(2)
            n = b1 & 0x7F
            if n == 126:
                n = int.from_bytes(self._exact(2), "big")
            elif n == 127:
                n = int.from_bytes(self._exact(8), "big")
            payload = self._exact(n)
            opcode = b0 & 0x0F
            if opcode == 8:
                raise ConnectionError("the browser closed the connection")
            if opcode in (9, 10):  # ping, pong: not used by chromium here
                continue
            message += payload
            if b0 & 0x80:
                return message.decode()


class Browser:
    """Headless chromium with one page, driven by DevTools commands."""

    def __init__(self, exe, profile):
        self.proc = subprocess.Popen(
            [exe, "--headless=new", "--no-sandbox", "--disable-gpu", "--no-first-run",
             "--no-default-browser-check", "--remote-debugging-port=0", "--user-data-dir=" + profile,
             "--window-size=1400,900", "about:blank"],
            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        endpoint, seen = None, []
        deadline = time.time() + 30
        while time.time() < deadline and endpoint is None:
            line = self.proc.stderr.readline()
            if not line:
                break
            seen.append(line)
            m = re.search(r"DevTools listening on (ws://\S+)", line)
            if m:
                endpoint = m.group(1)
        if endpoint is None:
            self.close()
            raise RuntimeError("no DevTools endpoint: " + "".join(seen[-5:]).strip())
        port = urllib.parse.urlparse(endpoint).port
        pages = json.load(urllib.request.urlopen("http://127.0.0.1:%d/json/list" % port, timeout=10))
        page = [p for p in pages if p["type"] == "page"][0]
        self.ws = WebSocket(page["webSocketDebuggerUrl"])
        self.next_id = 0
        self.events = []

    def call(self, method, **params):
        self.next_id += 1
        self.ws.send(json.dumps({"id": self.next_id, "method": method, "params": params}))
        while True:
            msg = json.loads(self.ws.receive())
            if msg.get("id") == self.next_id:
                if "error" in msg:
                    raise RuntimeError("%s: %s" % (method, msg["error"]))
                return msg.get("result", {})
            self.events.append(msg)

    def wait_for(self, event, timeout=30):
        deadline = time.time() + timeout
        while time.time() < deadline:
            for k, e in enumerate(self.events):
                if e.get("method") == event:
                    del self.events[k]
                    return e
            self.events.append(json.loads(self.ws.receive()))
        raise TimeoutError(event)

    def js(self, expression):
        r = self.call("Runtime.evaluate", expression=expression, returnByValue=True, awaitPromise=True)
        if "exceptionDetails" in r:
            raise RuntimeError("script failed: %s" % r["exceptionDetails"])
        return r["result"].get("value")

    def mouse(self, kind, x, y, **extra):
        self.call("Input.dispatchMouseEvent", type=kind, x=x, y=y, **extra)

    def click(self, x, y):
        self.mouse("mouseMoved", x, y)
        self.mouse("mousePressed", x, y, button="left", clickCount=1)
        self.mouse("mouseReleased", x, y, button="left", clickCount=1)

    def screenshot(self, path):
        with open(path, "wb") as f:
            f.write(base64.b64decode(self.call("Page.captureScreenshot", format="png")["data"]))

    def close(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()


# The demo's drawable elements (geo_demo.cpp): the datum point, 10 visible
# segments, 6 circles, 7 arcs, the spline, 2 texts, 4 dimensions, on layers
# 1 (outline), 2 (holes), 3 (slot), 4 (engraving), 6 (tilted arc), 10
# (notes), 20 (bracket).
DRAWN = {"point": 1, "segment": 10, "circle": 6, "arc": 7, "spline": 1, "text": 2, "dimension": 4}
LAYERS = [1, 2, 3, 4, 6, 10, 20]

# The screen position of a point of the drawing (view coordinates).
SCREEN_OF = """(function (x, y) {
  var svg = document.querySelector('#view svg'), p = svg.createSVGPoint();
  p.x = x; p.y = y;
  p = p.matrixTransform(svg.getScreenCTM());
  return [p.x, p.y];
})"""


class Viewer(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        exe = ARGS.chromium or shutil.which("chromium") or shutil.which("chromium-browser")
        if exe is None:
            raise unittest.SkipTest("chromium is not installed (scripts/install-deps.sh installs it)")
        geo = os.path.join(ARGS.work, "viewer.geo")
        cls.page = os.path.join(ARGS.work, "viewer.html")
        subprocess.run([ARGS.demo, geo], check=True, capture_output=True, timeout=60)
        r = subprocess.run([ARGS.render, "--html", geo, "-o", cls.page], capture_output=True, text=True,
                           timeout=60)
        assert r.returncode == 0, r.stderr
        cls.profile = tempfile.mkdtemp(prefix="viewer-profile-", dir=ARGS.work)
        try:
            cls.browser = Browser(exe, cls.profile)
        except (OSError, RuntimeError, ConnectionError) as e:
            raise unittest.SkipTest("chromium cannot start: %s" % e)
        b = cls.browser
        b.call("Page.enable")
        b.call("Network.enable")
        b.call("Page.navigate", url="file://" + cls.page)
        b.wait_for("Page.loadEventFired")

    @classmethod
    def tearDownClass(cls):
        cls.browser.close()
        shutil.rmtree(cls.profile, ignore_errors=True)

    def screen(self, x, y):
        return self.browser.js("%s(%r, %r)" % (SCREEN_OF, x, y))

    def element_at(self, x, y):
        return self.browser.js(
            "(function () { var e = document.elementFromPoint(%r, %r);"
            " e = e && e.closest('[data-name]'); return e ? e.getAttribute('data-name') : null; })()" % (x, y))

    def test_1_the_page_needs_no_network(self):
        with open(self.page, encoding="utf-8") as f:
            html = f.read()
        self.assertIsNone(re.search(r"\b(src|href)\s*=", html))
        urls = [e["params"]["request"]["url"] for e in self.browser.events
                if e.get("method") == "Network.requestWillBeSent"]
        self.assertEqual(urls, ["file://" + self.page])

    def test_2_drawing_layers_summary_and_findings_are_there(self):
        b = self.browser
        drawn = b.js("(function () { var n = {}; document.querySelectorAll('#view svg [data-name]')"
                     ".forEach(function (e) { n[e.getAttribute('class')] = (n[e.getAttribute('class')] || 0) + 1; });"
                     " return n; })()")
        self.assertEqual(drawn, DRAWN)
        width = b.js("document.querySelector('#view svg').getBoundingClientRect().width")
        self.assertGreater(width, 600)
        layers = b.js("Array.prototype.map.call(document.querySelectorAll('#layers input'),"
                      " function (i) { return [i.getAttribute('data-group'), i.checked,"
                      " i.parentNode.textContent.trim()]; })")
        self.assertEqual([l[0] for l in layers], ["layer-%d" % n for n in LAYERS])
        self.assertTrue(all(l[1] for l in layers))
        self.assertEqual(layers[1][2], "layer 2 (5 elements)")  # four holes and the bore
        summary = b.js("document.querySelector('#summary pre').textContent")
        self.assertIn("total: 20 sections, 364 records, 8351 bytes; valid", summary)
        self.assertEqual(b.js("document.querySelector('#findings li').textContent"), "none: the file is valid")
        self.browser.screenshot(os.path.join(ARGS.work, "viewer.png"))

    def test_3_pointing_at_an_element_shows_its_attributes(self):
        # The bore (CIR5): centre (110, 50), radius 15, colour 3 on layer 2;
        # its rightmost point is (125, -50) in the view.
        x, y = self.screen(125, -50)
        self.assertEqual(self.element_at(x, y), "CIR5")
        self.browser.mouse("mouseMoved", x, y)
        info = self.browser.js("Array.prototype.map.call(document.querySelectorAll('#element-info tr'),"
                               " function (r) { return [r.cells[0].textContent, r.cells[1].textContent]; })")
        rows = dict(info)
        self.assertEqual((rows["name"], rows["kind"], rows["drawn in"]), ("CIR5", "circle", "layer-2"))
        self.assertEqual((rows["colour"], rows["layers"], rows["status"]), ("3", "2", "normal (1)"))

    def test_4_a_layer_switched_off_hides_its_elements(self):
        b = self.browser
        x, y = self.screen(125, -50)
        box = b.js("(function () { var r = document.querySelector('input[data-group=\"layer-2\"]')"
                   ".getBoundingClientRect(); return [r.x + r.width / 2, r.y + r.height / 2]; })()")
        b.click(*box)
        self.assertFalse(b.js("document.querySelector('input[data-group=\"layer-2\"]').checked"))
        # Every element of layer 2 takes no room on the screen; the other
        # layers are still drawn; the bore's point hits something else.
        sizes = b.js("Array.prototype.map.call(document.querySelectorAll('#layer-2 [data-name]'),"
                     " function (e) { var r = e.getBoundingClientRect(); return r.width + r.height; })")
        self.assertEqual(sizes, [0] * 5)
        self.assertGreater(b.js("document.querySelector('#layer-1 [data-name]').getBoundingClientRect().width"), 0)
        self.assertNotEqual(self.element_at(x, y), "CIR5")
        b.screenshot(os.path.join(ARGS.work, "viewer-layer-2-off.png"))
        b.click(*box)
        self.assertEqual(self.element_at(x, y), "CIR5")

    def test_5_wheel_zooms_and_drag_pans(self):
        b = self.browser
        box = lambda: [float(v) for v in b.js("document.querySelector('#view svg').getAttribute('viewBox')").split()]
        before = box()
        x, y = self.screen(80, -50)
        b.mouse("mouseWheel", x, y, deltaX=0, deltaY=-120)
        zoomed = box()
        self.assertAlmostEqual(zoomed[2] / (before[2] / 1.2), 1, places=6)
        # The point under the pointer stays where it was.
        self.assertAlmostEqual(self.screen(80, -50)[0], x, delta=0.5)
        b.mouse("mousePressed", x, y, button="left", clickCount=1)
        b.mouse("mouseMoved", x + 100, y, button="left")
        b.mouse("mouseReleased", x + 100, y, button="left", clickCount=1)
        panned = box()
        self.assertLess(panned[0], zoomed[0])
        self.assertAlmostEqual(panned[2], zoomed[2])
        b.js("document.getElementById('fit').click()")
        for got, want in zip(box(), before):  # the view box as the browser keeps it, in floats
            self.assertAlmostEqual(got, want, delta=1e-5 * before[2])


def main():
    global ARGS
    p = argparse.ArgumentParser()
    for name in ("render", "demo", "work"):
        p.add_argument("--" + name, required=True)
    p.add_argument("--chromium")
    ARGS, rest = p.parse_known_args()
    ARGS.work = os.path.abspath(ARGS.work)
    ARGS.render, ARGS.demo = os.path.abspath(ARGS.render), os.path.abspath(ARGS.demo)
    shutil.rmtree(ARGS.work, ignore_errors=True)
    os.makedirs(ARGS.work)
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
