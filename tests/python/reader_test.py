"""geoexport.read: files built here by hand from the file format, damaged
ones, and agreement with geo-inspect --json --records on every test file
(the demo, geo-sample's file, the sample writer's, the host scenario's, a
file of every creator written through the package, the fuzz seed writers'
files) and on mutants
of a small file: the same sections, counts, coordinates, names and
attributes where geo-inspect finds the file valid, a FormatError where it
finds an error.

    python3 reader_test.py --work DIR --inspect GEO_INSPECT [--demo GEO_DEMO]
        [--sample GEO_SAMPLE] [--writer SAMPLE_WRITER] [--files FILE ...] [--seeds SEED_WRITER ...]
"""
import argparse
import dataclasses
import glob
import json
import math
import os
import shutil
import struct
import subprocess
import sys
import unittest

import numpy

import geoexport
from geoexport import reader

ARGS = None

# ---- Files by hand, from the format ---------------------------------------------


def section(code, count, flag, number, body):
    return struct.pack("<HIIHI", code, 10 + len(body), count, flag, number) + body


def s(text):
    return bytes([len(text)]) + text


def attribute_block(name, colour=0, pen=0, layers=(), model=-1, status=1):
    layer_bytes = bytearray(32)
    for n in layers:
        layer_bytes[n // 8] |= 0x80 >> (n % 8)
    fields = s(name) + struct.pack("<BBhBBHHHBBB", status, 0, 0, 0, 0, 0, colour, pen, 0, 0, 2) + bytes(layer_bytes)
    fields += struct.pack("<ii", 0, model)
    return struct.pack("<H", len(fields)) + fields


# The section codes of the types every database registers, from the
# reader's table of records (tools/geofmt/records.def).
DEFAULT_CODES = {t: code for t, (code, _, _, always) in reader.TYPES.items() if always}


def geometry_file(type_sections, version=b"2.02", setup=False):
    """A file of one save: header, section 40, the setup sections when asked,
    the directory, then type_sections [(type, count, flag, number, body)]."""
    out = section(1, 1, 0, 1, s(b"GEOMETRY") + s(version) + struct.pack("<i", 7) + s(b"hand") + s(b"1")
                  + struct.pack("<i", 99))
    out += section(40, 1, 0, 1, struct.pack("<H", 1))
    if setup:
        out += section(123, 1, 0, 1, struct.pack("<BfH", 0, 1.0, 6))
        out += section(100, 1, 0, 1, struct.pack("<H", 3))
        out += section(122, 1, 0, 1, struct.pack("<6d", -250, 250, -250, 250, -250, 250))
        out += section(90, 5, 0, 1, b"".join(struct.pack("<H4d", c, 0, 0, 0, 0.002) for c in (4, 2, 0, 8, 4)))
    offsets, at = {}, len(out) + 16 + 6 * 256
    for t, count, flag, number, body in type_sections:
        offsets[t] = at
        at += 16 + len(body)
    directory = b"".join(struct.pack("<Hi", DEFAULT_CODES.get(t, 0), offsets.get(t, -1)) for t in range(256))
    out += section(2, 256, 0, 1, directory)
    for t, count, flag, number, body in type_sections:
        out += section(DEFAULT_CODES[t], count, flag, number, body)
    return out


def small_file(version=b"2.02", setup=False):
    """The identity model, a point, a segment, an arc, a text and a group,
    each with its block; the arc as the version writes it."""
    ident = struct.pack("<16d", *numpy.eye(4).ravel())
    if version >= b"1.29":
        arc = struct.pack("<I4d9d2db", 3, 1, 2, 3, -5, *numpy.eye(3).ravel(), 0.25, 1.5, -3)
    elif version > b"1.00":
        arc = struct.pack("<I4d9d2d", 3, 1, 2, 3, -5, *numpy.eye(3).ravel(), 0.25, 1.5)
    else:
        arc = struct.pack("<I4d3d2d", 3, 1, 2, 3, -5, 9, 9, 9, 0.25, 1.5)
    text = struct.pack("<I9fbbf", 4, 1, 2, 3, 1, 0, 0, 0, 1, 0, 3, 0, 2.5) + s(b"caf\xe9")
    group_body = struct.pack("<I6f", 5, 0, 0, 0, 1, 1, 1) + struct.pack("<H", 2) + struct.pack("<HiHi", 101, 0, 103, 0)
    blocks = [attribute_block(b""), attribute_block(b"PT1", colour=4, pen=1, layers=(0, 9, 255)),
              attribute_block(b"SEG1", model=0), attribute_block(b"ARC1"), attribute_block(b"TEXT1"),
              attribute_block(b"GRP1", status=2)]
    return geometry_file([
        (0, 1, 0, 2, struct.pack("<I3d", 1, 1.5, -2.5, 1e300)),
        (2, 1, 0, 2, struct.pack("<I6d", 2, 0, 0, 0, 10, 20, 30)),
        (4, 1, 0, 2, arc),
        (8, 1, 0, 2, struct.pack("<I", 0) + ident),
        (13, 1, 1, 2, text),
        (21, 1, 1, 2, struct.pack("<H", len(group_body)) + group_body),
        (30, len(blocks), 1, 1, b"".join(blocks)),
    ], version=version, setup=setup)


def write(name, data):
    path = os.path.join(ARGS.work, name)
    with open(path, "wb") as f:
        f.write(data)
    return path


class TableOfRecords(unittest.TestCase):
    def test_every_type_with_records_is_a_table_of_the_document(self):
        """A type of records.def whose records have a layout is decoded by
        reader.py into a field of Document, with its maker and its stacked
        fields: one missing fails here, naming the place."""
        fields = {f.name for f in dataclasses.fields(reader.Document)}
        for t, (code, _, name, _) in reader.TYPES.items():
            if reader.layout_of(code) is None:
                continue
            with self.subTest(type=t, code=code):
                self.assertIn(name, fields, "type %d: no field %r of reader.Document" % (t, name))
                if name != "attributes":
                    self.assertIn(name, reader._MAKERS, "type %d: no maker in reader._MAKERS" % t)
                    self.assertIn(name, reader._SHAPES, "type %d: no stacked fields in reader._SHAPES" % t)


    def test_every_stacked_field_is_a_field_of_its_layout(self):
        """Each name reader._SHAPES stacks is a field of its kind's layout in
        the files of 2.02: a field renamed or dropped in records.def fails
        here naming the table and the field."""
        codes = {name: code for code, _, name, _ in reader.TYPES.values() if name}
        for table, shapes in reader._SHAPES.items():
            layout = reader.layout_of(codes[table])
            names = set()
            for dtype in layout.dtypes:
                names.update(dtype.names or ())
            names.update(name for _, name in layout.varying)
            if any(letter == "K" for letter, _ in layout.varying):
                names.add("height")  # K: a text's height, of kind 0
            for field, (_, spec) in shapes.items():
                parts = [spec] if isinstance(spec, str) else [p for s in spec for p in ([s] if isinstance(s, str) else s)]
                for part in parts:
                    with self.subTest(table=table, field=field):
                        self.assertIn(part, names, "reader._SHAPES[%r][%r] stacks %r, a field records.def's layout "
                                      "of section %d lacks" % (table, field, part, codes[table]))

    def test_the_header_is_the_tables_header_layout(self):
        """The header section is decoded by its layout in records.def, field
        by field into reader.Header: a field of the table that Header lacks,
        or one of Header's that the table has not, fails here, naming it."""
        layout = reader.layout_of(1)
        names = [name for _, name, _ in layout.fields]
        kept = [f.name for f in dataclasses.fields(reader.Header) if not f.name.startswith("raw_")]
        self.assertEqual(kept, names, "reader.Header against records.def's GEO_LAYOUT(1, ...)")
        texts = [name for letter, name, _ in layout.fields if letter == "s"]
        for f in dataclasses.fields(reader.Header):
            if f.name.startswith("raw_"):
                self.assertIn(f.name[4:], texts, "reader.Header.%s keeps the bytes of no text" % f.name)


class HandFiles(unittest.TestCase):
    def test_every_version_and_both_setups(self):
        for version in (b"2.02", b"1.29", b"1.28", b"1.01", b"1.00"):
            for setup in (False, True):
                with self.subTest(version=version, setup=setup):
                    doc = reader.decode(small_file(version, setup))
                    self.assertEqual((doc.header.version, doc.header.time, doc.header.program_name,
                                      doc.header.program_date), (version.decode(), 7, "hand", 99))
                    self.assertEqual(doc.setup is not None, setup)
                    numpy.testing.assert_array_equal(doc.points.xyz, [[1.5, -2.5, 1e300]])
                    numpy.testing.assert_array_equal(doc.segments.xyz, [[[0, 0, 0], [10, 20, 30]]])
                    arc = doc.arcs[0]
                    self.assertEqual((arc.radius, arc.start_angle, arc.end_angle), (-5, 0.25, 1.5))
                    self.assertEqual(arc.user_flag, -3 if version >= b"1.29" else 0)
                    if version == b"1.00":
                        self.assertIsNone(arc.orientation)
                        numpy.testing.assert_array_equal(arc.unused, [9, 9, 9])
                    else:
                        numpy.testing.assert_array_equal(arc.orientation, numpy.eye(3))
                    self.assertEqual(doc.models.mat_local.shape, (1, 4, 4))
                    t = doc.texts[0]
                    self.assertEqual((t.raw, t.text, t.height, t.plane), (b"caf\xe9", "café", 2.5, 3))
                    numpy.testing.assert_array_equal(doc.texts.position, [[1, 2, 3]])
                    self.assertEqual(doc.groups[0].members, [(101, 0), (103, 0)])
                    pt = doc.points[0].attributes
                    self.assertEqual((pt.name, pt.colour, pt.pen, pt.layers, pt.model, pt.user_code_4),
                                     ("PT1", 4, 1, [0, 9, 255], -1, 2))
                    self.assertEqual(doc.groups[0].attributes.status, 2)
                    self.assertEqual(doc.numbers[0], 2)

    def test_a_file_of_several_saves_gives_its_last(self):
        first = small_file()
        second = geometry_file([(30, 1, 1, 1, attribute_block(b""))])
        # The second save's directory counts from the start of the whole file.
        second = bytearray(second)
        dir_at = second.index(struct.pack("<HIIHI", 2, 1546, 256, 0, 1))
        entry = dir_at + 16 + 6 * 30
        (offset,) = struct.unpack_from("<i", second, entry + 2)
        struct.pack_into("<i", second, entry + 2, offset + len(first))
        doc = reader.decode(first + bytes(second))
        self.assertEqual((doc.saves, len(doc.points), len(doc.attributes)), (2, 0, 1))
        with self.assertRaises(geoexport.FormatError):
            reader.decode(first + first[:40])

    def test_damaged_files(self):
        good = small_file()
        at, offsets = 0, {}
        while at < len(good):  # the chain of section headers: code, then the length of the rest
            code, length = struct.unpack_from("<HI", good, at)
            offsets[code] = at
            at += 6 + length
        point_section, attr_section, text_section, dir_at = offsets[101], offsets[10], offsets[108], offsets[2]

        def patch(at, fmt, *values):
            data = bytearray(good)
            struct.pack_into("<" + fmt, data, at, *values)
            return bytes(data)

        cases = [  # name, bytes, offset of the fault, words of it
            ("empty", b"", 0, "empty"),
            ("cut header", good[:10], 0, "16 bytes"),
            ("tag", patch(17, "B", ord("X")), 16, "tag"),
            ("version 2.2", small_file(b"2.2"), 25, "version"),
            ("version 2.03", patch(26, "4s", b"2.03"), 25, "version"),
            # the header's fields (tag at 16, version 25, time 30, name 34,
            # its version 39, date 41 to 45) cut by the section's length
            ("header time", patch(2, "I", 32 - 6), 30, "the header's time needs 4 bytes, 2 are left"),
            ("header program name", patch(2, "I", 36 - 6), 35, "the header's program name needs 4 bytes"),
            ("header program date", patch(2, "I", 44 - 6), 41, "the header's program date needs 4 bytes"),
            ("header longer than its fields", patch(2, "I", 46 - 6), 0, "29 bytes of fields in 30"),
            ("length past the end", patch(point_section + 2, "I", 10 ** 6), point_section + 2, "past the end"),
            ("length below the header", patch(point_section + 2, "I", 9), point_section + 2, "shorter"),
            ("cut in a section", good[:point_section + 20], point_section + 2, "past the end"),
            ("no directory", good[:dir_at], dir_at, "ends where the directory"),
            ("directory count", patch(dir_at + 6, "I", 255), dir_at, "256"),
            ("directory code", patch(dir_at + 16, "H", 102), dir_at + 16, "entry 0"),
            ("entry offset", patch(dir_at + 16 + 6 * 1 + 2, "i", point_section), dir_at + 16 + 6 * 1 + 2, "entry 1"),
            ("member code", patch(offsets[60] + 16 + 32, "H", 100), offsets[60] + 16 + 32, "code 100"),
            ("section the directory misses", patch(dir_at + 16 + 2, "i", -1), point_section, "directory"),
            ("unknown code", patch(point_section, "H", 999), point_section, "no element type"),
            ("huge count", patch(point_section + 6, "I", 4000000000), point_section + 6, "4000000000 records"),
            ("no records", patch(point_section + 6, "I", 0), point_section + 6, "no records"),
            ("fixed section flag", patch(point_section + 10, "H", 1), point_section + 10, "flag"),
            ("framed section flag", patch(attr_section + 10, "H", 0), attr_section + 10, "flag"),
            ("framed huge count", patch(attr_section + 6, "I", 4000000000), attr_section + 6, "at least"),
            ("length prefix", patch(attr_section + 16, "H", 57), attr_section + 16, "prefix"),
            ("attribute index", patch(point_section + 16, "I", 6), point_section + 16, "attribute index 6"),
            ("text past its section", patch(text_section + 16 + 46, "B", 200), text_section + 16 + 47, "a text"),
        ]
        for name, data, offset, words in cases:
            with self.subTest(name):
                with self.assertRaises(geoexport.FormatError) as e:
                    reader.decode(data, path="f.geo")
                self.assertEqual(e.exception.offset, offset, str(e.exception))
                self.assertIn(words, e.exception.fault)
                self.assertIn("f.geo: offset %d: " % offset, str(e.exception))

    def test_read_takes_any_path_and_raises_oserror_for_none(self):
        path = write("hand é.geo", small_file())
        for p in (path, os.fsencode(path)):
            self.assertEqual(len(geoexport.read(p).points), 1)
        with self.assertRaises(OSError):
            geoexport.read(os.path.join(ARGS.work, "missing.geo"))


# ---- Agreement with geo-inspect --------------------------------------------------

def inspect(path):
    run = subprocess.run([ARGS.inspect, "--json", "--records", path], capture_output=True, timeout=60)
    if run.returncode not in (0, 1):
        raise AssertionError("geo-inspect %s: status %d: %s" % (path, run.returncode, run.stderr.decode()))
    return json.loads(run.stdout)


def same(mine, theirs):
    if theirs is None:  # geo-inspect writes a value that is not finite as null
        return not math.isfinite(mine)
    return mine == theirs


def b(text):
    return text.encode("latin-1")  # geo-inspect's JSON gives each byte of a text as the code point of its value


class Agreement(unittest.TestCase):
    def compare(self, path):
        report = inspect(path)
        if not report["valid"]:
            with self.assertRaises(geoexport.FormatError, msg="geo-inspect finds errors in %s" % path):
                geoexport.read(path)
            return "refused"
        doc = geoexport.read(path)
        self.assertEqual(doc.saves, report["saves"])
        heads = report["sections"]
        last = max(k for k, h in enumerate(heads) if h["code"] == 1)
        heads = heads[last:]
        self.assertEqual([(x.offset, x.code, x.count, x.flag, x.number) for x in doc.sections],
                         [(h["offset"], h["code"], h["count"], h["flag"], h["number"]) for h in heads])
        by_code = {h["code"]: h.get("records", []) for h in heads}
        head = by_code[1][0]["fields"]
        self.assertEqual((doc.header.version, doc.header.time, doc.header.raw_program_name,
                          doc.header.raw_program_version, doc.header.program_date),
                         (head["version"], head["time"], b(head["program_name"]), b(head["program_version"]),
                          head["program_date"]))
        self.assertEqual(doc.directory, [(r["fields"]["code"], r["fields"]["offset"]) for r in by_code[2]])

        names = {code: name for code, _, name, _ in reader.TYPES.values() if name and name != "attributes"}
        for code, name in names.items():
            records = by_code.get(code, [])
            table = getattr(doc, name)
            self.assertEqual(len(table), len(records), "%s in %s" % (name, path))
            for mine, theirs in zip(table, records):
                self.assertEqual(mine.offset, theirs["offset"])
                self.record(code, mine, theirs["fields"], doc)
        blocks = by_code.get(10, [])
        self.assertEqual(len(doc.attributes), len(blocks))
        keys = ("status", "phys_dep", "group_links", "user_bit_1", "user_bit_2", "user_word", "colour", "pen",
                "user_code_3", "user_code_2", "user_code_4", "layers", "user_long", "model")
        for mine, theirs in zip(doc.attributes, blocks):
            f = theirs["fields"]
            self.assertEqual(mine.raw_name, b(f["name"]))
            self.assertEqual([getattr(mine, k) for k in keys], [f[k] for k in keys])
        return "agreed"

    def vector(self, mine, theirs):
        values = [theirs[k] for k in ("x", "y", "z")] if isinstance(theirs, dict) else theirs
        self.assertEqual(len(mine), len(values))
        for m, t in zip(numpy.ravel(mine), numpy.ravel(numpy.array(values, dtype=object))):
            self.assertTrue(same(float(m), t), "%r != %r" % (m, t))

    def extents(self, mine, theirs):
        self.vector(mine, [theirs[k] for k in ("min_x", "min_y", "min_z", "max_x", "max_y", "max_z")])

    def record(self, code, r, f, doc):
        if code != 132:
            self.assertEqual(r.attr_index, f["attr_index"])
            self.assertIs(r.attributes, doc.attributes[r.attr_index])
        if code in (101, 132):
            self.vector(r.xyz, f)
        elif code == 103:
            self.vector(r.start_point, f["start_point"])
            self.vector(r.end_point, f["end_point"])
        elif code == 104:
            self.vector(r.centre, f["centre"])
            self.vector(r.normal, f["normal"])
            self.assertTrue(same(r.radius, f["radius"]))
        elif code == 105:
            self.vector(r.centre, f["centre"])
            self.assertTrue(same(r.radius, f["radius"]))
            if "orientation" in f:
                self.vector(r.orientation.ravel(), sum(f["orientation"], []))
            else:
                self.vector(r.unused, f["unused"])
            self.assertTrue(same(r.start_angle, f["start_angle"]) and same(r.end_angle, f["end_angle"]))
            self.assertEqual(r.user_flag, f.get("user_flag", 0))
        elif code == 130:
            self.assertEqual((r.type, r.nb_pts, r.first_pole, r.point_index),
                             (f["type"], f["nb_pts"], f["first_pole"], f["point_index"]))
            self.extents(r.extents, f["extents"])
        elif code == 107:
            self.vector(r.mat_local.ravel(), sum(f["mat_local"], []))
        elif code == 120:
            self.assertEqual((r.kind, r.closed, r.mat, r.members),
                             (f["kind"], f["closed"], f["mat"], [(m["code"], m["index"]) for m in f["members"]]))
            self.vector([r.z_rough, r.z_curr, r.z_finish, *r.position, *r.normal, r.b, r.h, r.a, r.sx, r.sy, r.r],
                        [f[k] for k in ("z_rough", "z_curr", "z_finish", "x", "y", "z", "nx", "ny", "nz", "b", "h",
                                        "a", "sx", "sy", "r")])
            self.extents(r.extents, f["extents"])
        elif code == 108:
            self.vector(r.position, f)
            self.vector(r.x_axis, f["x_axis"])
            self.vector(r.y_axis, f["y_axis"])
            self.assertEqual((r.plane, r.kind, r.raw), (f["plane"], f["kind"], b(f["text"])))
            if r.kind == 0:
                self.assertTrue(same(r.height, f["height"]))
            else:
                self.assertEqual(r.extra, (f["extra_1"], f["extra_2"], f["extra_3"]))
        elif code == 109:
            self.assertEqual((r.kind, r.is_extern, r.nb_decimal, r.members),
                             (f["kind"], f["is_extern"], f["nb_decimal"], [(m["code"], m["index"]) for m in f["members"]]))
            self.vector([*r.geom, r.x, r.y, r.h, r.arrows_length, r.arrows_angle],
                        f["geom"] + [f[k] for k in ("x", "y", "h", "arrows_length", "arrows_angle")])
            self.extents(r.extents, f["extents"])
        elif code == 61:
            self.assertEqual((r.member_code, r.members), (f["member_code"], f["members"]))
            self.extents(r.extents, f["extents"])
        elif code == 60:
            self.assertEqual(r.members, [(m["code"], m["index"]) for m in f["members"]])
            self.extents(r.extents, f["extents"])

    def test_files_of_the_tools_and_the_package(self):
        files = [write("hand-%s.geo" % v.decode(), small_file(v, True)) for v in (b"2.02", b"1.28", b"1.00")]
        if ARGS.demo:
            files.append(os.path.join(ARGS.work, "demo.geo"))
            subprocess.run([ARGS.demo, files[-1]], check=True, capture_output=True)
        if ARGS.sample:
            files.append(os.path.join(ARGS.work, "sample.geo"))
            subprocess.run([ARGS.sample, files[-1]], check=True, capture_output=True)
        if ARGS.writer:
            files.append(os.path.join(ARGS.work, "writer.geo"))
            subprocess.run([ARGS.writer, files[-1]], check=True, capture_output=True)
            files.append(os.path.join(ARGS.work, "mixed.geo"))
            subprocess.run([ARGS.writer, files[-1], "--mixed", "3000"], check=True, capture_output=True)
        files += ARGS.files or []
        files.append(os.path.join(ARGS.work, "package.geo"))
        with geoexport.Database() as db:
            s = db.segment((0, 0, 0), (1, 2, 3))
            c = db.circle((1, 1, 1), 2, normal=(0, 1, 0))
            db.arc((0, 0, 0), -4, 1, 7, normal=(1, 1, 1), user_flag=-2)
            t = db.text((1, 2, 3), "Ünïcødé", encoding="utf-8", height=3)
            db.dimension(4, [c], geom=range(8), x=1, y=2)
            db.profile(3, [s, c], z_rough=-1, r=5, closed=True)
            db.family(geoexport.TYPE_CIRCLE, [c])
            db.group([s, c, t])
            db.model(range(16))
            db.spline(1, [(0, 0, 0), (1, 1, 0), (2, 0, 0), (3, 1, 0)])
            db.point(math.inf, -0.0, math.nan)
            db.confirm()
            with db.output(files[-1]) as out:
                out.save(program="first")
                db.point(4, 5, 6)
                db.confirm()
                out.save(program="second", setup=False)
        written = len(files)  # files of good writers, each valid
        for seeder in ARGS.seeds or []:
            folder = os.path.join(ARGS.work, "seeds-" + os.path.basename(seeder))
            os.makedirs(folder, exist_ok=True)
            subprocess.run([seeder, folder], check=True, capture_output=True)
            files += sorted(glob.glob(os.path.join(folder, "*")))
        outcomes = {}
        for k, path in enumerate(files):
            with self.subTest(os.path.basename(path)):
                outcome = self.compare(path)
                outcomes[outcome] = outcomes.get(outcome, 0) + 1
                if k < written:
                    self.assertEqual(outcome, "agreed")
        print("reader_test: %d files: %s" % (len(files), outcomes), file=sys.stderr)
        if ARGS.seeds:
            self.assertGreater(len(files), written)

    def test_mutants_of_a_small_file(self):
        """Each byte with its lowest or its highest bit flipped, and each
        header field set to 0 and all ones: read() refuses exactly the
        mutants geo-inspect finds an error in, and agrees on the others."""
        good = small_file()
        mutants = []
        at = 0
        while at < len(good):  # every section header's fields: 0, one less, one more, all ones
            code, length = struct.unpack_from("<HI", good, at)
            for field, fmt, width in (("code", "H", 0), ("length", "I", 2), ("count", "I", 6), ("flag", "H", 10),
                                      ("number", "I", 12)):
                (value,) = struct.unpack_from("<" + fmt, good, at + width)
                top = 0xFFFF if fmt == "H" else 0xFFFFFFFF
                for new in (0, (value - 1) & top, (value + 1) & top, top):
                    data = bytearray(good)
                    struct.pack_into("<" + fmt, data, at + width, new)
                    mutants.append(("section %d at %d: %s %d" % (code, at, field, new), bytes(data)))
            at += 6 + length
        for at in range(len(good)):
            for bit in (0x01, 0x80):
                data = bytearray(good)
                data[at] ^= bit
                mutants.append(("byte %d ^ 0x%02x" % (at, bit), bytes(data)))
        outcomes = {}
        for name, data in mutants:
            path = write("mutant.geo", data)
            with self.subTest(name):
                outcome = self.compare(path)
                outcomes[outcome] = outcomes.get(outcome, 0) + 1
        print("reader_test: %d mutants: %s" % (len(mutants), outcomes), file=sys.stderr)
        self.assertGreater(outcomes.get("refused", 0), 0)
        self.assertGreater(outcomes.get("agreed", 0), 0)


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument("--work", required=True)
    parser.add_argument("--inspect", required=True)
    parser.add_argument("--demo")
    parser.add_argument("--sample")
    parser.add_argument("--writer")
    parser.add_argument("--seeds", nargs="*")
    parser.add_argument("--files", nargs="*", help="further files the library wrote")
    ARGS, rest = parser.parse_known_args()
    shutil.rmtree(ARGS.work, ignore_errors=True)
    os.makedirs(ARGS.work)
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
