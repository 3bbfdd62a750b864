"""dxf_fuzz.py -- a mutation fuzzer of the DXF importer (python/geoexport/dxf_in.py).

    dxf_fuzz.py --package DIR --library LIB --work DIR [--corpus DIR]
                [--seconds N] [--jobs N] [--seed N] [--timeout S] [--memory MB]
    dxf_fuzz.py --package DIR --library LIB --work DIR --replay FILE...

Seeds: small drawings written here by ezdxf (every kind the importer maps,
inserts nested and repeated, dimensions, groups, splines, texts; ASCII R12,
R2000 and R2018, and binary), and the DXF files of --corpus below 256 KiB,
read where they are. Each input is a seed through one to four mutations:
for an ASCII file, a value replaced by a hostile number (inf, NaN, 1e999,
colours past 255, counts past 16 bits) or text (NUL, ^@, long runs of
formatting codes, bytes outside the encoding), a value taken from another
tag of the same group code (a block name from elsewhere: an insert of its
own block), a tag deleted, repeated or moved, a cut, a flipped byte; for a
binary one, cuts, flipped bytes and numbers written over its bytes.

Each input runs through the importer's command in a child Python (isolated,
no bytecode written) with the address space limited to --memory MiB, the
processor time to --timeout seconds and the wall time to twice that. A
finding is a run that ends in a traceback, an "internal error", an exit
status other than 0, 1 and 2, a signal, or that passes a limit: the input is
kept as WORK/found/finding-N.dxf with what the run said beside it, and
printed. Exit 1 when anything was found, 77 (a skip) without ezdxf.
"""
import argparse
import concurrent.futures
import os
import random
import shutil
import struct
import subprocess
import sys
import threading
import time

# The child: its limits (MiB of address space, processor seconds) set on
# itself, then the importer's command over the package of the first argument.
CHILD = ("import resource, sys; package, memory, seconds = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]); "
         "resource.setrlimit(resource.RLIMIT_AS, (memory << 20, memory << 20)); "
         "resource.setrlimit(resource.RLIMIT_CPU, (seconds, seconds + 1)); "
         "resource.setrlimit(resource.RLIMIT_CORE, (0, 0)); "
         "sys.path.insert(0, package); from geoexport import dxf_in; sys.exit(dxf_in.main(sys.argv[4:]))")
# For --replay: the conversion itself, whose fault shows as a traceback.
CHILD_TRACE = CHILD.replace("sys.exit(dxf_in.main(sys.argv[4:]))",
                            "print(dxf_in.from_dxf(sys.argv[4], sys.argv[5], layer_table=sys.argv[7]).line())")

NUMBERS = ["inf", "-inf", "nan", "1e999", "-1e999", "1e308", "-1e308", "1e-308", "4.9e-324", "0", "-0.0",
           "-1", "255", "256", "257", "300", "-300", "32767", "32768", "-32769", "65535", "65536", "1000000",
           "2147483648", "1e20", "0.5", "1e-9", "1e9"]
TEXTS = [b"\x00", b"a\x00b", b"^@", b"a^@b^I^J", b"\x7f\x01\x1f", b"\x81\x8d\xff\xfe", b"%%u%%o%%d" * 200,
         b"\\U+00B0" * 3000, b"\\P" * 2000, b"{\\H2;" * 500, b"}" * 300, b"A" * 70000, b"", b"layers 2 3 999",
         b"layers \xb2", b"0", b"*D1", b"*U1", b"BYBLOCK"]
BINARY_VALUES = [struct.pack("<d", v) for v in (float("inf"), float("nan"), 1e308, -1e308, 0.0, 1e-308)] + \
                [struct.pack("<h", v) for v in (-1, 300, 32767, -32768, 0)] + [struct.pack("<i", 2 ** 31 - 1)]


def seeds(work):
    """The seed drawings written by ezdxf into work, their paths."""
    import ezdxf
    out = []

    def save(doc, name, fmt="asc"):
        path = os.path.join(work, name)
        doc.saveas(path, fmt=fmt)
        out.append(path)

    for version in ("R12", "R2000", "R2018"):
        doc = ezdxf.new(version)
        doc.layers.add("Walls", color=1)
        doc.layers.add("L7", color=3)
        msp = doc.modelspace()
        msp.add_point((1, 2, 3))
        msp.add_line((0, 0, 0), (10, 0, 0), dxfattribs={"layer": "Walls", "color": 5})
        msp.add_circle((5, 5), 2, dxfattribs={"layer": "L7"})
        msp.add_arc((0, 0), 3, 10, 100, dxfattribs={"extrusion": (0, 1, 1)})
        msp.add_polyline2d([(0, 0), (4, 0), (4, 4)], close=True)
        msp.add_polyline3d([(0, 0, 0), (1, 2, 3), (4, 5, 6)])
        msp.add_text("Hello %%d", dxfattribs={"insert": (1, 1), "height": 2, "rotation": 30})
        bolt = doc.blocks.new("BOLT")
        bolt.add_circle((0, 0), 1)
        bolt.add_line((-1, 0), (1, 0))
        nest = doc.blocks.new("NEST")
        nest.add_blockref("BOLT", (3, 0))
        nest.add_point((0, 0))
        msp.add_blockref("BOLT", (30, 30), dxfattribs={"rotation": 45, "xscale": 2, "yscale": 2})
        msp.add_blockref("NEST", (40, 0), dxfattribs={"row_count": 2, "column_count": 3,
                                                       "row_spacing": 5, "column_spacing": 5})
        msp.add_linear_dim(base=(0, -3), p1=(0, 0), p2=(10, 0)).render()
        msp.add_linear_dim(base=(0, -3), p1=(0, 0), p2=(10, 3), angle=30).render()
        msp.add_radius_dim(center=(5, 5), radius=2, angle=45).render()
        msp.add_solid([(0, 0), (1, 0), (0, 1)])
        if version != "R12":
            msp.add_lwpolyline([(0, 0, 0), (4, 0, 0.5), (4, 4, 0), (0, 4, -0.3)], format="xyb", close=True)
            msp.add_spline(fit_points=[(0, 0), (2, 3), (5, 1), (8, 4)])
            msp.add_rational_spline([(0, 0), (1, 3), (2, -2), (3, 4), (4, 0)], [1, 5, 0.5, 3, 1], degree=3)
            msp.add_ellipse((20, 0), major_axis=(4, 1), ratio=0.5, start_param=0.3, end_param=2.0)
            msp.add_mtext("two\\Plines {\\H2;big}", dxfattribs={"insert": (0, 20), "char_height": 1.5})
            msp.add_leader([(0, 0), (5, 5), (6, 5)])
            line = msp.add_line((0, 0), (0, 9))
            doc.groups.new("PAIR").extend([line])
            doc.groups.new("CONTOUR", description="profile").extend(
                [msp.add_line((0, 0), (1, 0)), msp.add_line((1, 0), (1, 1))])
            doc.appids.new("GEOEXPORT")
            line.set_xdata("GEOEXPORT", [(1000, "SEG9"), (1000, "layers 2 7")])
        save(doc, "kinds-%s.dxf" % version)
        if version == "R2018":
            save(doc, "kinds-%s-bin.dxf" % version, fmt="bin")
    return out


class Mutator:
    def __init__(self, rng):
        self.rng = rng

    def ascii(self, data):
        lines = data.split(b"\n")
        pairs = [lines[i:i + 2] for i in range(0, len(lines) - 1, 2)]
        tail = lines[len(pairs) * 2:]
        rng = self.rng
        for _ in range(rng.randint(1, 4)):
            if not pairs:
                break
            k = rng.randrange(len(pairs))
            code = pairs[k][0].strip()
            what = rng.randrange(9)
            if what in (0, 1):  # a hostile number, most often into a number's place
                pairs[k] = [pairs[k][0], rng.choice(NUMBERS).encode()]
            elif what == 2:
                pairs[k] = [pairs[k][0], rng.choice(TEXTS)]
            elif what == 3:  # a value of the same group code from elsewhere
                same = [p for p in pairs if p[0].strip() == code]
                pairs[k] = [pairs[k][0], rng.choice(same)[1]]
            elif what == 4:
                del pairs[k]
            elif what == 5:
                for _ in range(rng.choice((1, 2, 100))):
                    pairs.insert(k, list(pairs[k]))
            elif what == 6:  # a tag moved
                pair = pairs.pop(k)
                pairs.insert(rng.randrange(len(pairs) + 1), pair)
            elif what == 7:  # another group code
                pairs[k] = [rng.choice((b"0", b"2", b"10", b"40", b"50", b"62", b"70", b"90", b"1000",
                                        b"999", b"-1", b"x")), pairs[k][1]]
            else:
                return self.cut_or_flip(b"\n".join(b"\n".join(p) for p in pairs) + b"\n" + b"\n".join(tail))
        return b"\n".join(b"\n".join(p) for p in pairs) + b"\n" + b"\n".join(tail)

    def cut_or_flip(self, data):
        rng = self.rng
        if not data:
            return data
        if rng.random() < 0.5:
            return data[:rng.randrange(len(data))]
        buf = bytearray(data)
        for _ in range(rng.randint(1, 8)):
            buf[rng.randrange(len(buf))] = rng.randrange(256)
        return bytes(buf)

    def binary(self, data):
        rng = self.rng
        buf = bytearray(data)
        for _ in range(rng.randint(1, 4)):
            what = rng.randrange(3)
            if what == 0 and len(buf) > 22:
                value = rng.choice(BINARY_VALUES)
                at = rng.randrange(22, max(23, len(buf) - len(value)))
                buf[at:at + len(value)] = value
            elif what == 1:
                buf = bytearray(self.cut_or_flip(bytes(buf)))
            else:
                buf = bytearray(self.cut_or_flip(bytes(buf))) if rng.random() < 0.2 else buf
                if buf:
                    buf[rng.randrange(len(buf))] ^= 1 << rng.randrange(8)
        return bytes(buf)

    def mutate(self, data):
        if data.startswith(b"AutoCAD Binary DXF"):
            return self.binary(data)
        return self.ascii(data)


def run_one(args, path, slot, child=CHILD):
    """The importer over path; (finding or None, what it said)."""
    out = os.path.join(args.work, "out-%d.geo" % slot)
    table = os.path.join(args.work, "out-%d.layers" % slot)
    for p in (out, table):
        if os.path.exists(p):
            os.remove(p)
    env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "GEOEXPORT_LIBRARY": args.library,
           "OPENBLAS_NUM_THREADS": "1", "OMP_NUM_THREADS": "1", "LANG": "C.UTF-8"}
    cmd = [sys.executable, "-I", "-B", "-c", child, args.package, str(args.memory), str(args.timeout), path, out,
           "--layer-table", table]
    start = time.monotonic()
    try:
        r = subprocess.run(cmd, capture_output=True, env=env, timeout=2 * args.timeout)
    except subprocess.TimeoutExpired:
        return "still running after %d s" % (2 * args.timeout), ""
    said = r.stderr.decode("utf-8", errors="replace")
    took = time.monotonic() - start
    if r.returncode < 0:
        return "ended by signal %d after %.1f s (the processor time limit is SIGXCPU)" % (-r.returncode, took), said
    if "Traceback" in said:
        return "a traceback", said
    if "internal error" in said:
        return "an internal error", said
    if r.returncode not in (0, 1, 2):
        return "exit status %d" % r.returncode, said
    return None, said


def main():
    p = argparse.ArgumentParser(description="A mutation fuzzer of the DXF importer.")
    p.add_argument("--package", required=True, help="the folder that holds the geoexport package")
    p.add_argument("--library", required=True, help="the library the package loads")
    p.add_argument("--work", required=True, help="a folder of the fuzzer's own (emptied)")
    p.add_argument("--corpus", default="", help="DXF files to seed from, read where they are")
    p.add_argument("--seconds", type=float, default=60, help="how long to fuzz")
    p.add_argument("--jobs", type=int, default=2, help="children at a time")
    p.add_argument("--seed", type=int, default=None, help="of the mutations (default: the time)")
    p.add_argument("--timeout", type=int, default=30, help="processor seconds of one run")
    p.add_argument("--memory", type=int, default=2048, help="MiB of address space of one run")
    p.add_argument("--replay", nargs="+", metavar="FILE", help="run these inputs once each, no mutation")
    args = p.parse_args()
    try:
        import ezdxf  # noqa: F401
    except ImportError:
        print("dxf_fuzz: skipped: ezdxf is not installed for %s (Debian: python3-ezdxf)" % sys.executable)
        return 77
    args.package = os.path.abspath(args.package)
    args.library = os.path.abspath(args.library)
    args.work = os.path.abspath(args.work)
    if os.path.isdir(args.work):
        shutil.rmtree(args.work)
    found_dir = os.path.join(args.work, "found")
    os.makedirs(found_dir)
    findings = []
    lock = threading.Lock()

    def report(kind, data, said, origin):
        with lock:
            n = len(findings) + 1
            path = os.path.join(found_dir, "finding-%d.dxf" % n)
            with open(path, "wb") as f:
                f.write(data)
            with open(path + ".txt", "w") as f:
                f.write("%s\nfrom %s\n\n%s" % (kind, origin, said))
            findings.append(path)
            print("dxf_fuzz: FOUND %s: %s (from %s); reproduce: dxf_fuzz.py --package %s --library %s "
                  "--work WORK --replay %s\n%s" % (kind, path, origin, args.package, args.library, path,
                                                   "\n".join(said.strip().splitlines()[-12:])), flush=True)

    if args.replay:
        for k, path in enumerate(args.replay):
            kind, said = run_one(args, os.path.abspath(path), k)
            print("%s: %s\n%s" % (path, kind or "no finding", said.strip()), flush=True)
            if kind:
                findings.append(path)
                print("the conversion called directly:\n%s" % run_one(args, os.path.abspath(path), k, CHILD_TRACE)[1])
        return 1 if findings else 0

    seed_dir = os.path.join(args.work, "seeds")
    os.makedirs(seed_dir)
    sources = seeds(seed_dir)
    own = list(sources)
    if args.corpus and os.path.isdir(args.corpus):
        extra = sorted(os.path.join(args.corpus, n) for n in os.listdir(args.corpus)
                       if n.lower().endswith(".dxf") and os.path.getsize(os.path.join(args.corpus, n)) < 256 << 10)
        sources += extra
        print("dxf_fuzz: %d seeds of its own, %d of %s" % (len(sources) - len(extra), len(extra), args.corpus))
    else:
        print("dxf_fuzz: %d seeds of its own; no corpus (%s)" % (len(sources), args.corpus or "none given"))
    data = {}
    for path in sources:
        with open(path, "rb") as f:
            data[path] = f.read()
    seed = args.seed if args.seed is not None else int(time.time())
    print("dxf_fuzz: --seed %d, %g s, %d at a time" % (seed, args.seconds, args.jobs), flush=True)
    end = time.monotonic() + args.seconds
    runs = [0]

    def worker(slot):
        rng = random.Random(seed * 1000 + slot)
        mutator = Mutator(rng)
        path = os.path.join(args.work, "input-%d.dxf" % slot)
        while time.monotonic() < end:
            # half the runs from the seeds of its own, which hold every kind
            origin = rng.choice(own if rng.random() < 0.5 else sources)
            text = mutator.mutate(data[origin])
            with open(path, "wb") as f:
                f.write(text)
            kind, said = run_one(args, path, slot)
            with lock:
                runs[0] += 1
            if kind:
                report(kind, text, said, origin)

    with concurrent.futures.ThreadPoolExecutor(args.jobs) as pool:
        for f in [pool.submit(worker, k) for k in range(args.jobs)]:
            f.result()
    print("dxf_fuzz: %d runs, %d findings" % (runs[0], len(findings)))
    return 1 if findings else 0


if __name__ == "__main__":
    sys.exit(main())
