// viewer.js -- the page's script: draws the packed scene (pack.h) on a
// canvas, pans and zooms it, switches layers and names the element under
// the pointer. It is embedded in every page geo-render --html writes and
// needs nothing from the network.
//
// Drawing: each batch (a layer group in one style) is stroked as one path
// in screen pixels. An element under a pixel is drawn as a pixel-sized dot,
// once per pixel and batch; one outside the view is skipped. The exact
// drawing of a view is drawn into an image of its own in slices of a few
// milliseconds and shown when complete; while the view moves, the last
// exact image and the overview (the whole drawing at fit, drawn once) are
// shown moved and scaled, which takes two image copies a frame.
//
// The element under the pointer is found through a grid of cells over the
// drawing, each listing the primitives whose box meets it.
(function () {
  'use strict';
  var TWO_PI = 2 * Math.PI;

  // ---- The packed scene ------------------------------------------------------------
  function decode(text) {
    if (typeof Uint8Array.fromBase64 === 'function') return Uint8Array.fromBase64(text.trim());
    var bin = atob(text.trim()), n = bin.length, out = new Uint8Array(n);
    for (var k = 0; k < n; ++k) out[k] = bin.charCodeAt(k);
    return out;
  }
  var t0 = performance.now();
  var bytes = decode(document.getElementById('scene').textContent);
  var headLength = (bytes[0] | bytes[1] << 8 | bytes[2] << 16 | bytes[3] << 24) >>> 0;
  var utf8 = new TextDecoder('utf-8');
  var meta = JSON.parse(utf8.decode(bytes.subarray(4, 4 + headLength)));
  var dataAt = (4 + headLength + 7) & ~7;
  var TYPES = { u8: Uint8Array, u32: Uint32Array, f32: Float32Array, f64: Float64Array };
  function array(name) {
    var a = meta.arrays[name];
    var copy = bytes.buffer.slice(dataAt + a[1], dataAt + a[1] + a[2] * TYPES[a[0]].BYTES_PER_ELEMENT);
    return new TYPES[a[0]](copy);
  }
  // A column stored as runs of arithmetic sequences.
  function Runs(name) {
    this.start = array(name + '.start');
    this.value = array(name + '.value');
    this.step = array(name + '.step');
  }
  Runs.prototype.at = function (i) {
    var s = this.start, lo = 0, hi = s.length - 1;
    if (hi < 0) return -1;
    while (lo < hi) {
      var mid = (lo + hi + 1) >> 1;
      if (s[mid] <= i) lo = mid; else hi = mid - 1;
    }
    return this.value[lo] + this.step[lo] * (i - s[lo]);
  };
  var KINDS = 8, SEG = 0, CIRCLE = 1, ARC = 2, ELLIPSE = 3, FILL = 4, CROSS = 5, TEXT = 6, CURVE = 7;
  var STRIDE = [4, 3, 5, 8, 6, 2, 8, 0];
  var F = [], E = [];
  for (var k = 0; k < KINDS; ++k) { F.push(array('f' + k)); E.push(new Runs('e' + k)); }
  var col = {};
  ['kind', 'record', 'attr', 'prefix', 'number', 'info'].forEach(function (c) { col[c] = new Runs(c); });
  var texts = array('texts'), curvePoints = array('curves');
  var curveAt = new Uint32Array(curvePoints.length + 1);
  for (var c = 0; c < curvePoints.length; ++c) curveAt[c + 1] = curveAt[c] + 2 * curvePoints[c];
  var stringBytes = array('strings'), stringAt = array('string_at');
  function string(id) { return utf8.decode(stringBytes.subarray(stringAt[id], stringAt[id + 1])); }
  bytes = null;
  // Batches: [group, colour, flags, count of each kind]; from: the first
  // primitive of each kind.
  var batches = meta.batches.map(function (b) {
    return { group: b[0], colour: b[1], thin: (b[2] & 1) !== 0, dashed: (b[2] & 2) !== 0,
             count: b.slice(3, 3 + KINDS), from: [] };
  });
  var total = 0;
  (function () {
    var at = [0, 0, 0, 0, 0, 0, 0, 0];
    batches.forEach(function (b) {
      for (var k = 0; k < KINDS; ++k) { b.from.push(at[k]); at[k] += b.count[k]; total += b.count[k]; }
    });
  })();
  var box = meta.box, palette = meta.palette;
  var hidden = {};  // by group: switched off
  var layersVersion = 0;

  // ---- The view: cam.x, cam.y the drawing's point at the top left, cam.s
  // pixels per unit.
  var view = document.getElementById('view');
  var canvas = document.getElementById('drawing');
  var ctx = canvas.getContext('2d');
  var W = 1, H = 1, ratio = 1;
  var cam = { x: 0, y: 0, s: 1 };
  function fitCam() {
    var s = Math.min(W / box[2], H / box[3]);
    return { x: box[0] + box[2] / 2 - W / (2 * s), y: box[1] + box[3] / 2 - H / (2 * s), s: s };
  }
  function resize() {
    ratio = window.devicePixelRatio || 1;
    W = Math.max(1, Math.round(view.clientWidth * ratio));
    H = Math.max(1, Math.round(view.clientHeight * ratio));
    canvas.width = W;
    canvas.height = H;
  }
  function sameCam(a, b) { return a.x === b.x && a.y === b.y && a.s === b.s; }

  // ---- Drawing ---------------------------------------------------------------
  function newCanvas() {
    var c = document.createElement('canvas');
    c.width = W;
    c.height = H;
    return c;
  }
  // A drawing of the scene at cam into target, in slices.
  function Job(target, at, version) {
    this.canvas = target;
    this.g = target.getContext('2d');
    this.cam = at;
    this.version = version;
    this.batch = -1;
    this.kind = 0;
    this.next = 0;
    this.serial = 0;
    this.stamp = new Int32Array(target.width * target.height);
    this.done = false;
  }
  Job.prototype.begin = function () {
    var g = this.g, s = this.cam.s;
    g.setTransform(1, 0, 0, 1, 0, 0);
    g.fillStyle = '#e8e8e8';
    g.fillRect(0, 0, this.canvas.width, this.canvas.height);
    g.fillStyle = '#ffffff';
    g.fillRect((box[0] - this.cam.x) * s, (box[1] - this.cam.y) * s, box[2] * s, box[3] * s);
    g.lineCap = 'round';
    g.lineJoin = 'round';
    var b = meta.banner;
    if (b) {
      g.lineWidth = meta.stroke * s;
      g.fillStyle = b.errors ? '#fde0e0' : '#fff3d0';
      g.strokeStyle = b.errors ? '#a00000' : '#a06000';
      var r = [(b.box[0] - this.cam.x) * s, (b.box[1] - this.cam.y) * s, b.box[2] * s, b.box[3] * s];
      g.fillRect(r[0], r[1], r[2], r[3]);
      g.strokeRect(r[0], r[1], r[2], r[3]);
      g.fillStyle = b.errors ? '#800000' : '#704000';
      g.textAlign = 'start';
      g.textBaseline = 'alphabetic';
      for (var k = 0; k < b.lines.length; ++k) {
        g.font = (k === 0 ? 'bold ' : '') + b.font * s + 'px sans-serif';
        g.fillText(b.lines[k][1], (b.x - this.cam.x) * s, (b.lines[k][0] - this.cam.y) * s);
      }
    }
  };
  // Draws until the clock passes deadline; true when the drawing is complete.
  Job.prototype.step = function (deadline) {
    if (this.batch < 0) { this.begin(); this.batch = 0; this.kind = 0; this.next = 0; this.startBatch(); }
    while (this.batch < batches.length) {
      var b = batches[this.batch];
      if (hidden[b.group] || this.kind >= KINDS) {
        this.batch++;
        this.kind = 0;
        this.next = 0;
        if (this.batch < batches.length) this.startBatch();
        continue;
      }
      var n = b.count[this.kind];
      if (this.next >= n) { this.kind++; this.next = 0; continue; }
      var end = Math.min(n, this.next + 2048);
      drawRange(this, b, this.kind, b.from[this.kind] + this.next, b.from[this.kind] + end, null);
      this.next = end;
      if (performance.now() > deadline) return false;
    }
    this.done = true;
    return true;
  };
  Job.prototype.startBatch = function () {
    var b = batches[this.batch], g = this.g, s = this.cam.s;
    this.serial++;
    g.setTransform(1, 0, 0, 1, 0, 0);
    g.strokeStyle = g.fillStyle = palette[b.colour];
    g.lineWidth = this.width = (b.thin ? meta.thin : meta.stroke) * s;
    g.setLineDash(b.dashed ? [6 * meta.stroke * s, 4 * meta.stroke * s] : []);
    this.dot = Math.max(1, Math.round(this.width));
  };

  // Draws primitives [from, to) of kind k of batch b with the job's
  // camera; colour: a colour to draw them in instead (the element picked),
  // only those of element only when given.
  function drawRange(job, b, k, from, to, only) {
    var g = job.g, c = job.cam, s = c.s, ox = c.x, oy = c.y, f = F[k], st = STRIDE[k];
    var w = job.canvas.width, h = job.canvas.height, m = job.width + 2;
    var stamp = job.stamp, serial = job.serial, dot = job.dot;
    var path = new Path2D(), dots = null, fills = null, lines = 0;
    function point(x, y) {
      var xi = Math.floor(x - dot / 2 + 0.5), yi = Math.floor(y - dot / 2 + 0.5);
      if (xi < 0 || yi < 0 || xi >= w || yi >= h) return;
      var at = yi * w + xi;
      if (stamp !== null && stamp[at] === serial) return;
      if (stamp !== null) stamp[at] = serial;
      if (dots === null) dots = new Path2D();
      dots.rect(xi, yi, dot, dot);
    }
    for (var i = from; i < to; ++i) {
      if (only !== null && E[k].at(i) !== only) continue;
      var j = i * st, x, y, x1, y1, r;
      switch (k) {
        case SEG:
          x = (f[j] - ox) * s; y = (f[j + 1] - oy) * s; x1 = (f[j + 2] - ox) * s; y1 = (f[j + 3] - oy) * s;
          if ((x < -m && x1 < -m) || (x > w + m && x1 > w + m) || (y < -m && y1 < -m) || (y > h + m && y1 > h + m))
            continue;
          if (Math.abs(x1 - x) + Math.abs(y1 - y) < 1) { point((x + x1) / 2, (y + y1) / 2); continue; }
          path.moveTo(x, y);
          path.lineTo(x1, y1);
          break;
        case CIRCLE:
        case ARC:
          x = (f[j] - ox) * s; y = (f[j + 1] - oy) * s; r = f[j + 2] * s;
          if (x + r < -m || x - r > w + m || y + r < -m || y - r > h + m) continue;
          if (r < 0.5) { point(x, y); continue; }
          var a0 = k === ARC ? f[j + 3] : 0, sweep = k === ARC ? f[j + 4] : TWO_PI;
          path.moveTo(x + r * Math.cos(a0), y + r * Math.sin(a0));
          if (Math.abs(sweep) >= TWO_PI) {
            path.arc(x, y, r, a0, a0 + Math.PI, sweep < 0);
            path.arc(x, y, r, a0 + Math.PI, a0 + TWO_PI, sweep < 0);
          } else {
            path.arc(x, y, r, a0, a0 + sweep, sweep < 0);
          }
          break;
        case ELLIPSE: {
          x = (f[j] - ox) * s; y = (f[j + 1] - oy) * s;
          var ax = f[j + 2] * s, ay = f[j + 3] * s, bx = f[j + 4] * s, by = f[j + 5] * s;
          r = Math.max(Math.hypot(ax, ay), Math.hypot(bx, by));
          if (x + r < -m || x - r > w + m || y + r < -m || y - r > h + m) continue;
          if (r < 0.5) { point(x, y); continue; }
          // Chords within a tenth of a pixel of the curve.
          var e0 = f[j + 6], es = f[j + 7], step = r > 0.1 ? 2 * Math.acos(1 - 0.1 / r) : Math.PI / 2;
          var ns = Math.min(20000, Math.max(8, Math.ceil(Math.abs(es) / step)));
          for (var q = 0; q <= ns; ++q) {
            var t = e0 + es * q / ns, px = x + Math.cos(t) * ax + Math.sin(t) * bx,
                py = y + Math.cos(t) * ay + Math.sin(t) * by;
            if (q === 0) path.moveTo(px, py); else path.lineTo(px, py);
          }
          if (Math.abs(es) >= TWO_PI) path.closePath();
          break;
        }
        case FILL: {
          var xs = [(f[j] - ox) * s, (f[j + 2] - ox) * s, (f[j + 4] - ox) * s];
          var ys = [(f[j + 1] - oy) * s, (f[j + 3] - oy) * s, (f[j + 5] - oy) * s];
          if (Math.max(xs[0], xs[1], xs[2]) < -m || Math.min(xs[0], xs[1], xs[2]) > w + m ||
              Math.max(ys[0], ys[1], ys[2]) < -m || Math.min(ys[0], ys[1], ys[2]) > h + m) continue;
          if (Math.max(xs[0], xs[1], xs[2]) - Math.min(xs[0], xs[1], xs[2]) +
              Math.max(ys[0], ys[1], ys[2]) - Math.min(ys[0], ys[1], ys[2]) < 1) { point(xs[0], ys[0]); continue; }
          if (fills === null) fills = new Path2D();
          [path, fills].forEach(function (p) {
            p.moveTo(xs[0], ys[0]); p.lineTo(xs[1], ys[1]); p.lineTo(xs[2], ys[2]); p.closePath();
          });
          break;
        }
        case CROSS: {
          x = (f[j] - ox) * s; y = (f[j + 1] - oy) * s; r = meta.cross * s;
          if (x + r < -m || x - r > w + m || y + r < -m || y - r > h + m) continue;
          if (r < 0.5) { point(x, y); continue; }
          path.moveTo(x - r, y); path.lineTo(x + r, y); path.moveTo(x, y - r); path.lineTo(x, y + r);
          break;
        }
        case TEXT: {
          x = (f[j] - ox) * s; y = (f[j + 1] - oy) * s;
          var size = f[j + 6] * s, ex = f[j + 2], ey = f[j + 3], ux = f[j + 4], uy = f[j + 5];
          var reach = size * (Math.abs(f[j + 7]) * Math.hypot(ex, ey) + Math.hypot(ux, uy) + 1);
          if (x + reach < -m || x - reach > w + m || y + reach < -m || y - reach > h + m) continue;
          if (size < 1.5) { point(x, y); continue; }
          var anchor = texts[i] & 3;
          g.save();
          g.setTransform(ex, ey, -ux, -uy, x, y);
          g.font = size + 'px sans-serif';
          g.textAlign = anchor === 0 ? 'start' : anchor === 1 ? 'center' : 'end';
          g.textBaseline = 'alphabetic';
          g.fillText(string(texts[i] >>> 2), 0, 0);
          g.restore();
          break;
        }
        case CURVE: {
          var p0 = curveAt[i], p1 = curveAt[i + 1], cp = F[CURVE];
          var minx = Infinity, maxx = -Infinity, miny = Infinity, maxy = -Infinity;
          for (var v = p0; v < p1; v += 2) {
            minx = Math.min(minx, cp[v]); maxx = Math.max(maxx, cp[v]);
            miny = Math.min(miny, cp[v + 1]); maxy = Math.max(maxy, cp[v + 1]);
          }
          minx = (minx - ox) * s; maxx = (maxx - ox) * s; miny = (miny - oy) * s; maxy = (maxy - oy) * s;
          if (maxx < -m || minx > w + m || maxy < -m || miny > h + m) continue;
          if (maxx - minx + maxy - miny < 1) { point(minx, miny); continue; }
          path.moveTo((cp[p0] - ox) * s, (cp[p0 + 1] - oy) * s);
          for (var u = p0 + 2; u + 5 < p1; u += 6) {
            path.bezierCurveTo((cp[u] - ox) * s, (cp[u + 1] - oy) * s, (cp[u + 2] - ox) * s, (cp[u + 3] - oy) * s,
                               (cp[u + 4] - ox) * s, (cp[u + 5] - oy) * s);
          }
          break;
        }
      }
      ++lines;
    }
    if (fills !== null) g.fill(fills);
    if (lines > 0) g.stroke(path);
    if (dots !== null) g.fill(dots);
  }

  // ---- Showing: the exact image, or the images at hand moved and scaled.
  var shown = null, overview = null, job = null, jobTimer = 0, idleTimer = 0, frameQueued = false;
  var picked = null;  // {element, batch}
  var api = { frames: [], slices: [], exact: [], firstComplete: -1, meta: meta, primitives: total };
  var inputAt = -1;  // when the input that moved the view came
  function blit(image) {
    var s = cam.s / image.cam.s;
    ctx.drawImage(image.canvas, (image.cam.x - cam.x) * cam.s, (image.cam.y - cam.y) * cam.s,
                  image.canvas.width * s, image.canvas.height * s);
  }
  function complete() {
    return shown !== null && sameCam(shown.cam, cam) && shown.version === layersVersion;
  }
  function present() {
    var start = performance.now();
    ctx.setTransform(1, 0, 0, 1, 0, 0);
    ctx.imageSmoothingEnabled = true;
    if (complete()) {
      ctx.drawImage(shown.canvas, 0, 0);
    } else {
      ctx.fillStyle = '#e8e8e8';
      ctx.fillRect(0, 0, W, H);
      if (overview !== null && overview.version === layersVersion) blit(overview);
      if (shown !== null) blit(shown);
    }
    if (picked !== null) drawPicked();
    canvas.setAttribute('data-state', complete() ? 'complete' : 'moving');
    var end = performance.now();
    api.frames.push({ draw: end - start, latency: inputAt >= 0 ? end - inputAt : -1 });
    inputAt = -1;
    if (api.frames.length > 1000) api.frames.splice(0, 500);
  }
  function queueFrame() {
    if (frameQueued) return;
    frameQueued = true;
    requestAnimationFrame(function () { frameQueued = false; present(); });
  }
  // The view changed: show what is at hand now, the exact drawing once it
  // rests.
  function moved(restAfter) {
    if (inputAt < 0) inputAt = performance.now();
    if (job !== null) { clearTimeout(jobTimer); job = null; }
    canvas.setAttribute('data-state', 'moving');
    queueFrame();
    clearTimeout(idleTimer);
    idleTimer = setTimeout(startExact, restAfter);
  }
  function startExact() {
    if (complete()) { present(); return; }
    job = new Job(newCanvas(), { x: cam.x, y: cam.y, s: cam.s }, layersVersion);
    job.started = performance.now();
    runJob();
  }
  function runJob() {
    if (job === null) return;
    var start = performance.now();
    var done = job.step(start + 25);
    api.slices.push(performance.now() - start);
    if (api.slices.length > 1000) api.slices.splice(0, 500);
    if (api.exact.length > 1000) api.exact.splice(0, 500);
    if (!done) { jobTimer = setTimeout(runJob, 0); return; }
    api.exact.push(performance.now() - job.started);
    shown = { canvas: job.canvas, cam: job.cam, version: job.version };
    job = null;
    if (sameCam(shown.cam, fitCam()) && (overview === null || overview.version !== layersVersion)) overview = shown;
    if (api.firstComplete < 0) api.firstComplete = performance.now() - t0;
    present();
  }

  // ---- The element under a point: through the grid ------------------------------
  var grid = null;
  function primBox(k, i, out) {
    var f = F[k], j = i * STRIDE[k];
    switch (k) {
      case SEG:
        out[0] = Math.min(f[j], f[j + 2]); out[1] = Math.min(f[j + 1], f[j + 3]);
        out[2] = Math.max(f[j], f[j + 2]); out[3] = Math.max(f[j + 1], f[j + 3]); return;
      case CIRCLE: case ARC: case ELLIPSE: case CROSS: case TEXT: {
        var r = k === ELLIPSE ? Math.hypot(f[j + 2], f[j + 3]) + Math.hypot(f[j + 4], f[j + 5])
              : k === CROSS ? meta.cross
              : k === TEXT ? f[j + 6] * (Math.abs(f[j + 7]) * Math.hypot(f[j + 2], f[j + 3]) + Math.hypot(f[j + 4], f[j + 5]) + 1)
              : f[j + 2];
        out[0] = f[j] - r; out[1] = f[j + 1] - r; out[2] = f[j] + r; out[3] = f[j + 1] + r; return;
      }
      case FILL:
        out[0] = Math.min(f[j], f[j + 2], f[j + 4]); out[1] = Math.min(f[j + 1], f[j + 3], f[j + 5]);
        out[2] = Math.max(f[j], f[j + 2], f[j + 4]); out[3] = Math.max(f[j + 1], f[j + 3], f[j + 5]); return;
      default: {
        var cp = F[CURVE];
        out[0] = out[1] = Infinity; out[2] = out[3] = -Infinity;
        for (var v = curveAt[i]; v < curveAt[i + 1]; v += 2) {
          out[0] = Math.min(out[0], cp[v]); out[1] = Math.min(out[1], cp[v + 1]);
          out[2] = Math.max(out[2], cp[v]); out[3] = Math.max(out[3], cp[v + 1]);
        }
      }
    }
  }
  // Cells of about two primitives each; a primitive over more than 256
  // cells is kept in a list of its own, looked at for every point.
  function buildGrid() {
    var start = performance.now();
    var n = Math.max(1, Math.min(2048, Math.ceil(Math.sqrt(total / 2))));
    var size = Math.max(box[2], box[3]) / n;
    var cols = Math.max(1, Math.ceil(box[2] / size)), rows = Math.max(1, Math.ceil(box[3] / size));
    var count = new Uint32Array(cols * rows + 1), big = [], b = [0, 0, 0, 0];
    function cells(k, i, visit) {
      primBox(k, i, b);
      var c0 = Math.max(0, Math.floor((b[0] - box[0]) / size)), c1 = Math.min(cols - 1, Math.floor((b[2] - box[0]) / size));
      var r0 = Math.max(0, Math.floor((b[1] - box[1]) / size)), r1 = Math.min(rows - 1, Math.floor((b[3] - box[1]) / size));
      if (!(c1 >= c0 && r1 >= r0)) return;
      if ((c1 - c0 + 1) * (r1 - r0 + 1) > 256) { if (visit === null) big.push(((k << 28) | i) >>> 0); return; }
      for (var r = r0; r <= r1; ++r) for (var c = c0; c <= c1; ++c) visit === null ? count[r * cols + c + 1]++ : visit(r * cols + c);
    }
    var k, i, n_k;
    for (k = 0; k < KINDS; ++k) for (i = 0, n_k = countOf(k); i < n_k; ++i) cells(k, i, null);
    for (var q = 1; q < count.length; ++q) count[q] += count[q - 1];
    var entries = new Uint32Array(count[count.length - 1]), fill = count.slice(0, count.length - 1);
    for (k = 0; k < KINDS; ++k) {
      n_k = countOf(k);
      for (i = 0; i < n_k; ++i) cells(k, i, function (cell) { entries[fill[cell]++] = ((k << 28) | i) >>> 0; });
    }
    grid = { size: size, cols: cols, rows: rows, at: count, entries: entries, big: big };
    api.gridMs = performance.now() - start;
  }
  var counts = [0, 0, 0, 0, 0, 0, 0, 0];
  batches.forEach(function (b) { for (var k = 0; k < KINDS; ++k) counts[k] += b.count[k]; });
  function countOf(k) { return counts[k]; }
  // The batch of primitive i of kind k: the last whose first is at most i.
  function batchOf(k, i) {
    var lo = 0, hi = batches.length - 1;
    while (lo < hi) {
      var mid = (lo + hi + 1) >> 1;
      if (batches[mid].from[k] <= i) lo = mid; else hi = mid - 1;
    }
    return lo;
  }
  function segDist(px, py, x0, y0, x1, y1) {
    var dx = x1 - x0, dy = y1 - y0, l = dx * dx + dy * dy;
    var t = l > 0 ? Math.max(0, Math.min(1, ((px - x0) * dx + (py - y0) * dy) / l)) : 0;
    return Math.hypot(px - x0 - t * dx, py - y0 - t * dy);
  }
  function onSweep(t, a0, sweep) {
    if (Math.abs(sweep) >= TWO_PI) return true;
    var d = ((sweep >= 0 ? t - a0 : a0 - t) % TWO_PI + TWO_PI) % TWO_PI;
    return d <= Math.abs(sweep);
  }
  // The distance from (px, py) to primitive i of kind k, in units.
  function distance(k, i, px, py) {
    var f = F[k], j = i * STRIDE[k], d, q;
    switch (k) {
      case SEG: return segDist(px, py, f[j], f[j + 1], f[j + 2], f[j + 3]);
      case CIRCLE: return Math.abs(Math.hypot(px - f[j], py - f[j + 1]) - f[j + 2]);
      case ARC:
        if (onSweep(Math.atan2(py - f[j + 1], px - f[j]), f[j + 3], f[j + 4]))
          return Math.abs(Math.hypot(px - f[j], py - f[j + 1]) - f[j + 2]);
        return Math.min(Math.hypot(px - f[j] - f[j + 2] * Math.cos(f[j + 3]), py - f[j + 1] - f[j + 2] * Math.sin(f[j + 3])),
                        Math.hypot(px - f[j] - f[j + 2] * Math.cos(f[j + 3] + f[j + 4]), py - f[j + 1] - f[j + 2] * Math.sin(f[j + 3] + f[j + 4])));
      case ELLIPSE: {
        d = Infinity;
        var lx = 0, ly = 0;
        for (q = 0; q <= 128; ++q) {
          var t = f[j + 6] + f[j + 7] * q / 128;
          var x = f[j] + Math.cos(t) * f[j + 2] + Math.sin(t) * f[j + 4], y = f[j + 1] + Math.cos(t) * f[j + 3] + Math.sin(t) * f[j + 5];
          if (q > 0) d = Math.min(d, segDist(px, py, lx, ly, x, y));
          lx = x; ly = y;
        }
        return d;
      }
      case FILL: {
        var s1 = (f[j + 2] - f[j]) * (py - f[j + 1]) - (f[j + 3] - f[j + 1]) * (px - f[j]);
        var s2 = (f[j + 4] - f[j + 2]) * (py - f[j + 3]) - (f[j + 5] - f[j + 3]) * (px - f[j + 2]);
        var s3 = (f[j] - f[j + 4]) * (py - f[j + 5]) - (f[j + 1] - f[j + 5]) * (px - f[j + 4]);
        if ((s1 >= 0 && s2 >= 0 && s3 >= 0) || (s1 <= 0 && s2 <= 0 && s3 <= 0)) return 0;
        return Math.min(segDist(px, py, f[j], f[j + 1], f[j + 2], f[j + 3]), segDist(px, py, f[j + 2], f[j + 3], f[j + 4], f[j + 5]),
                        segDist(px, py, f[j + 4], f[j + 5], f[j], f[j + 1]));
      }
      case CROSS: {
        var r = meta.cross;
        return Math.min(segDist(px, py, f[j] - r, f[j + 1], f[j] + r, f[j + 1]), segDist(px, py, f[j], f[j + 1] - r, f[j], f[j + 1] + r));
      }
      case TEXT: {
        // Inside the text's box (its width estimated): 0.
        var size = f[j + 6], wd = f[j + 7] * size, anchor = texts[i] & 3;
        var from = anchor === 0 ? 0 : anchor === 1 ? -wd / 2 : -wd;
        var ex = f[j + 2], ey = f[j + 3], ux = f[j + 4], uy = f[j + 5], rx = px - f[j], ry = py - f[j + 1];
        var det = ex * uy - ey * ux;
        if (det === 0) return Infinity;
        var a = (rx * uy - ry * ux) / det, b = (ex * ry - ey * rx) / det;
        var da = Math.max(from - a, 0, a - from - wd), db = Math.max(-0.25 * size - b, 0, b - size);
        return Math.hypot(da * Math.hypot(ex, ey), db * Math.hypot(ux, uy));
      }
      default: {
        var cp = F[CURVE], p0 = curveAt[i], p1 = curveAt[i + 1];
        d = Infinity;
        for (var u = p0; u + 7 < p1; u += 6) {
          var px0 = cp[u], py0 = cp[u + 1];
          for (q = 1; q <= 16; ++q) {
            var tt = q / 16, mt = 1 - tt;
            var bx = mt * mt * mt * cp[u] + 3 * mt * mt * tt * cp[u + 2] + 3 * mt * tt * tt * cp[u + 4] + tt * tt * tt * cp[u + 6];
            var by = mt * mt * mt * cp[u + 1] + 3 * mt * mt * tt * cp[u + 3] + 3 * mt * tt * tt * cp[u + 5] + tt * tt * tt * cp[u + 7];
            d = Math.min(d, segDist(px, py, px0, py0, bx, by));
            px0 = bx; py0 = by;
          }
        }
        return d;
      }
    }
  }
  // The element drawn under the screen point (client coordinates), or null:
  // the nearest within a few pixels, the one drawn last among equals.
  function under(clientX, clientY) {
    if (grid === null) buildGrid();
    var rect = canvas.getBoundingClientRect();
    var px = cam.x + (clientX - rect.left) * ratio / cam.s, py = cam.y + (clientY - rect.top) * ratio / cam.s;
    var tol = (4 * ratio) / cam.s + meta.stroke / 2;
    var c0 = Math.max(0, Math.floor((px - tol - box[0]) / grid.size)), c1 = Math.min(grid.cols - 1, Math.floor((px + tol - box[0]) / grid.size));
    var r0 = Math.max(0, Math.floor((py - tol - box[1]) / grid.size)), r1 = Math.min(grid.rows - 1, Math.floor((py + tol - box[1]) / grid.size));
    var best = null, bestD = tol, bestOrder = -1;
    function look(entry) {
      var k = entry >>> 28, i = entry & 0x0fffffff, bi = batchOf(k, i);
      if (hidden[batches[bi].group]) return;
      var d = distance(k, i, px, py), order = bi * KINDS + k;
      if (d < bestD || (d === bestD && best !== null && order >= bestOrder)) {
        best = { kind: k, index: i, batch: bi }; bestD = d; bestOrder = order;
      }
    }
    for (var r = r0; r <= r1; ++r) {
      for (var c = c0; c <= c1; ++c) {
        var cell = r * grid.cols + c;
        for (var e = grid.at[cell]; e < grid.at[cell + 1]; ++e) look(grid.entries[e]);
      }
    }
    grid.big.forEach(look);
    if (best === null) return null;
    return { element: E[best.kind].at(best.index), batch: best.batch };
  }
  // The element's primitives drawn over the view, in the highlight colour.
  function drawPicked() {
    var b = batches[picked.batch];
    var j = { g: ctx, cam: cam, canvas: canvas, stamp: null, serial: 0, width: (b.thin ? meta.thin : meta.stroke) * cam.s };
    j.dot = Math.max(1, Math.round(j.width));
    ctx.save();
    ctx.strokeStyle = ctx.fillStyle = '#ff6a00';
    ctx.lineWidth = j.width;
    ctx.lineCap = ctx.lineJoin = 'round';
    for (var k = 0; k < KINDS; ++k) {
      // The element's primitives are consecutive within its batch.
      var lo = b.from[k], hi = b.from[k] + b.count[k];
      while (lo < hi) {
        var mid = (lo + hi) >> 1;
        if (E[k].at(mid) < picked.element) lo = mid + 1; else hi = mid;
      }
      var end = lo;
      while (end < b.from[k] + b.count[k] && E[k].at(end) === picked.element) ++end;
      if (end > lo) drawRange(j, b, k, lo, end, null);
    }
    ctx.restore();
  }

  // ---- The element panel -------------------------------------------------------
  var STATUS = { 0: 'dead (0)', 1: 'normal (1)', 2: 'hidden (2)' };
  function groupName(g) { return g < 0 ? 'no-layer' : 'layer-' + g; }
  function describe(el, batch) {
    var kind = meta.classes[col.kind.at(el)], record = col.record.at(el), prefix = col.prefix.at(el);
    var number = col.number.at(el), attr = col.attr.at(el), info = col.info.at(el);
    var name = prefix < 0 ? kind + record : string(prefix) + (number >= 0 ? String(number) : '');
    return { element: el, name: name, kind: kind, record: record, attr: attr, group: groupName(batches[batch].group),
             attributes: info >= 0 ? JSON.parse(string(info)) : null };
  }
  function row(table, key, value, colour) {
    var tr = table.insertRow(), th = document.createElement('th'), td = tr.insertCell();
    th.textContent = key;
    tr.insertBefore(th, td);
    if (colour) {
      var sw = document.createElement('span');
      sw.className = 'swatch';
      sw.style.background = colour;
      td.appendChild(sw);
    }
    td.appendChild(document.createTextNode(value));
  }
  var pinned = null;
  function show(hit) {
    var same = picked !== null && hit !== null && picked.element === hit.element;
    var panel = document.getElementById('element-info');
    if (!same) {
      picked = hit;
      queueFrame();
    }
    if (same && panel.childNodes.length) return;
    panel.textContent = '';
    if (hit === null) { panel.textContent = 'Point at an element, or click one to keep it here.'; return; }
    var d = describe(hit.element, hit.batch), table = document.createElement('table');
    row(table, 'name', d.name);
    row(table, 'kind', d.kind);
    row(table, 'record', String(d.record));
    row(table, 'drawn in', d.group);
    if (d.attr < 0 || d.attributes === null) {
      row(table, 'attributes', 'missing from the file');
    } else {
      row(table, 'attribute record', String(d.attr));
      Object.keys(d.attributes).forEach(function (key) {
        var v = d.attributes[key];
        if (key === 'status') v = STATUS[v] !== undefined ? STATUS[v] : String(v);
        else if (Array.isArray(v)) v = v.length ? v.join(', ') : 'none';
        else if (v !== null && typeof v === 'object') v = JSON.stringify(v);
        else v = String(v);
        row(table, key, v, key === 'colour' ? palette[d.attributes.colour % 16] : null);
      });
    }
    panel.appendChild(table);
  }

  // ---- Input -----------------------------------------------------------------
  function zoom(factor, sx, sy) {  // factor < 1 zooms in; (sx, sy) canvas pixels
    var ux = cam.x + sx / cam.s, uy = cam.y + sy / cam.s, s = cam.s / factor;
    cam = { x: ux - sx / s, y: uy - sy / s, s: s };
    moved(150);
  }
  canvas.addEventListener('wheel', function (e) {
    e.preventDefault();
    var r = canvas.getBoundingClientRect();
    zoom(e.deltaY < 0 ? 1 / 1.2 : 1.2, (e.clientX - r.left) * ratio, (e.clientY - r.top) * ratio);
  }, { passive: false });
  document.getElementById('zoom-in').onclick = function () { zoom(1 / 1.5, W / 2, H / 2); };
  document.getElementById('zoom-out').onclick = function () { zoom(1.5, W / 2, H / 2); };
  document.getElementById('fit').onclick = function () { cam = fitCam(); moved(0); };
  var drag = null;
  canvas.addEventListener('pointerdown', function (e) {
    drag = { x: e.clientX, y: e.clientY, cam: cam, moved: false };
    canvas.setPointerCapture(e.pointerId);
  });
  canvas.addEventListener('pointermove', function (e) {
    if (!drag) { if (!pinned) show(under(e.clientX, e.clientY)); return; }
    if (Math.abs(e.clientX - drag.x) + Math.abs(e.clientY - drag.y) > 3) {
      drag.moved = true;
      canvas.classList.add('dragging');
    }
    if (!drag.moved) return;
    cam = { x: drag.cam.x - (e.clientX - drag.x) * ratio / drag.cam.s, y: drag.cam.y - (e.clientY - drag.y) * ratio / drag.cam.s,
            s: drag.cam.s };
    moved(150);
  });
  canvas.addEventListener('pointerup', function (e) {
    var d = drag;
    drag = null;
    canvas.classList.remove('dragging');
    if (d && !d.moved) { pinned = under(e.clientX, e.clientY); show(pinned); }
  });
  window.addEventListener('resize', function () {
    var cx = cam.x + W / (2 * cam.s), cy = cam.y + H / (2 * cam.s);
    resize();
    cam = { x: cx - W / (2 * cam.s), y: cy - H / (2 * cam.s), s: cam.s };
    overview = null;
    shown = null;
    moved(0);
  });

  // One switch per layer group.
  var list = document.querySelector('#layers ul');
  meta.groups.forEach(function (g) {
    var li = document.createElement('li'), label = document.createElement('label');
    var input = document.createElement('input');
    input.type = 'checkbox';
    input.checked = true;
    input.setAttribute('data-group', groupName(g[0]));
    input.addEventListener('change', function () {
      hidden[g[0]] = !input.checked;
      layersVersion++;
      if (pinned !== null && hidden[batches[pinned.batch].group]) { pinned = null; show(null); }
      moved(0);
    });
    label.appendChild(input);
    label.appendChild(document.createTextNode(' ' + (g[0] < 0 ? 'no layer' : 'layer ' + g[0]) + ' '));
    var count = document.createElement('span');
    count.className = 'count';
    count.textContent = '(' + g[2] + (g[2] === 1 ? ' element)' : ' elements)');
    label.appendChild(count);
    li.appendChild(label);
    list.appendChild(li);
  });

  // For scripts and tests: the view, and the screen point of a point of
  // the drawing in view coordinates (the SVG's: x right, y down).
  api.complete = complete;
  api.cam = function () { return { x: cam.x, y: cam.y, s: cam.s }; };
  api.screenOf = function (x, y) {
    var r = canvas.getBoundingClientRect();
    return [r.left + ((x - meta.centre[0]) / meta.unit - cam.x) * cam.s / ratio,
            r.top + ((y - meta.centre[1]) / meta.unit - cam.y) * cam.s / ratio];
  };
  // The point of the drawing (view coordinates) at a screen point.
  api.drawingOf = function (clientX, clientY) {
    var r = canvas.getBoundingClientRect();
    return [meta.centre[0] + (cam.x + (clientX - r.left) * ratio / cam.s) * meta.unit,
            meta.centre[1] + (cam.y + (clientY - r.top) * ratio / cam.s) * meta.unit];
  };
  // The view box on the screen: left, top, width, height (CSS pixels).
  api.boxOnScreen = function () {
    var r = canvas.getBoundingClientRect();
    return [r.left + (box[0] - cam.x) * cam.s / ratio, r.top + (box[1] - cam.y) * cam.s / ratio, box[2] * cam.s / ratio,
            box[3] * cam.s / ratio];
  };
  api.under = function (x, y) {
    var h = under(x, y);
    return h === null ? null : describe(h.element, h.batch);
  };
  api.buildGrid = buildGrid;
  window.geoViewer = api;

  resize();
  cam = fitCam();
  show(null);
  moved(0);
})();
