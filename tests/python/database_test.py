"""The geoexport package's Database and Output: every creator, texts and
paths as str or bytes, the errors each export documents, the context
managers. Run against the build tree (PYTHONPATH=python,
GEOEXPORT_LIBRARY=the built library) or an installed one (PYTHONPATH=the
prefix's package folder, no GEOEXPORT_LIBRARY: the package finds the
prefix's library itself).

    python3 database_test.py --work DIR [--prefix PREFIX]
"""
import argparse
import math
import os
import pathlib
import shutil
import subprocess
import sys
import unittest

import numpy

import geoexport

ARGS = None


def work(name):
    return os.path.join(ARGS.work, name)


class Installed(unittest.TestCase):
    def test_package_and_library_come_from_the_prefix(self):
        if not ARGS.prefix:
            self.skipTest("a build-tree run")
        prefix = os.path.abspath(ARGS.prefix)
        self.assertEqual(os.path.abspath(geoexport.__file__),
                         os.path.join(prefix, "lib", "python3", "dist-packages", "geoexport", "__init__.py"))
        self.assertNotIn("GEOEXPORT_LIBRARY", os.environ)
        with geoexport.Database() as db:
            self.assertEqual(db.library._name, os.path.join(prefix, "lib", "libgeoexport.so.0"))


class Finder(unittest.TestCase):
    """Where load() looks, on the Linux and the Windows layouts of an
    installed tree and in a source tree (files laid out here, none loaded)."""

    def candidates(self, package_dir, platform):
        from unittest import mock
        from geoexport import _native
        environment = {k: v for k, v in os.environ.items() if k != "GEOEXPORT_LIBRARY"}
        with mock.patch.object(_native, "__file__", os.path.join(package_dir, "_native.py")), \
                mock.patch.object(sys, "platform", platform), mock.patch.dict(os.environ, environment, clear=True):
            return list(_native._candidates(None))

    def layout(self, name, files):
        root = work(name)
        for f in files:
            os.makedirs(os.path.dirname(os.path.join(root, f)), exist_ok=True)
            open(os.path.join(root, f), "wb").close()
        return root

    def test_installed_trees_and_a_source_tree(self):
        package = os.path.join("lib", "python3", "dist-packages", "geoexport")
        cases = [
            ("linux", "linux", [os.path.join("lib", "libgeoexport.so.0")], package,
             os.path.join("lib", "libgeoexport.so.0"), "libgeoexport.so.0"),
            ("windows", "win32", [os.path.join("bin", "geoexport.dll"), os.path.join("lib", "libgeoexport.so.0")],
             package, os.path.join("bin", "geoexport.dll"), "geoexport.dll"),
            ("source", "linux", [os.path.join("include", "geoexport.h"),
                                 os.path.join("build", "default", "src", "libgeoexport.so.0")],
             os.path.join("python", "geoexport"), os.path.join("build", "default", "src", "libgeoexport.so.0"),
             "libgeoexport.so.0"),
        ]
        for name, platform, files, where, first, last in cases:
            with self.subTest(name):
                root = self.layout("finder-" + name, files)
                found = self.candidates(os.path.join(root, where), platform)
                self.assertEqual(found[0], os.path.join(root, first))
                self.assertEqual(found[-1], last)  # the system's loader comes last
        self.assertEqual(self.candidates(work("x"), "linux")[-1], "libgeoexport.so.0")

    def test_a_library_above_another_layout_is_not_taken(self):
        # A library in a folder above a package that is not in an install,
        # build or source tree layout (here root/lib, with the package in
        # root/lib/python3/other/geoexport and in root/deep/geoexport) is
        # not loaded in place of the system's.
        root = self.layout("finder-above", [os.path.join("lib", "libgeoexport.so.0"),
                                            os.path.join("deep", "libgeoexport.so.0")])
        for where in (os.path.join("lib", "python3", "other", "geoexport"), os.path.join("deep", "geoexport")):
            with self.subTest(where):
                self.assertEqual(self.candidates(os.path.join(root, where), "linux"), ["libgeoexport.so.0"])

    def test_a_library_that_does_not_load_is_named(self):
        with self.assertRaisesRegex(OSError, "cannot load the library: .*nowhere.so"):
            geoexport.Database(library=work("nowhere.so")).open()
        with geoexport.Database() as db:  # the failed open left nothing open
            db.point(0, 0, 0)


class Creators(unittest.TestCase):
    def test_every_creator_builds_its_element_and_block(self):
        path = work("creators.geo")
        with geoexport.Database() as db:
            db.set_pen(5, 2)
            db.set_layer(3)
            p = db.point(1, 2, 3)
            s = db.segment((0, 0, 0), numpy.array([4.0, 5.0, 6.0]))
            c = db.circle((1, 1, 0), -2.5, normal=(0, 0, 1))
            a = db.arc((0, 0, 1), 3, 0.5, 2.0, normal=(1, 0, 0), user_flag=200)
            t = db.text((7, 8, 9), "Ø20 café", height=4)
            d = db.dimension(2, [s], geom=range(8), x=1, y=2, h=3, arrows_length=4, arrows_angle=0.5,
                             nb_decimal=3, external=True)
            pr = db.profile(1, [s, (geoexport.TYPE_CIRCLE, c.index)], z_curr=-1, b=10, h=20, closed=True)
            f = db.family(geoexport.TYPE_SEGMENT, [s])
            g = db.group([p, s, c])
            models = db.count(geoexport.TYPE_MODEL)  # 1 (model 0) in the process's first database, else 0
            m = db.model(numpy.array([[1, 0, 0, 10], [0, 1, 0, 20], [0, 0, 1, 30], [0, 0, 0, 1.0]]))
            db.set_model(m)
            q = db.point(0, 0, 0)
            sp = db.spline(2, [(0, 0, 0), (1, 0, 0), (1, 1, 0), (0, 1, 0)], point_index=0)
            first = db.pole((5, 5, 5))
            for xyz in ((6, 5, 5), (6, 6, 5)):
                db.pole(xyz)
            sp2 = db.spline(0, first, count=3)
            self.assertEqual([p, s, c, a, t, d, pr, f, g, m, q, sp, sp2],
                             [(0, 0), (2, 0), (3, 0), (4, 0), (13, 0), (15, 0), (11, 0), (20, 0), (21, 0),
                              (8, models), (0, 1), (5, 0), (5, 1)])
            self.assertIsInstance(p, geoexport.Element)
            block = db.attributes(q)
            self.assertEqual((block.name, block.colour, block.pen, block.model), (b"PT2", 5, 2, m.index))
            self.assertEqual(block.layers[0], 0x10)  # layer 3: bit 7 - 3 of byte 0
            self.assertEqual(db.attributes(sp).name, b"SPL1")
            block.user_long = 77  # the live block: the file gets it
            self.assertEqual(db.count(geoexport.TYPE_POLE), 7)
            db.confirm()
            db.save(path, program="tests", version="2", date=1234, setup=False)

        doc = geoexport.read(path)
        self.assertEqual((doc.header.program_name, doc.header.program_version, doc.header.program_date),
                         ("tests", "2", 1234))
        self.assertIsNone(doc.setup)
        numpy.testing.assert_array_equal(doc.points.xyz, [[1, 2, 3], [0, 0, 0]])
        numpy.testing.assert_array_equal(doc.segments.xyz, [[[0, 0, 0], [4, 5, 6]]])
        self.assertEqual(doc.circles[0].radius, 2.5)  # a created circle's radius without its sign
        arc = doc.arcs[0]
        numpy.testing.assert_allclose(arc.orientation[:, 2], [1, 0, 0])  # the normal is column 2
        numpy.testing.assert_allclose(arc.orientation.T @ arc.orientation, numpy.eye(3), atol=1e-15)
        self.assertEqual((arc.start_angle, arc.end_angle, arc.user_flag), (0.5, 2.0, 200 - 256))
        self.assertEqual((doc.texts[0].raw, doc.texts[0].height), ("Ø20 café".encode("cp1252"), 4.0))
        dim = doc.dimensions[0]
        self.assertEqual((dim.kind, dim.is_extern, dim.nb_decimal, dim.members), (2, 1, 3, [(103, 0)]))
        numpy.testing.assert_array_equal(dim.geom, range(8))
        prof = doc.profiles[0]
        self.assertEqual((prof.kind, prof.closed, prof.z_curr, prof.b, prof.h, prof.members),
                         (1, 1, -1.0, 10.0, 20.0, [(103, 0), (104, 0)]))
        self.assertEqual((doc.families[0].member_code, doc.families[0].members), (103, [0]))
        self.assertEqual(doc.groups[0].members, [(101, 0), (103, 0), (104, 0)])
        numpy.testing.assert_array_equal(doc.models[m.index].mat_local[:3, 3], [10, 20, 30])
        self.assertEqual([(x.type, x.nb_pts, x.first_pole, x.point_index) for x in doc.splines],
                         [(2, 4, 0, 0), (0, 3, 4, -1)])
        numpy.testing.assert_array_equal(doc.poles.xyz[4:], [[5, 5, 5], [6, 5, 5], [6, 6, 5]])
        second = doc.points[1].attributes
        self.assertEqual((second.name, second.colour, second.pen, second.layers, second.model, second.user_long),
                         ("PT2", 5, 2, [3], m.index, 77))
        self.assertEqual(doc.segments[0].attributes.phys_dep, 1)  # the dimension measures it

    def test_orientation_of_a_normal(self):
        self.assertEqual(geoexport.orientation_of((0, 0, 1)), [1, 0, 0, 0, 1, 0, 0, 0, 1])
        for normal in ((0, 0, -2), (1, 0, 0), (0, 3, 0), (1, 2, 3), (-1, -1, 0.5)):
            m = numpy.array(geoexport.orientation_of(normal)).reshape(3, 3)
            numpy.testing.assert_allclose(m.T @ m, numpy.eye(3), atol=1e-15)
            numpy.testing.assert_allclose(m[:, 2], numpy.array(normal) / numpy.linalg.norm(normal))
            self.assertAlmostEqual(numpy.linalg.det(m), 1.0)
        for bad in ((0, 0, 0), (math.nan, 0, 1), (1, 2)):
            with self.assertRaises(ValueError):
                geoexport.orientation_of(bad)


class Texts(unittest.TestCase):
    CASES = [  # text, encoding, the bytes the file holds
        ("Ø café €", None, b"\xd8 caf\xe9 \x80"),
        ("Ø café", "utf-8", b"\xc3\x98 caf\xc3\xa9"),
        ("Ø", "latin-1", b"\xd8"),
        (b"\xff\x01raw", None, b"\xff\x01raw"),
        (b"\xc3\x98", "latin-1", b"\xc3\x98"),  # bytes go as given, whatever the encoding
        ("", None, b""),
    ]

    def test_str_encoded_bytes_as_given(self):
        path = work("texts.geo")
        with geoexport.Database() as db:
            for text, encoding, _ in self.CASES:
                db.text((0, 0, 0), text, encoding=encoding)
            db.confirm()
            db.save(path, program="Prog ü", version="v€")
        doc = geoexport.read(path)
        self.assertEqual([t.raw for t in doc.texts], [c[2] for c in self.CASES])
        self.assertEqual((doc.header.raw_program_name, doc.header.raw_program_version), (b"Prog \xfc", b"v\x80"))
        self.assertEqual(doc.texts[0].text, "Ø café €")  # read back as Windows-1252 by default

    def test_refused_texts_name_their_fault(self):
        with geoexport.Database() as db:
            with self.assertRaises(ValueError) as e:
                db.text((0, 0, 0), "a ☺ b ☺ 日")
            for named in ("U+263A", "U+65E5", "cp1252"):
                self.assertIn(named, str(e.exception))
            for text in ("a\0b", b"a\0b"):
                with self.assertRaisesRegex(ValueError, "NUL"):
                    db.text((0, 0, 0), text)
            with self.assertRaises(TypeError):
                db.text((0, 0, 0), 12)
            self.assertEqual(db.count(geoexport.TYPE_TEXT), 0)  # nothing was created


class Paths(unittest.TestCase):
    def test_str_bytes_and_pathlib_paths(self):
        folder = work("chemins é ü")
        os.makedirs(folder, exist_ok=True)
        with geoexport.Database() as db:
            db.point(1, 1, 1)
            db.confirm()
            for name in ("plan ø.geo", os.fsencode("plan bytes.geo"), pathlib.Path("plan path.geo")):
                target = os.path.join(os.fsencode(folder), name) if isinstance(name, bytes) else \
                    pathlib.Path(folder) / name
                db.save(target)
                self.assertEqual(len(geoexport.read(target).points), 1)
        self.assertEqual(sorted(os.listdir(folder)), ["plan bytes.geo", "plan path.geo", "plan ø.geo"])
        with geoexport.Database() as db:
            db.load(os.path.join(folder, "plan ø.geo"))
            self.assertEqual(db.count(geoexport.TYPE_POINT), 1)

    def test_a_path_with_a_nul_is_refused(self):
        with geoexport.Database() as db:
            with self.assertRaisesRegex(ValueError, "NUL"):
                db.save(work("nul.geo") + "\0.txt")
            with self.assertRaisesRegex(ValueError, "NUL"):
                db.load(work("nul.geo") + "\0.txt")
        self.assertFalse(os.path.exists(work("nul.geo")))


class Errors(unittest.TestCase):
    def check(self, error, export, code, words):
        self.assertEqual((error.export, error.code), (export, code))
        self.assertIn(words, error.meaning)
        self.assertIn(export, str(error))
        self.assertIn(str(code), str(error))
        self.assertIn(error.meaning, str(error))

    def test_creators_the_library_refuses(self):
        with geoexport.Database() as db:
            models = db.count(geoexport.TYPE_MODEL)
            s = db.segment((0, 0, 0), (1, 0, 0))
            p1 = db.pole((0, 0, 0))
            cases = [
                (lambda: db.family(300, [0]), "DB_Create_Family_Tmp", "member type"),
                (lambda: db.group([(300, 0)]), "DB_Create_Group_Tmp", "member type"),
                (lambda: db.dimension(0, [(256, 0)]), "DB_Create_Dimension_Tmp", "member type"),
                (lambda: db.profile(0, [s, (999, 1)]), "DB_Create_Profile_Tmp", "member type"),
                (lambda: db.model([1] * 16, parent=5), "DB_Create_Model_Tmp", "parent"),
                (lambda: db.spline(0, p1, count=2), "db_Create_C_Spline_Tmp", "fewer than 3"),
                (lambda: db.spline(0, p1, count=3), "db_Create_C_Spline_Tmp", "does not exist"),
                (lambda: db.attributes((geoexport.TYPE_POLE, 0)), "DB_Get_Element_Attribute", "does not exist"),
                (lambda: db.attributes((geoexport.TYPE_CIRCLE, 9)), "DB_Get_Element_Attribute", "does not exist"),
            ]
            for call, export, words in cases:
                with self.subTest(export=export, words=words):
                    with self.assertRaises(geoexport.Error) as e:
                        call()
                    code = 0 if export == "DB_Get_Element_Attribute" else -1
                    self.check(e.exception, export, code, words)
            counts = [db.count(t) for t in (geoexport.TYPE_FAMILY, geoexport.TYPE_GROUP, geoexport.TYPE_DIMENSION,
                                            geoexport.TYPE_PROFILE, geoexport.TYPE_MODEL, geoexport.TYPE_SPLINE)]
            self.assertEqual(counts, [0, 0, 0, 0, models, 0])

    def test_arguments_out_of_range_are_refused_before_the_call(self):
        with geoexport.Database() as db:
            s = db.segment((0, 0, 0), (1, 0, 0))
            for call in (lambda: db.set_pen(256, 0), lambda: db.set_layer(-1), lambda: db.family(2, [s] * 65536),
                         lambda: db.dimension(300, [s]), lambda: db.arc((0, 0, 0), 1, 0, 1, user_flag=256),
                         lambda: db.family(3, [s]), lambda: db.point(1, 2, "x"), lambda: db.segment((0, 0), (1, 1, 1)),
                         lambda: db.spline(0, [s, s, s]), lambda: db.model(range(15))):
                with self.assertRaises((ValueError, TypeError)):
                    call()
            self.assertEqual((db.count(geoexport.TYPE_FAMILY), db.count(geoexport.TYPE_DIMENSION)), (0, 0))

    def test_files_the_library_refuses(self):
        not_geo, cut = work("not.geo"), work("cut.geo")
        with geoexport.Database() as db:
            db.save(not_geo)
        data = bytearray(pathlib.Path(not_geo).read_bytes())
        with open(cut, "wb") as f:
            f.write(data[:100])
        data[17] = ord("X")  # the header's tag, "GEOMETRY", starts at 17 after its length byte
        with open(not_geo, "wb") as f:
            f.write(data)
        with geoexport.Database() as db:
            with self.assertRaises(geoexport.Error) as e:
                db.save(work("no such folder/x.geo"))
            self.check(e.exception, "open_geo", 0, "no file can be written")
            for path, code, words in ((work("missing.geo"), 63, "no regular file"), (not_geo, 64, "not a geometry"),
                                      (cut, 66, "runs past the end"),
                                      (ARGS.work, 63, "no regular file")):
                with self.subTest(path=path):
                    with self.assertRaises(geoexport.Error) as e:
                        db.load(path)
                    self.check(e.exception, "Load_Geometry", code, words)
            good = work("one.geo")
            db.point(0, 0, 0)
            db.confirm()
            db.save(good)
            with self.assertRaises(geoexport.Error) as e:
                db.load(good)  # the database holds a point
            self.check(e.exception, "Load_Geometry", 69, "more than model 0")

    def test_a_save_onto_a_full_disk(self):
        """Save_Geometry's 61 on a small tmpfs this test mounts (root only):
        the Error names it, the stream closes, the folder keeps no file."""
        if os.geteuid() != 0 or shutil.which("mount") is None:
            self.skipTest("mounting a tmpfs needs root and mount(8)")
        folder = work("full-disk")
        os.makedirs(folder, exist_ok=True)
        mounted = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=64k", "tmpfs", folder], capture_output=True)
        if mounted.returncode != 0:
            self.skipTest("this machine mounts no tmpfs here: %s" % mounted.stderr.decode().strip())
        try:
            with geoexport.Database() as db:
                for k in range(5000):
                    db.point(k, k, k)
                db.confirm()
                with self.assertRaises(geoexport.Error) as e:
                    db.save(os.path.join(folder, "big.geo"))
                self.check(e.exception, "Save_Geometry", 61, "a write came short")
                self.assertEqual(os.listdir(folder), [])
                db.save(work("big.geo"))  # the same database saves where there is room
            self.assertEqual(len(geoexport.read(work("big.geo")).points), 5000)
        finally:
            subprocess.run(["umount", folder], check=True)

    def test_every_documented_code_has_its_meaning(self):
        for export, codes in geoexport.MEANINGS.items():
            for code, text in codes.items():
                self.assertEqual(geoexport.Error(export, code).meaning, text)
        self.assertEqual(sorted(geoexport.MEANINGS["Load_Geometry"]), [4, 47, 62, 63, 64, 65, 66, 67, 68, 69, 70])
        self.assertEqual(sorted(geoexport.MEANINGS["Save_Geometry"]), [16, 61])
        self.assertIn("does not document", geoexport.Error("Load_Geometry", 12).meaning)


class Lifecycle(unittest.TestCase):
    def test_one_database_at_a_time(self):
        with geoexport.Database() as db:
            with self.assertRaisesRegex(RuntimeError, "another Database"):
                geoexport.Database().open()
            db.point(0, 0, 0)
        with self.assertRaisesRegex(RuntimeError, "not open"):
            db.point(0, 0, 0)
        with geoexport.Database() as db:  # closing emptied the tables
            self.assertEqual(db.count(geoexport.TYPE_POINT), 0)

    def test_the_database_closes_when_its_block_fails(self):
        with self.assertRaises(ZeroDivisionError):
            with geoexport.Database() as db:
                db.point(0, 0, 0)
                1 / 0
        with geoexport.Database() as db:
            self.assertEqual(db.count(geoexport.TYPE_POINT), 0)

    def test_output_stream_of_several_saves(self):
        path = work("saves.geo")
        with geoexport.Database() as db:
            db.point(1, 0, 0)
            db.confirm()
            with db.output(path) as out:
                out.save(program="first")
                with self.assertRaisesRegex(RuntimeError, "open already"):
                    db.output(work("other.geo"))
                db.point(2, 0, 0)
                db.confirm()
                out.save(program="second")
            with self.assertRaisesRegex(RuntimeError, "closed"):
                out.save()
            out2 = db.output(work("left-open.geo"))
            out2.save(program="left open")
        # Closing the database closed the stream it left open.
        self.assertEqual(geoexport.read(work("left-open.geo")).header.program_name, "left open")
        doc = geoexport.read(path)
        self.assertEqual((doc.saves, doc.header.program_name, len(doc.points)), (2, "second", 2))
        with geoexport.Database() as db:
            db.load(path)  # the loader reads the last save too
            self.assertEqual(db.count(geoexport.TYPE_POINT), 2)

    def test_load_and_save_again(self):
        path, again = work("round.geo"), work("round-again.geo")
        with geoexport.Database() as db:
            db.text((0, 0, 0), "x")
            db.circle((1, 2, 3), 4)
            db.confirm()
            db.save(path, program="p", version="1", date=5)
        with geoexport.Database() as db:
            db.load(path)
            db.save(again, program="p", version="1", date=5)
        a, b = pathlib.Path(path).read_bytes(), pathlib.Path(again).read_bytes()
        self.assertEqual(a[:30] + a[34:], b[:30] + b[34:])  # all but the time written

class Handles(unittest.TestCase):
    """What a Database hands out (Elements, attribute blocks and their layer
    arrays, Outputs) serves that Database only while it is open: used after
    it closes, through whatever Database is open then, it raises
    geoexport.ClosedError naming what was used, and reaches nothing."""

    def test_objects_of_a_closed_database_reach_nothing(self):
        path = work("handles.geo")
        first = geoexport.Database().open()
        p = first.segment((0, 0, 0), (1, 0, 0))
        block = first.attributes(p)
        layers = block.layers
        stream = first.output(work("handles-first.geo"))
        first.close()
        with geoexport.Database() as db:
            db.set_pen(3, 1)
            s = db.segment((0, 0, 0), (2, 0, 0))  # the same type and index as p
            self.assertEqual(s, p)  # equal as numbers all the same
            for k in (3, 4):  # the old block's memory may now be any of these blocks
                db.segment((0, 0, 0), (k, 0, 0))
            uses = [
                ("name", lambda: block.name, "attribute block of Element(type=2, index=0)"),
                ("set name", lambda: setattr(block, "name", b"STALE"), "attribute block"),
                ("set colour", lambda: setattr(block, "colour", 9), "attribute block"),
                ("layers", lambda: layers[0], "layers of the attribute block"),
                ("set layers", lambda: layers.__setitem__(slice(None), [0xFF] * 32), "layers"),
                ("copy", lambda: block.copy(), "attribute block"),
                ("attributes of", lambda: db.attributes(p), "Element(type=2, index=0)"),
                ("group of", lambda: db.group([s, p]), "Element(type=2, index=0)"),
                ("profile of", lambda: db.profile(0, [p]), "Element(type=2, index=0)"),
                ("family of", lambda: db.family(geoexport.TYPE_SEGMENT, [p]), "Element(type=2, index=0)"),
                ("save", lambda: stream.save(), "output stream"),
            ]
            for what, use, named in uses:
                with self.subTest(what):
                    with self.assertRaises(geoexport.ClosedError) as e:
                        use()
                    self.assertIn(named, str(e.exception))
                    self.assertIn("closed", str(e.exception))
            self.assertIsInstance(geoexport.ClosedError("x"), RuntimeError)
            stream.close()  # closing what is closed already is no fault
            self.assertEqual([db.count(t) for t in (geoexport.TYPE_GROUP, geoexport.TYPE_PROFILE,
                                                    geoexport.TYPE_FAMILY)], [0, 0, 0])
            # A plain pair is the caller's numbers, as the C exports take them.
            self.assertEqual(db.attributes((geoexport.TYPE_SEGMENT, 0)).name, b"SEG1")
            db.group([s, geoexport.Element(geoexport.TYPE_SEGMENT, 0)])
            db.confirm()
            db.save(path)
        blocks = [x.attributes for x in geoexport.read(path).segments]
        self.assertEqual([(a.name, a.colour, a.pen, a.layers) for a in blocks],
                         [("SEG%d" % k, 3, 1, []) for k in (1, 2, 3)])

    def test_a_reopened_database_refuses_what_it_handed_out_before(self):
        db = geoexport.Database()
        with db:
            p = db.point(1, 2, 3)
            model = db.model([1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1])
            first = db.pole((0, 0, 0))
            for xyz in ((1, 0, 0), (1, 1, 0)):
                db.pole(xyz)
            block = db.attributes(p)
        with db:
            q = db.point(4, 5, 6)
            for what, use in (("attributes", lambda: db.attributes(p)), ("model", lambda: db.set_model(model)),
                              ("parent", lambda: db.model([1] * 16, parent=model)),
                              ("spline", lambda: db.spline(0, first, count=3)),
                              ("dimension", lambda: db.dimension(0, [q, p])),
                              ("block", lambda: block.colour),
                              ("block's element", lambda: db.attributes(block.element))):
                with self.subTest(what):
                    self.assertRaises(geoexport.ClosedError, use)
            self.assertEqual(db.attributes(q).name, b"PT1")
            self.assertEqual([db.count(t) for t in (geoexport.TYPE_MODEL, geoexport.TYPE_SPLINE,
                                                    geoexport.TYPE_DIMENSION)], [0, 0, 0])

    def test_the_block_of_an_open_database_is_live(self):
        path = work("live-block.geo")
        with geoexport.Database() as db:
            p = db.point(0, 0, 0)
            block = db.attributes(p)
            self.assertEqual(block.element, p)
            block.colour, block.pen, block.user_long, block.model = 7, 2, -5, -1
            block.layers[:] = [0] * 32
            block.layers[1] = 0x40  # layer 9
            block.attr_flags = (block.attr_flags & ~0x18) | (geoexport.GEO_STATUS_HIDDEN << 3)
            block.name = b"HOLE"
            self.assertEqual((block.name, list(block.layers)[:2], len(block.layers)), (b"HOLE", [0, 0x40], 32))
            self.assertEqual(db.attributes(p).colour, 7)  # a second view sees the same block
            snapshot = block.copy()
            self.assertIsInstance(snapshot, geoexport.ElementAttributes)
            block.colour = 8
            self.assertEqual(snapshot.colour, 7)  # a copy is the caller's own
            with self.assertRaises(AttributeError):
                block.colur = 1  # a misspelt field is no new field
            db.confirm()
            db.save(path)
        a = geoexport.read(path).points[0].attributes
        self.assertEqual((a.name, a.colour, a.pen, a.user_long, a.model, a.layers, a.status),
                         ("HOLE", 8, 2, -5, -1, [9], geoexport.GEO_STATUS_HIDDEN))


class Threads(unittest.TestCase):
    """The library is single-threaded with process-wide state: the package
    serialises every call, so threads sharing one Database lose nothing."""

    THREADS, EACH = 4, 20000

    def test_threads_creating_named_segments(self):
        import threading
        path = work("threads.geo")
        made = [None] * self.THREADS
        failures = []
        start = threading.Barrier(self.THREADS)

        def create(db, k):
            try:
                start.wait()
                mine = []
                for j in range(self.EACH):
                    s = db.segment((k, j, 0), (k, j, 1))
                    if j % 100 == 0:
                        db.attributes(s).colour = k + 1  # the blocks, read and written across threads
                        db.point(k, j, 2)
                    mine.append(s.index)
                made[k] = mine
            except Exception as e:  # noqa: BLE001 - the main thread reports it
                failures.append(e)

        with geoexport.Database() as db:
            threads = [threading.Thread(target=create, args=(db, k)) for k in range(self.THREADS)]
            for t in threads:
                t.start()
            for t in threads:
                t.join()
            self.assertEqual(failures, [])
            db.confirm()
            db.save(path)
        doc = geoexport.read(path)
        total = self.THREADS * self.EACH
        self.assertEqual(len(doc.segments), total)
        names = [s.attributes.name for s in doc.segments]
        self.assertEqual(len(set(names)), total)
        # Each element got the name of its own creation: SEG and its number,
        # one more than its index.
        self.assertEqual(names, ["SEG%d" % (i + 1) for i in range(total)])
        self.assertEqual(sorted(i for mine in made for i in mine), list(range(total)))
        for k, mine in enumerate(made):
            numpy.testing.assert_array_equal(doc.segments.xyz[mine][:, 0], [[k, j, 0] for j in range(self.EACH)])
            self.assertEqual({doc.segments[i].attributes.colour for i in mine[::100]}, {k + 1})
        self.assertEqual(len(doc.points), total // 100)
        self.assertEqual(len({p.attributes.name for p in doc.points}), total // 100)

    def test_threads_opening_and_closing_databases(self):
        import threading
        opened, failures = [], []

        def cycle(k):
            try:
                for _ in range(200):
                    db = geoexport.Database()
                    try:
                        db.open()
                    except RuntimeError as e:
                        if "another Database" not in str(e):
                            raise
                        continue
                    try:
                        db.point(k, 0, 0)
                        opened.append(db.count(geoexport.TYPE_POINT))
                    finally:
                        db.close()
            except Exception as e:  # noqa: BLE001 - the main thread reports it
                failures.append(e)

        threads = [threading.Thread(target=cycle, args=(k,)) for k in range(4)]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        self.assertEqual(failures, [])
        self.assertTrue(opened)
        self.assertEqual(set(opened), {1})  # each open database held its own point only


class Lengths(unittest.TestCase):
    """The file's text fields hold 255 bytes and an element's name 11: a
    longer value is refused before the library is called, naming the field
    and its limit."""

    def test_texts_and_program_fields_longer_than_their_field(self):
        with geoexport.Database() as db:
            db.point(0, 0, 0)
            db.confirm()
            cases = [  # what, the call, the words of the refusal
                ("program", lambda p: db.save(p, program="p" * 256), "the program name"),
                ("version", lambda p: db.save(p, version=b"v" * 300), "the program version"),
                ("encoded", lambda p: db.save(p, program="é" * 128, encoding="utf-8"), "the program name"),
                ("cp1252", lambda p: db.save(p, version="€" * 256), "the program version"),
                ("text", lambda p: db.text((0, 0, 0), "t" * 256), "the text"),
                ("text bytes", lambda p: db.text((0, 0, 0), b"\xd8" * 256), "the text"),
            ]
            for what, call, words in cases:
                with self.subTest(what):
                    target = work("long-%s.geo" % what)
                    with self.assertRaises(ValueError) as e:
                        call(target)
                    self.assertIn(words, str(e.exception))
                    self.assertIn("255 bytes", str(e.exception))
                    self.assertFalse(os.path.exists(target))
            self.assertEqual(db.count(geoexport.TYPE_TEXT), 0)
            with db.output(work("long-stream.geo")) as out:
                with self.assertRaisesRegex(ValueError, "the program name .*255 bytes"):
                    out.save(program=b"x" * 256)
                out.save(program="ok")  # the stream is still open and writes

            path = work("longest.geo")
            db.text((0, 0, 0), "é" * 255)  # 255 bytes in Windows-1252
            db.confirm()
            db.save(path, program=b"p" * 255, version="ü" * 255)
        doc = geoexport.read(path)
        self.assertEqual((doc.header.raw_program_name, doc.header.raw_program_version, doc.texts[0].raw),
                         (b"p" * 255, b"\xfc" * 255, b"\xe9" * 255))
        self.assertEqual(geoexport.read(work("long-stream.geo")).header.program_name, "ok")

    def test_names_longer_than_the_block_holds(self):
        path = work("names.geo")
        with geoexport.Database() as db:
            p = db.point(0, 0, 0)
            block = db.attributes(p)
            for name, error in ((b"TWELVE_BYTES", ValueError), (b"A" * 40, ValueError), (b"PT\0X", ValueError),
                                ("PT9", TypeError)):
                with self.subTest(name=name):
                    with self.assertRaises(error) as e:
                        block.name = name
                    if error is ValueError:
                        self.assertIn("the name", str(e.exception))
                    self.assertEqual(block.name, b"PT1")  # unchanged
            with self.assertRaisesRegex(ValueError, "11 bytes"):
                block.name = b"TWELVE_BYTES"
            block.name = b"ELEVEN_BYTE"
            block.name = b""
            block.name = b"ELEVEN_BYTE"
            # A block of the caller's own for a spline: its name must end
            # within its 12 bytes too.
            own = geoexport.ElementAttributes()
            own.name = b"TWELVE_BYTES"  # ctypes itself lets all 12 be filled
            first = db.pole((0, 0, 0))
            for xyz in ((1, 0, 0), (1, 1, 0)):
                db.pole(xyz)
            with self.assertRaisesRegex(ValueError, "the name .*11 bytes"):
                db.spline(0, first, count=3, attributes=own)
            self.assertEqual(db.count(geoexport.TYPE_SPLINE), 0)
            own.name = b"CURVE"
            db.spline(0, first, count=3, attributes=own)
            db.spline(0, first, count=3, attributes=block)  # a view's block is copied in
            db.confirm()
            db.save(path)
        doc = geoexport.read(path)
        self.assertEqual(doc.points[0].attributes.name, "ELEVEN_BYTE")
        self.assertEqual([s.attributes.name for s in doc.splines], ["CURVE", "ELEVEN_BYTE"])

    def test_the_library_refuses_a_program_name_its_field_cuts(self):
        """What the library does itself with a 256-byte program name, which
        the package never lets through: 61, whose meaning names the case,
        no new file, and the file that was there kept."""
        kept, fresh = work("kept.geo"), work("fresh.geo")
        with open(kept, "wb") as f:
            f.write(b"earlier")
        with geoexport.Database() as db:
            db.point(0, 0, 0)
            db.confirm()
            geo = db.library
            with db.lock:
                for path in (kept, fresh):
                    for name, version in ((b"p" * 256, b""), (b"p", b"v" * 256)):
                        self.assertTrue(geo.open_geo(os.fsencode(path)))
                        rc = geo.Save_Geometry(0, name, version, 0, 0)
                        self.assertEqual(geo.close_geo(), 0)
                        self.assertEqual(rc, 61)
        self.assertIn("longer than the 255 bytes", geoexport.Error("Save_Geometry", 61).meaning)
        self.assertFalse(os.path.exists(fresh))
        self.assertEqual(pathlib.Path(kept).read_bytes(), b"earlier")
        self.assertEqual([n for n in os.listdir(ARGS.work) if n.endswith(".incomplete")], [])


class Queries(unittest.TestCase):
    """A database walked back element by element: as stored and in the world
    through a nested model (a shift by (10, 20, 30), then a quarter turn
    about Z scaling by 2: (x, y, z) of the inner model is at
    (10 - 2y, 20 + 2x, 30 + 2z)), before and after a save and a load."""

    def build(self, db):
        # A model's block names its parent: the current model. Model 0 is
        # there only in the process's first database.
        world = 0 if db.counts(geoexport.TYPE_MODEL)[0] > 0 else -1
        db.set_model(world)
        outer = db.model([1, 0, 0, 10, 0, 1, 0, 20, 0, 0, 1, 30, 0, 0, 0, 1], parent=world)
        db.set_model(outer)
        inner = db.model([0, -2, 0, 0, 2, 0, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1], parent=outer)
        db.set_model(inner)
        db.point(1, 2, 3)
        db.point(0, 0, 1)
        seg = db.segment((0, 0, 0), (3, 4, 0))
        db.text((1, 1, 0), "Rz", height=0.5)
        db.profile(1, [seg], x=1)
        db.spline(0, [(0, 0, 0), (1, 0, 0), (2, 1, 0), (3, 0, 0)])
        db.confirm()
        return inner

    def check(self, db, inner):
        points = list(db.elements(geoexport.TYPE_POINT))
        self.assertEqual([p.name for p in points], ["PT1", "PT2"])
        self.assertEqual([p.point for p in points], [(6.0, 22.0, 36.0), (10.0, 20.0, 32.0)])
        self.assertEqual([(p.confirmed, p.dead, p.model, p.scale) for p in points], [(True, False, inner, 2.0)] * 2)
        stored = [p.point for p in db.elements(geoexport.TYPE_POINT, world=False)]
        self.assertEqual(stored, [(1.0, 2.0, 3.0), (0.0, 0.0, 1.0)])
        (seg,) = db.elements(geoexport.TYPE_SEGMENT)
        self.assertEqual((seg.start, seg.end, seg.length), ((10.0, 20.0, 30.0), (2.0, 26.0, 30.0), 10.0))
        (text,) = db.elements(geoexport.TYPE_TEXT)
        self.assertEqual((text.text, text.position, text.height), (b"Rz", (8.0, 22.0, 30.0), 1.0))
        self.assertEqual((text.x_axis, text.y_axis), ((0.0, 1.0, 0.0), (-1.0, 0.0, 0.0)))
        (profile,) = db.elements(geoexport.TYPE_PROFILE)
        self.assertEqual(profile.members, [seg.element])
        self.assertEqual(profile.point, (10.0, 22.0, 30.0))
        self.assertEqual(profile.extents, ((2.0, 20.0, 30.0), (10.0, 26.0, 30.0)))
        (spline,) = db.elements(geoexport.TYPE_SPLINE)
        self.assertEqual(spline.poles, [(10.0, 20.0, 30.0), (10.0, 22.0, 30.0), (8.0, 24.0, 30.0), (10.0, 26.0, 30.0)])
        self.assertEqual([m.type for m in spline.members], [geoexport.TYPE_POLE] * 4)
        model = db.element(geoexport.TYPE_MODEL, inner)
        self.assertEqual(model.matrix, (0.0, -2.0, 0.0, 10.0, 2.0, 0.0, 0.0, 20.0, 0.0, 0.0, 2.0, 30.0, 0, 0, 0, 1))
        self.assertEqual(model.parent, inner - 1)

    def test_every_element_walked_in_the_world_and_as_stored_before_and_after_a_load(self):
        path = work("queries.geo")
        with geoexport.Database() as db:
            inner = self.build(db).index  # an index: the Element serves this opening only
            self.check(db, inner)
            db.save(path)
        with geoexport.Database() as db:
            db.load(path)
            self.check(db, inner)

    def test_counts_flags_and_refusals(self):
        with geoexport.Database() as db:
            first = db.point(0, 0, 0)
            db.confirm()
            db.point(1, 0, 0)
            self.assertEqual(db.counts(geoexport.TYPE_POINT), (2, 1))
            self.assertEqual([p.confirmed for p in db.elements(geoexport.TYPE_POINT)], [True, False])
            db.attributes(first).attr_flags &= ~geoexport._native.GEO_ATTR_STATUS_MASK
            copy = db.element(first)
            self.assertTrue(copy.dead)
            self.assertEqual(copy.point, (0.0, 0.0, 0.0))
            with self.assertRaises(AttributeError):
                copy.radius
            for call, code in ((lambda: db.counts(7), 1), (lambda: db.element(geoexport.TYPE_POINT, 2), 2),
                               (lambda: db.element(7, 0), 1), (lambda: list(db.elements(256)), 1)):
                with self.assertRaises(geoexport.Error) as caught:
                    call()
                self.assertEqual(caught.exception.code, code)
            self.assertIn("not below the type's count", geoexport.Error("DB_Query_Element", 2).meaning)
        with geoexport.Database() as again:
            again.point(0, 0, 0)
            with self.assertRaises(geoexport.ClosedError):
                again.element(first)


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument("--work", required=True)
    parser.add_argument("--prefix")
    ARGS, rest = parser.parse_known_args()
    shutil.rmtree(ARGS.work, ignore_errors=True)
    os.makedirs(ARGS.work)
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
