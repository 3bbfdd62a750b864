#!/usr/bin/env python3
"""geo-render --html in a real browser: headless chromium loads the page of
the demo file and of a generated drawing of 10^5 elements, and is driven
through its DevTools protocol (a small client below, standard library
only). The page needs nothing from the network; the canvas is drawn; the
demo's page looks as its SVG does when rsvg-convert renders it at the same
size; a click on a layer's switch changes the pixels where that layer's
elements are (found from the SVG without them) and nowhere else; the
pointer over an element and a click on it show its name, kind and
attributes; the wheel zooms about the pointer and a drag pans. Screenshots
go to the work folder.

Skips, saying why, only when chromium is missing or cannot start.

  viewer_test.py --render EXE --demo EXE --writer EXE --work DIR [--chromium EXE]
"""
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
import zlib
import urllib.parse
import urllib.request

sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "support"))
import tool_test  # noqa: E402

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
            [exe, "--headless=new", "--disable-gpu", "--no-first-run", "--no-default-browser-check",
             "--disable-background-networking", "--disable-component-update", "--disable-sync",
             "--remote-debugging-port=0", "--user-data-dir=" + profile, "--window-size=1400,900"]
            + (["--no-sandbox"] if os.geteuid() == 0 else []) + ["about:blank"],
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

    def screenshot(self, path, clip=None):
        params = {"format": "png"}
        if clip is not None:
            params["clip"] = dict(zip(("x", "y", "width", "height"), clip), scale=1)
        data = base64.b64decode(self.call("Page.captureScreenshot", **params)["data"])
        with open(path, "wb") as f:
            f.write(data)
        return data

    def wait_complete(self, timeout=60):
        """Waits until the exact drawing of the view is shown."""
        deadline = time.time() + timeout
        while time.time() < deadline:
            if self.js("document.getElementById('drawing').getAttribute('data-state')") == "complete":
                return
            time.sleep(0.05)
        raise TimeoutError("the drawing is not complete after %d s" % timeout)

    def open(self, page):
        self.events = []
        self.call("Page.navigate", url="file://" + page)
        self.wait_for("Page.loadEventFired", timeout=120)
        self.wait_complete()

    def close(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()




def read_png(data):
    """(width, height, rows of RGB bytes) of an 8-bit RGB or RGBA PNG."""
    assert data[:8] == b"\x89PNG\r\n\x1a\n", "not a PNG"
    at, idat, width = 8, b"", None
    while at < len(data):
        n = int.from_bytes(data[at:at + 4], "big")
        kind, body = data[at + 4:at + 8], data[at + 8:at + 8 + n]
        at += 12 + n
        if kind == b"IHDR":
            width, height, depth, colour, interlace = (int.from_bytes(body[0:4], "big"),
                                                       int.from_bytes(body[4:8], "big"), body[8], body[9], body[12])
            assert depth == 8 and colour in (2, 6) and interlace == 0, "unsupported PNG"
        elif kind == b"IDAT":
            idat += body
    raw, bpp = zlib.decompress(idat), 3 if colour == 2 else 4
    stride, rows, prev = width * bpp, [], bytearray(width * bpp)
    for y in range(height):
        f, line = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        if f == 1:
            for i in range(bpp, stride):
                line[i] = (line[i] + line[i - bpp]) & 255
        elif f == 2:
            line = bytearray((a + b) & 255 for a, b in zip(line, prev))
        elif f == 3:
            for i in range(stride):
                line[i] = (line[i] + ((line[i - bpp] if i >= bpp else 0) + prev[i]) // 2) & 255
        elif f == 4:
            for i in range(stride):
                a, b, c = (line[i - bpp] if i >= bpp else 0), prev[i], (prev[i - bpp] if i >= bpp else 0)
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append(line)
        prev = line
    if bpp == 4:  # onto white
        rows = [bytearray(int(r[i + c] * r[i + 3] / 255 + 255 - r[i + 3]) for i in range(0, len(r), 4) for c in range(3))
                for r in rows]
    return width, height, rows


def grey(png):
    """The image as rows of grey levels."""
    w, h, rows = png
    return [[(r[3 * x] * 3 + r[3 * x + 1] * 6 + r[3 * x + 2]) // 10 for x in range(w)] for r in rows]


def dilate(mask, n):
    """The pixels within n of a set one (a square neighbourhood)."""
    h, w = len(mask), len(mask[0])
    out = [[False] * w for _ in range(h)]
    for y in range(h):
        for x in range(w):
            if mask[y][x]:
                for yy in range(max(0, y - n), min(h, y + n + 1)):
                    row = out[yy]
                    for xx in range(max(0, x - n), min(w, x + n + 1)):
                        row[xx] = True
    return out


def changed(a, b, level=24):
    """The pixels whose grey levels differ by more than level."""
    return [[abs(p - q) > level for p, q in zip(ra, rb)] for ra, rb in zip(a, b)]


def count(mask):
    return sum(sum(1 for v in row if v) for row in mask)


# The demo's layers (geo_demo.cpp): 1 outline, 2 holes, 3 slot, 4
# engraving, 6 tilted arc, 10 notes, 20 bracket.
LAYERS = [1, 2, 3, 4, 6, 10, 20]


class Page(unittest.TestCase):
    """What both pages share: a browser on the page, its pictures."""
    page = None

    @classmethod
    def start(cls, geo):
        exe = ARGS.chromium or shutil.which("chromium") or shutil.which("chromium-browser")
        if exe is None:
            raise unittest.SkipTest("chromium is not installed (scripts/install-deps.sh installs it)")
        cls.geo = geo
        cls.page = geo[:-4] + ".html"
        cls.svg = geo[:-4] + ".svg"
        for out in (cls.page, cls.svg):
            r = subprocess.run([ARGS.render, geo, "-o", out], capture_output=True, text=True, timeout=300)
            assert r.returncode == 0, r.stderr
        cls.profile = tempfile.mkdtemp(prefix="viewer-profile-", dir=ARGS.work)
        try:
            cls.browser = Browser(exe, cls.profile)
        except (OSError, RuntimeError, ConnectionError) as e:
            raise unittest.SkipTest("chromium cannot start: %s" % e)
        cls.browser.call("Page.enable")
        cls.browser.call("Network.enable")
        cls.browser.open(cls.page)
        cls.box = [int(round(v)) for v in cls.browser.js("geoViewer.boxOnScreen()")]

    @classmethod
    def tearDownClass(cls):
        cls.browser.close()
        shutil.rmtree(cls.profile, ignore_errors=True)

    def shot(self, name, clip=None):
        """The view (or clip) as grey levels, saved as name.png."""
        self.browser.wait_complete()
        data = self.browser.screenshot(os.path.join(ARGS.work, name + ".png"), clip or self.view_clip())
        return grey(read_png(data))

    def view_clip(self):
        return [int(v) for v in self.browser.js(
            "(function () { var r = document.getElementById('drawing').getBoundingClientRect();"
            " return [r.left, r.top, r.width, r.height]; })()")]

    def screen(self, x, y):
        return self.browser.js("geoViewer.screenOf(%r, %r)" % (x, y))

    def wheel(self, x, y, times=1):
        """Zooms in by the wheel at screen point (x, y): wheel events reach the
        page after the browser has answered them, so this waits for the scale."""
        b = self.browser
        want = b.js("geoViewer.cam().s") * 1.2 ** times
        for _ in range(times):
            b.mouse("mouseWheel", x, y, deltaX=0, deltaY=-120)
        deadline = time.time() + 30
        while abs(b.js("geoViewer.cam().s") / want - 1) > 1e-9:
            self.assertLess(time.time(), deadline, "the wheel did not zoom")
            time.sleep(0.02)
        b.wait_complete()

    def info(self):
        return dict(self.browser.js("Array.prototype.map.call(document.querySelectorAll('#element-info tr'),"
                                    " function (r) { return [r.cells[0].textContent, r.cells[1].textContent]; })"))

    def switch(self, group):
        b = self.browser
        at = b.js("(function () { var r = document.querySelector('input[data-group=\"%s\"]')"
                  ".getBoundingClientRect(); return [r.x + r.width / 2, r.y + r.height / 2]; })()" % group)
        b.click(*at)
        b.wait_complete()

    def check_no_network(self):
        with open(self.page, encoding="utf-8") as f:
            html = f.read()
        self.assertIsNone(re.search(r"\b(src|href)\s*=", html))
        urls = [e["params"]["request"]["url"] for e in self.browser.events
                if e.get("method") == "Network.requestWillBeSent"]
        self.assertEqual(urls, ["file://" + self.page])

    def check_drawn(self, name):
        # Inside the drawing's box: white paper and, on enough of it, ink.
        g = self.shot(name, self.box)
        ink = sum(1 for row in g for v in row if v < 200)
        paper = sum(1 for row in g for v in row if v > 250)
        self.assertGreater(ink, 0.002 * len(g) * len(g[0]))
        self.assertGreater(paper, 0.5 * len(g) * len(g[0]))

    def check_zoom_and_pan(self, x, y, name):
        b = self.browser
        b.js("document.getElementById('fit').click()")
        before = self.shot(name + "-before")
        s = b.js("geoViewer.cam().s")
        sx, sy = (round(v) for v in self.screen(x, y))  # events are in whole pixels
        x, y = b.js("geoViewer.drawingOf(%d, %d)" % (sx, sy))
        self.wheel(sx, sy)
        self.assertAlmostEqual(b.js("geoViewer.cam().s") / s, 1.2, places=9)
        # The point under the pointer stays where it was.
        tx, ty = self.screen(x, y)
        self.assertAlmostEqual(tx, sx, delta=0.01)
        self.assertAlmostEqual(ty, sy, delta=0.01)
        zoomed = self.shot(name + "-zoomed")
        self.assertGreater(count(changed(before, zoomed)), 100)
        b.mouse("mousePressed", sx, sy, button="left", clickCount=1)
        for k in range(1, 11):
            b.mouse("mouseMoved", sx + 10 * k, sy + 5 * k, button="left")
        b.mouse("mouseReleased", sx + 100, sy + 50, button="left", clickCount=1)
        b.wait_complete()
        px, py = self.screen(x, y)
        self.assertAlmostEqual(px, sx + 100, delta=0.01)
        self.assertAlmostEqual(py, sy + 50, delta=0.01)
        panned = self.shot(name + "-panned")
        # The drawing moved by (100, 50): the zoomed picture, shifted, is the
        # panned one where both show the same part.
        w, h = len(zoomed[0]), len(zoomed)
        same = sum(1 for yy in range(0, h - 50, 3) for xx in range(0, w - 100, 3)
                   if abs(zoomed[yy][xx] - panned[yy + 50][xx + 100]) <= 24)
        total = len(range(0, h - 50, 3)) * len(range(0, w - 100, 3))
        self.assertGreater(same / total, 0.97)
        b.js("document.getElementById('fit').click()")
        b.wait_complete()
        self.assertEqual([round(v) for v in b.js("geoViewer.boxOnScreen()")], self.box)


class Demo(Page):
    @classmethod
    def setUpClass(cls):
        geo = os.path.join(ARGS.work, "demo.geo")
        subprocess.run([ARGS.demo, geo], check=True, capture_output=True, timeout=60)
        cls.start(geo)

    def test_1_the_page_needs_no_network(self):
        self.check_no_network()

    def test_2_drawing_layers_summary_and_findings_are_there(self):
        b = self.browser
        self.check_drawn("demo")
        layers = b.js("Array.prototype.map.call(document.querySelectorAll('#layers input'),"
                      " function (i) { return [i.getAttribute('data-group'), i.checked,"
                      " i.parentNode.textContent.trim()]; })")
        self.assertEqual([l[0] for l in layers], ["layer-%d" % n for n in LAYERS])
        self.assertTrue(all(l[1] for l in layers))
        self.assertEqual(layers[1][2], "layer 2 (5 elements)")  # four holes and the bore
        self.assertEqual(b.js("geoViewer.meta.elements"), 31)
        summary = b.js("document.querySelector('#summary pre').textContent")
        self.assertIn("total: 20 sections, 364 records, 8351 bytes; valid", summary)
        self.assertEqual(b.js("document.querySelector('#findings li').textContent"), "none: the file is valid")
        self.browser.screenshot(os.path.join(ARGS.work, "demo-page.png"))

    def rsvg(self, svg, name):
        png = os.path.join(ARGS.work, name + ".png")
        subprocess.run(["rsvg-convert", "-w", str(self.box[2]), "-h", str(self.box[3]), "-b", "white",
                        "-o", png, svg], check=True, timeout=60)
        with open(png, "rb") as f:
            return grey(read_png(f.read()))

    def test_3_it_looks_as_its_svg(self):
        page = self.shot("demo-canvas", self.box)
        svg = self.rsvg(self.svg, "demo-svg")
        self.assertEqual((len(page), len(page[0])), (len(svg), len(svg[0])))
        # A pixel matches when the other picture has a close grey within a
        # pixel of it (anti-aliasing and glyphs differ by a little).
        h, w = len(page), len(page[0])
        bad = 0
        for y in range(h):
            for x in range(w):
                v = page[y][x]
                if abs(v - svg[y][x]) <= 48:
                    continue
                if not any(abs(v - svg[yy][xx]) <= 48 for yy in range(max(0, y - 1), min(h, y + 2))
                           for xx in range(max(0, x - 1), min(w, x + 2))):
                    bad += 1
        self.assertLess(bad, 0.002 * w * h, "%d of %d pixels differ" % (bad, w * h))
        ink_page = sum(1 for row in page for v in row if v < 160)
        ink_svg = sum(1 for row in svg for v in row if v < 160)
        self.assertAlmostEqual(ink_page / ink_svg, 1, delta=0.15)

    def test_4_pointing_at_an_element_shows_its_attributes(self):
        # The bore (CIR5): centre (110, 50), radius 15, colour 3 on layer 2;
        # its rightmost point is (125, -50) in the view.
        b = self.browser
        x, y = self.screen(125, -50)
        b.mouse("mouseMoved", x, y)
        rows = self.info()
        self.assertEqual((rows["name"], rows["kind"], rows["drawn in"]), ("CIR5", "circle", "layer-2"))
        self.assertEqual((rows["colour"], rows["layers"], rows["status"]), ("3", "2", "normal (1)"))
        # A click keeps it while the pointer moves on; off the drawing, nothing.
        b.click(x, y)
        b.mouse("mouseMoved", x - 40, y - 40)
        self.assertEqual(self.info()["name"], "CIR5")
        b.click(self.box[0] + 2, self.box[1] + 2)  # the paper's corner, in the margin
        self.assertEqual(b.js("document.getElementById('element-info').textContent"),
                         "Point at an element, or click one to keep it here.")
        self.assertIsNone(b.js("geoViewer.under(%r, %r)" % (x - 40, y - 40)))

    def test_5_a_layer_switched_off_changes_its_pixels_only(self):
        # Where layer 2 is: the SVG's picture with and without its group.
        with open(self.svg, encoding="utf-8") as f:
            svg = f.read()
        without = re.sub(r'<g id="layer-2".*?\n</g>\n', "", svg, flags=re.S)
        self.assertNotEqual(without, svg)
        other = os.path.join(ARGS.work, "demo-without-layer-2.svg")
        with open(other, "w", encoding="utf-8") as f:
            f.write(without)
        where = dilate(changed(self.rsvg(self.svg, "demo-svg"), self.rsvg(other, "demo-svg-without-layer-2")), 3)
        before = self.shot("demo-layer-2-on", self.box)
        self.switch("layer-2")
        self.assertFalse(self.browser.js("document.querySelector('input[data-group=\"layer-2\"]').checked"))
        after = self.shot("demo-layer-2-off", self.box)
        diff = changed(before, after)
        inside = sum(1 for y, row in enumerate(diff) for x, v in enumerate(row) if v and where[y][x])
        outside = count(diff) - inside
        self.assertGreater(inside, 300)
        self.assertEqual(outside, 0)
        x, y = self.screen(125, -50)
        self.assertNotEqual((self.browser.js("geoViewer.under(%r, %r)" % (x, y)) or {}).get("name"), "CIR5")
        self.switch("layer-2")
        self.assertEqual(count(changed(before, self.shot("demo-layer-2-on-again", self.box), 0)), 0)
        self.assertEqual(self.browser.js("geoViewer.under(%r, %r).name" % (x, y)), "CIR5")

    def test_6_wheel_zooms_and_drag_pans(self):
        self.check_zoom_and_pan(80, -50, "demo")


class Large(Page):
    """A drawing of 10^5 elements (tools_sample_writer --mixed)."""
    N = 100000

    @classmethod
    def setUpClass(cls):
        geo = os.path.join(ARGS.work, "mixed.geo")
        subprocess.run([ARGS.writer, geo, "--mixed", str(cls.N)], check=True, capture_output=True, timeout=120)
        cls.start(geo)

    def test_1_the_page_needs_no_network(self):
        self.check_no_network()

    def test_2_it_is_drawn(self):
        self.check_drawn("mixed")
        self.assertEqual(self.browser.js("geoViewer.meta.elements"), self.N)
        self.assertEqual(os.path.getsize(self.page) < 32 * self.N, True)

    def test_3_a_layer_switched_off_changes_its_rows_only(self):
        # Row r of the grid (world y from r to r + 1) is on layer 1 + r % 3.
        b = self.browser
        b.js("document.getElementById('fit').click()")
        before = self.shot("mixed-layer-2-on", self.box)
        self.switch("layer-2")
        after = self.shot("mixed-layer-2-off", self.box)
        diff = changed(before, after)
        stroke = b.js("geoViewer.meta.stroke * geoViewer.cam().s") + 2
        rows = [(self.screen(0, -(r + 1))[1] - self.box[1] - stroke, self.screen(0, -r)[1] - self.box[1] + stroke)
                for r in range(1, self.N // 1000, 3)]
        inside = outside = 0
        for y, line in enumerate(diff):
            n = sum(1 for v in line if v)
            if any(lo <= y + 0.5 <= hi for lo, hi in rows):
                inside += n
            else:
                outside += n
        self.assertGreater(inside, 1000)
        self.assertEqual(outside, 0)
        self.switch("layer-2")

    def test_4_pointing_and_clicking_name_the_element(self):
        b = self.browser
        with open(self.svg, encoding="utf-8") as f:
            svg = f.read()
        # Element 12341: the segment of cell (341, 12), layer 1; element
        # 45673 the circle of cell (673, 45), layer 1; its name in the SVG.
        for x, y, kind, pick in ((341, 12, "segment", (341.375, 12.25)), (673, 45, "circle", (673.5, 45.8))):
            if kind == "segment":
                m = re.search(r'<line class="segment" data-name="([^"]+)" data-record="(\d+)" data-attr="(\d+)" '
                              r'x1="%d" y1="-%d" ' % (x, y), svg)
            else:
                m = re.search(r'<circle class="circle" data-name="([^"]+)" data-record="(\d+)" data-attr="(\d+)" '
                              r'cx="%s" cy="-%s" ' % (x + 0.5, y + 0.5), svg)
            self.assertIsNotNone(m)
            b.js("document.getElementById('fit').click()")
            b.wait_complete()
            sx, sy = self.screen(pick[0], -pick[1])
            self.wheel(round(sx), round(sy), 20)  # to about 40 pixels a cell
            sx, sy = self.screen(pick[0], -pick[1])
            b.mouse("mouseMoved", sx, sy)
            rows = self.info()
            self.assertEqual((rows["name"], rows["kind"], rows["record"], rows["attribute record"], rows["drawn in"]),
                             (m.group(1), kind, m.group(2), m.group(3), "layer-1"))
            self.assertEqual((rows["colour"], rows["layers"]), ("1", "1"))
            b.click(sx, sy)
            b.mouse("mouseMoved", sx + 300, sy + 200)
            self.assertEqual(self.info()["name"], m.group(1))
            self.shot("mixed-picked-%s" % kind)
            b.js("document.getElementById('fit').click()")
            b.wait_complete()
            b.click(self.box[0] + 2, self.box[1] + 2)  # the paper's corner, off every element: unpinned
            self.assertNotIn("name", self.info())

    def test_5_wheel_zooms_and_drag_pans(self):
        self.check_zoom_and_pan(500, -50, "mixed")


def main():
    global ARGS
    ARGS = tool_test.start(("render", "demo", "writer", "work"), configure=lambda p: p.add_argument("--chromium"))
    tool_test.main()


if __name__ == "__main__":
    main()
