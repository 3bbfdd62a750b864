#!/usr/bin/env python3
"""The viewer at scale: geo-render --html's canvas page against the SVG route
(the drawing as one SVG element per drawn element, opened in the same
browser), on drawings of 10^4, 10^5, 10^6 (and, with --sizes, 10^7)
segments and on the mixed drawing (segments, circles, arcs and texts on
three layers, tools_sample_writer --mixed). Headless chromium is driven
through its DevTools protocol (the client of tests/tools/viewer_test.py).

For each drawing and route, in alternated order, medians of --runs runs,
each in a fresh browser:
  bytes per element of the page (or the SVG)
  time to the first complete drawing: from navigating to the canvas
    showing the exact drawing (data-state "complete"); for the SVG, to the
    load event and two animation frames after it
  time per pan and per zoom frame (median of 12 each): for the canvas, from
    the input event to the end of the frame's drawing; for the SVG, from
    changing the view box to the second animation frame after it
  the exact drawing after the view rests (canvas), its longest slice
  peak memory of the renderer process (VmHWM)
A benchmark, not a test: it prints a table and asserts nothing.

  viewer_bench.py --render EXE --writer EXE [--work DIR] [--runs R]
                  [--sizes 10000,100000,1000000] [--mixed 100000] [--no-svg-above N]
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "tools"))
import viewer_test  # noqa: E402  (the DevTools client)


def renderer_peak_kb(browser):
    """The largest VmHWM among the browser's renderer processes."""
    peak = 0
    for pid in os.listdir("/proc"):
        if not pid.isdigit():
            continue
        try:
            with open("/proc/%s/cmdline" % pid, "rb") as f:
                cmd = f.read()  # a renderer may have rewritten it as one string
            with open("/proc/%s/status" % pid) as f:
                status = f.read()
        except OSError:
            continue
        if b"--type=renderer" not in cmd:
            continue
        ppid = int(status.split("PPid:")[1].split()[0])
        # A renderer of this browser: a descendant of its process.
        while ppid > 1 and ppid != browser.proc.pid:
            try:
                with open("/proc/%d/status" % ppid) as f:
                    ppid = int(f.read().split("PPid:")[1].split()[0])
            except OSError:
                ppid = 0
        if ppid == browser.proc.pid:
            peak = max(peak, int(status.split("VmHWM:")[1].split()[0]))
    return peak


def wait_js(b, expression, timeout=600):
    deadline = time.time() + timeout
    while not b.js(expression):
        if time.time() > deadline:
            raise TimeoutError(expression)
        time.sleep(0.01)


def canvas_run(exe, page, work):
    profile = tempfile.mkdtemp(prefix="bench-profile-", dir=work)
    b = viewer_test.Browser(exe, profile)
    b.ws.sock.settimeout(900)  # a large SVG takes minutes to load
    try:
        b.call("Page.enable")
        start = time.time()
        b.call("Page.navigate", url="file://" + page)
        wait_js(b, "document.getElementById('drawing') && document.getElementById('drawing')"
                   ".getAttribute('data-state') === 'complete'")
        first = time.time() - start
        x, y, w, h = b.js("(function () { var r = document.getElementById('drawing').getBoundingClientRect();"
                          " return [r.left, r.top, r.width, r.height]; })()")
        cx, cy = round(x + w / 2), round(y + h / 2)

        def frame_after(action):
            n = b.js("geoViewer.frames.length")
            action()
            wait_js(b, "geoViewer.frames.length > %d" % n, 60)
            return b.js("geoViewer.frames[geoViewer.frames.length - 1].latency")

        b.mouse("mousePressed", cx, cy, button="left", clickCount=1)
        pans = [frame_after(lambda k=k: b.mouse("mouseMoved", cx + 20 * k, cy + 10 * k, button="left"))
                for k in range(1, 13)]
        b.mouse("mouseReleased", cx + 240, cy + 120, button="left", clickCount=1)
        b.wait_complete(600)
        exact_pan = b.js("geoViewer.exact[geoViewer.exact.length - 1]")
        zooms = [frame_after(lambda k=k: b.mouse("mouseWheel", cx, cy, deltaX=0, deltaY=-120 if k % 2 else 120))
                 for k in range(12)]
        b.mouse("mouseWheel", cx, cy, deltaX=0, deltaY=-120)
        wait_js(b, "!geoViewer.complete()", 60)
        b.wait_complete(600)
        exact_zoom = b.js("geoViewer.exact[geoViewer.exact.length - 1]")
        longest = b.js("Math.max.apply(null, geoViewer.slices)")
        return {"first": first, "pan": statistics.median(pans), "zoom": statistics.median(zooms),
                "exact": statistics.median([exact_pan, exact_zoom]), "slice": longest,
                "memory": renderer_peak_kb(b) / 1024}
    finally:
        b.close()
        shutil.rmtree(profile, ignore_errors=True)


SVG_FRAME = """(function (dx, scale) {
  var svg = document.documentElement, v = svg.viewBox.baseVal;
  var box = [v.x + dx * v.width, v.y, v.width * scale, v.height * scale];
  var start = performance.now();
  svg.setAttribute('viewBox', box.join(' '));
  return new Promise(function (done) {
    requestAnimationFrame(function () { requestAnimationFrame(function () { done(performance.now() - start); }); });
  });
})"""


def svg_run(exe, svg, work):
    profile = tempfile.mkdtemp(prefix="bench-profile-", dir=work)
    b = viewer_test.Browser(exe, profile)
    b.ws.sock.settimeout(900)  # a large SVG takes minutes to load
    try:
        b.call("Page.enable")
        start = time.time()
        b.call("Page.navigate", url="file://" + svg)
        b.wait_for("Page.loadEventFired", timeout=600)
        b.js("new Promise(function (d) { requestAnimationFrame(function () { requestAnimationFrame(d); }); })")
        first = time.time() - start
        pans = [b.js("%s(%r, 1)" % (SVG_FRAME, 0.02)) for _ in range(12)]
        zooms = [b.js("%s(0, %r)" % (SVG_FRAME, 1 / 1.2 if k % 2 else 1.2)) for k in range(12)]
        return {"first": first, "pan": statistics.median(pans), "zoom": statistics.median(zooms),
                "memory": renderer_peak_kb(b) / 1024}
    finally:
        b.close()
        shutil.rmtree(profile, ignore_errors=True)


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--render", required=True)
    p.add_argument("--writer", required=True)
    p.add_argument("--work", default="viewer-bench")
    p.add_argument("--runs", type=int, default=5)
    p.add_argument("--sizes", default="10000,100000,1000000")
    p.add_argument("--mixed", type=int, default=100000)
    p.add_argument("--no-svg-above", type=int, default=1000000,
                   help="skip the SVG route above this many elements")
    p.add_argument("--chromium")
    a = p.parse_args()
    exe = a.chromium or shutil.which("chromium") or shutil.which("chromium-browser")
    work = os.path.abspath(a.work)
    os.makedirs(work, exist_ok=True)
    drawings = [("segments", int(n)) for n in a.sizes.split(",") if n] + ([("mixed", a.mixed)] if a.mixed else [])
    print("load: %s" % " ".join(open("/proc/loadavg").read().split()[:3]))
    print("%-18s %-7s %9s %9s %9s %8s %8s %8s %8s %9s %8s" % (
        "drawing", "route", "bytes/el", "write s", "first s", "pan ms", "zoom ms", "exact ms", "slice ms",
        "peak MB", "MB"))
    for kind, n in drawings:
        geo = os.path.join(work, "%s-%d.geo" % (kind, n))
        subprocess.run([a.writer, geo, "--" + kind, str(n)], check=True)
        outputs = {"canvas": geo[:-4] + ".html", "svg": geo[:-4] + ".svg"}
        routes = ["canvas"] + (["svg"] if n <= a.no_svg_above else [])
        write = {}
        for route in routes:
            start = time.time()
            subprocess.run([a.render, geo, "-o", outputs[route]], check=True)
            write[route] = time.time() - start
        results = {r: [] for r in routes}
        for run in range(a.runs):
            for route in (routes if run % 2 == 0 else routes[::-1]):  # alternated
                f = canvas_run if route == "canvas" else svg_run
                results[route].append(f(exe, outputs[route], work))
        for route in routes:
            med = {k: statistics.median(r[k] for r in results[route]) for k in results[route][0]}
            size = os.path.getsize(outputs[route])
            print("%-18s %-7s %9.1f %9.2f %9.2f %8.1f %8.1f %8s %8s %9.0f %8.1f" % (
                "%s %d" % (kind, n), route, size / n, write[route], med["first"], med["pan"], med["zoom"],
                "%.0f" % med["exact"] if "exact" in med else "-", "%.0f" % med["slice"] if "slice" in med else "-",
                med["memory"], size / 1e6))
            sys.stdout.flush()
        for path in [geo] + list(outputs.values()):
            if os.path.exists(path):
                os.remove(path)


if __name__ == "__main__":
    main()
