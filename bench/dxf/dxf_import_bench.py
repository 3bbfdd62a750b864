"""dxf_import_bench.py -- the DXF import against ezdxf.readfile alone.

    /usr/bin/python3 bench/dxf/dxf_import_bench.py --convert BUILD/tools/geo-convert \
        [--corpus DIR] [--entities N] [--runs R] [--keep FILE.dxf]

The import is timed as geo-convert does it: the whole `geo-convert IN.dxf
-o OUT.geo` (its interpreter started, ezdxf read, the elements created,
the file saved), wall clock, with GEOEXPORT_PYTHON set to this interpreter. ezdxf.readfile of the same file is timed in
this process (ezdxf already imported). The two are run alternately, R
times each (5 by default), and each file's figures are the medians of its
runs; the ratio is the import's median over 3 x readfile's median + 0.5 s,
the bound the import is held to (at most 1).

The files: each DXF of the corpus folder (when given), then a drawing made
here of N entities (10^5 by default) in the model space, in equal parts:
lines, arcs, circles, texts, polylines (a bulge among their sides),
inserts of a block (a line, an arc, a circle and a text) and linear
dimensions with their blocks. --keep FILE.dxf keeps the generated drawing.

Prints the machine's load before and after, one line a file, and for the
corpus its worst ratio and the totals of the medians.
"""
import argparse
import gc
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time


def generated(path, n):
    import ezdxf
    doc = ezdxf.new("R2000", setup=True)
    msp = doc.modelspace()
    block = doc.blocks.new("PART")
    block.add_line((0, 0), (4, 0))
    block.add_arc((2, 0), 2, 0, 180)
    block.add_circle((2, 1), 0.5)
    block.add_text("P", dxfattribs={"insert": (0, -1), "height": 0.5})
    for k in range(n):
        x, y = (k % 300) * 10.0, (k // 300) * 10.0
        kind = k % 7
        if kind == 0:
            msp.add_line((x, y), (x + 8, y + 3))
        elif kind == 1:
            msp.add_arc((x, y), 3, 10, 200)
        elif kind == 2:
            msp.add_circle((x, y), 2)
        elif kind == 3:
            msp.add_text("T%d" % k, dxfattribs={"insert": (x, y), "height": 1.5})
        elif kind == 4:
            msp.add_lwpolyline([(x, y, 0), (x + 4, y, 0), (x + 4, y + 4, 0.4)], format="xyb", close=True)
        elif kind == 5:
            msp.add_blockref("PART", (x, y), dxfattribs={"rotation": (k % 36) * 10.0})
        else:
            msp.add_linear_dim(base=(x, y + 4), p1=(x, y), p2=(x + 6, y)).render()
    doc.saveas(path)


def readfile(path):
    import ezdxf
    gc.collect()  # the last drawing's cycles collected before, not during, this one
    t0 = time.perf_counter()
    try:
        ezdxf.readfile(path)
    except ezdxf.DXFError:  # the import reads it through the recover mode: so does this
        from ezdxf import recover
        recover.readfile(path)
    return time.perf_counter() - t0


def convert(tool, path, out, env):
    t0 = time.perf_counter()
    r = subprocess.run([tool, path, "-o", out], capture_output=True, text=True, env=env)
    elapsed = time.perf_counter() - t0
    if r.returncode != 0:
        raise SystemExit("geo-convert %s: exit %d\n%s" % (path, r.returncode, r.stderr))
    return elapsed


def measure(tool, path, out, env, runs):
    """Medians of runs alternate timings: (readfile s, import s)."""
    reads, imports = [], []
    for _ in range(runs):
        reads.append(readfile(path))
        imports.append(convert(tool, path, out, env))
    return statistics.median(reads), statistics.median(imports)


def load():
    one, five, fifteen = os.getloadavg()
    return "load average %.2f %.2f %.2f on %d CPUs" % (one, five, fifteen, os.cpu_count() or 0)


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--convert", required=True, help="the geo-convert to time")
    p.add_argument("--corpus", help="a folder of DXF files")
    p.add_argument("--entities", type=int, default=100000)
    p.add_argument("--runs", type=int, default=5)
    p.add_argument("--keep", metavar="FILE.dxf", help="keep the generated drawing there")
    p.add_argument("--generate", metavar="FILE.dxf", help=argparse.SUPPRESS)
    args = p.parse_args()
    if args.generate:  # the child that makes the drawing, so that this process holds none of it
        generated(args.generate, args.entities)
        return
    tool = os.path.abspath(args.convert)
    env = dict(os.environ, GEOEXPORT_PYTHON=sys.executable)
    print("before: %s" % load())
    with tempfile.TemporaryDirectory() as tmp:
        out = os.path.join(tmp, "out.geo")
        rows = []
        if args.corpus:
            files = sorted(f for f in os.listdir(args.corpus) if f.lower().endswith(".dxf"))
            for name in files:
                read, imp = measure(tool, os.path.join(args.corpus, name), out, env, args.runs)
                rows.append((name, read, imp))
                print("%-66s readfile %7.3f s  import %7.3f s  of the bound %5.2f" % (
                    name[:66], read, imp, imp / (3 * read + 0.5)), flush=True)
            worst = max(rows, key=lambda r: r[2] / (3 * r[1] + 0.5))
            print("corpus, %d files: readfile %.2f s, import %.2f s in all (medians); worst %s: %.2f of the bound"
                  % (len(rows), sum(r[1] for r in rows), sum(r[2] for r in rows), worst[0],
                     worst[2] / (3 * worst[1] + 0.5)))
        if args.entities > 0:
            big = os.path.join(tmp, "generated-%d.dxf" % args.entities)
            subprocess.run([sys.executable, "-I", os.path.abspath(__file__), "--convert", tool, "--generate", big,
                            "--entities", str(args.entities)], check=True)
            if args.keep:
                shutil.copyfile(big, args.keep)
            read, imp = measure(tool, big, out, env, args.runs)
            print("generated, %d entities: readfile %.3f s, import %.3f s, of the bound %.2f" % (
                args.entities, read, imp, imp / (3 * read + 0.5)))
    print("after: %s; %d runs each, alternated, medians" % (load(), args.runs))


if __name__ == "__main__":
    main()
