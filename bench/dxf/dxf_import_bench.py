"""dxf_import_bench.py -- the DXF import against ezdxf.readfile alone.

    /usr/bin/python3 bench/dxf/dxf_import_bench.py --package BUILD/python \
        --library BUILD/src/libgeoexport.so [--corpus DIR] [--entities N]

For each DXF of the corpus folder (when given) and for a drawing generated
here of N entities (10^5 by default: lines, arcs, circles, polylines,
texts and splines in equal parts), the time of ezdxf.readfile and of the
whole import (read, convert, save), and the import's time over 3 x
readfile + 0.5 s, the bound it is held to. Prints one line a file and the
worst ratio.
"""
import argparse
import os
import sys
import tempfile
import time


def generated(path, n):
    import ezdxf
    doc = ezdxf.new("R2000")
    msp = doc.modelspace()
    for k in range(n):
        x, y = (k % 300) * 10.0, (k // 300) * 10.0
        kind = k % 6
        if kind == 0:
            msp.add_line((x, y), (x + 8, y + 3))
        elif kind == 1:
            msp.add_arc((x, y), 3, 10, 200)
        elif kind == 2:
            msp.add_circle((x, y), 2)
        elif kind == 3:
            msp.add_lwpolyline([(x, y), (x + 4, y), (x + 4, y + 4, 0.4)], close=True)
        elif kind == 4:
            msp.add_text("T%d" % k, dxfattribs={"insert": (x, y), "height": 1.5})
        else:
            msp.add_spline(fit_points=[(x, y), (x + 2, y + 3), (x + 5, y + 1), (x + 7, y + 4)])
    doc.saveas(path)


def measure(geoexport, library, path, out):
    import ezdxf
    t0 = time.perf_counter()
    try:
        ezdxf.readfile(path)
    except Exception:  # read by recover mode in the import
        from ezdxf import recover
        recover.readfile(path)
    t1 = time.perf_counter()
    geoexport.from_dxf(path, out, library=library)
    t2 = time.perf_counter()
    return t1 - t0, t2 - t1


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--package", required=True)
    p.add_argument("--library", required=True)
    p.add_argument("--corpus")
    p.add_argument("--entities", type=int, default=100000)
    args = p.parse_args()
    sys.path.insert(0, args.package)
    import geoexport
    with tempfile.TemporaryDirectory() as tmp:
        files = []
        if args.corpus:
            files = sorted(os.path.join(args.corpus, f) for f in os.listdir(args.corpus) if f.endswith(".dxf"))
        big = os.path.join(tmp, "generated-%d.dxf" % args.entities)
        generated(big, args.entities)
        files.append(big)
        worst, total_read, total_import = 0.0, 0.0, 0.0
        for path in files:
            read, imp = measure(geoexport, args.library, path, os.path.join(tmp, "out.geo"))
            ratio = imp / (3 * read + 0.5)
            worst = max(worst, ratio)
            total_read += read
            total_import += imp
            print("%-70s readfile %8.3f s  import %8.3f s  of the bound %5.2f" % (
                os.path.basename(path)[:70], read, imp, ratio))
        print("%d files: readfile %.2f s, import %.2f s in all; worst import / (3 x readfile + 0.5 s) %.2f" % (
            len(files), total_read, total_import, worst))


if __name__ == "__main__":
    main()
