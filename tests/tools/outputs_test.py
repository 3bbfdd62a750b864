#!/usr/bin/env python3
"""Every output of the tools is replaced in one step: geo-render's SVG and
HTML, geo-convert's DXF and geo-copy's geometry file are written to a new file beside the target and
renamed over it once whole. On a small tmpfs that the test mounts (and
unmounts), filled to the last byte:
  - a run over an earlier output exits 2 with "cannot write PATH: No space
    left on device" and leaves that output byte for byte as it was, with no
    temporary file beside it;
  - a run over a path that did not exist leaves nothing there;
  - on the disk mounted read-only, or in a folder that does not exist, the
    output cannot be created: exit 2 with the path and the reason;
  - with the standard output on the full disk, every tool exits 2 with
    "cannot write the standard output: No space left on device" (geo-diff
    on the demo's file and geo-sample's, which differ);
  - geo-demo and geo-sample, which write through the library's own save,
    exit 2 with "cannot write PATH: No space left on device" and keep the
    earlier file (geo-copy too, when the library's save into its temporary
    file meets the full disk); in a missing folder, "cannot create PATH: No such file or
    directory".
And with room on the disk: a run replaces the file (a new file, the earlier
one's permission bits kept), an output that is a symbolic link stays a link
to a file that now holds the new output, and a FIFO is written in place.
In shared folders (SharedFolders, as root, running the tools as other
users too): another user's link in a sticky folder anyone may write is not
followed, at any hop; a file the caller may not write is not replaced, by
any tool (ReadOnlyOnWindows: the Windows tools refuse a read-only file).

Mounting needs root (as in CI); without it the tmpfs cases are skipped,
saying why.

  outputs_test.py --render EXE --convert EXE --inspect EXE --demo EXE --copy EXE
                  --sample EXE [--diff EXE] --work DIR [--emulator PROGRAM ARGS...]

--emulator runs the tools under it (scripts/wine-run.sh for the win32
build); it takes the rest of the command line. Under it the cases of POSIX
file semantics (permission bits, symbolic links, FIFOs) are skipped: the
Windows tools do not have them.
"""
import argparse
import errno
import os
import stat
import subprocess
import sys
import threading
import unittest

sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "support"))
import tool_test  # noqa: E402

ARGS = None
TMPFS_BYTES = 2 * 1024 * 1024  # room for two copies of every output of the demo (the PNG and the HTML page are the largest)


def run(argv, stdout=subprocess.PIPE, timeout=120, uid=None):
    """Runs a tool; with uid, as that user (its group of the same number, no
    other groups), which needs root."""

    def become():
        os.setgroups([])
        os.setgid(uid)
        os.setuid(uid)

    r = subprocess.run(list(ARGS.emulator) + [str(a) for a in argv], stdout=stdout, stderr=subprocess.PIPE,
                       timeout=timeout, preexec_fn=become if uid is not None else None)
    r.stderr = r.stderr.replace(b"\r\n", b"\n")  # the Windows tools' stderr is text
    return r


def work(name):
    return os.path.join(ARGS.work, name)


# The outputs written to a named file: (name, argv for input and output).
def file_outputs():
    return [
        ("geo-render", "svg", lambda src, out: [ARGS.render, src, "-o", out]),
        ("geo-render", "html", lambda src, out: [ARGS.render, "--html", src, "-o", out]),
        ("geo-convert", "dxf", lambda src, out: [ARGS.convert, src, "-o", out]),
        ("geo-copy", "geo", lambda src, out: [ARGS.copy, src, out]),
    ] + ([] if ARGS.emulator else [  # the Windows build draws no PNG or PDF (Drawn)
        ("geo-render", "png", lambda src, out: [ARGS.render, src, "-o", out]),
        ("geo-render", "pdf", lambda src, out: [ARGS.render, src, "-o", out]),
    ])


def content(kind, data):
    """An output's bytes as two runs agree on them: a geometry file's time
    stamp (4 bytes at offset 30, after the 16-byte section header and the
    lengths-prefixed "GEOMETRY" and "2.02") is the time of the save."""
    if kind == "geo" and len(data) >= 34:
        return data[:30] + b"\0\0\0\0" + data[34:]
    return data


def sample_geo():
    """geo-sample's file, which differs from the demo's everywhere."""
    path = work("diff-sample.geo")
    if not os.path.exists(path):
        r = run([ARGS.sample, path])
        assert r.returncode == 0, r.stderr
    return path


# Every tool with its output on the standard output.
def stdout_outputs():
    return ([("geo-diff", lambda src: [ARGS.diff, src, sample_geo()])] if ARGS.diff else []) + [
        ("geo-render", lambda src: [ARGS.render, src]),
        ("geo-render", lambda src: [ARGS.render, "--html", src]),
        ("geo-convert", lambda src: [ARGS.convert, src]),
        ("geo-inspect", lambda src: [ARGS.inspect, src]),
        ("geo-inspect", lambda src: [ARGS.inspect, "--records", src]),
        ("geo-inspect", lambda src: [ARGS.inspect, "--json", src]),
        ("geo-inspect", lambda src: [ARGS.inspect, "--json", "--records", src]),
        ("geo-copy", lambda src: [ARGS.copy, src, "-"]),
        ("geo-demo", lambda src: [ARGS.demo, "-"]),
    ]


class Tmpfs:
    """A tmpfs of TMPFS_BYTES mounted on a fresh folder; fill() takes every
    byte left."""

    def __init__(self, name):
        self.path = work(name)
        os.makedirs(self.path)
        r = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=%d,mode=0755" % TMPFS_BYTES, "tmpfs", self.path],
                           capture_output=True, text=True)
        if r.returncode != 0:
            os.rmdir(self.path)
            raise unittest.SkipTest("cannot mount a tmpfs (needs root): " + (r.stderr.strip() or "mount failed"))

    def fill(self):
        with open(os.path.join(self.path, "filler"), "wb", buffering=0) as f:
            for size in (65536, 4096, 1):
                try:
                    while True:
                        f.write(b"\0" * size)
                except OSError as e:
                    if e.errno != errno.ENOSPC:
                        raise
        free = os.statvfs(self.path)
        assert free.f_bavail == 0, "the tmpfs still has %d blocks free" % free.f_bavail

    def names(self):
        return sorted(os.listdir(self.path))

    def close(self):
        if subprocess.run(["umount", self.path], capture_output=True).returncode != 0:
            subprocess.run(["umount", "-l", self.path], capture_output=True)
        os.rmdir(self.path)


def posix_only(test):
    return unittest.skipIf("--emulator" in sys.argv, "POSIX file semantics: the Windows tools do not have them")(test)


class Outputs(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.geo = work("demo.geo")
        r = run([ARGS.demo, cls.geo])
        assert r.returncode == 0, r.stderr
        # What each tool writes for the demo, to a fresh path.
        cls.expected = {}
        for tool, kind, argv in file_outputs():
            out = work("expected." + kind)
            r = run(argv(cls.geo, out))
            assert r.returncode == 0, r.stderr
            with open(out, "rb") as f:
                cls.expected[kind] = f.read()

    def setUp(self):
        self.disks = []

    def tearDown(self):
        for d in self.disks:
            d.close()

    def tmpfs(self, name):
        d = Tmpfs(name)
        self.disks.append(d)
        return d

    def test_a_full_disk_leaves_the_earlier_output_as_it_was(self):
        for tool, kind, argv in file_outputs():
            with self.subTest(tool=tool, output=kind):
                disk = self.tmpfs("full-" + kind)
                out = os.path.join(disk.path, "drawing." + kind)
                # Smaller than any of the outputs, so that a tool writing in
                # place runs out of room with part of its output written.
                earlier = b"the earlier output, which a failed run must keep\n" * 40
                with open(out, "wb") as f:
                    f.write(earlier)
                disk.fill()
                r = run(argv(self.geo, out))
                self.assertEqual(r.returncode, 2, r.stderr)
                self.assertTrue(r.stderr.decode().endswith(
                    "%s: cannot write %s: No space left on device\n" % (tool, out)), r.stderr)
                self.assertTrue(os.path.exists(out), "the earlier output was removed")
                with open(out, "rb") as f:
                    self.assertEqual(f.read(), earlier)
                self.assertEqual(disk.names(), ["drawing." + kind, "filler"])

    def test_a_full_disk_leaves_nothing_where_there_was_nothing(self):
        for tool, kind, argv in file_outputs():
            with self.subTest(tool=tool, output=kind):
                disk = self.tmpfs("empty-" + kind)
                disk.fill()
                out = os.path.join(disk.path, "new." + kind)
                r = run(argv(self.geo, out))
                self.assertEqual(r.returncode, 2, r.stderr)
                self.assertIn(b"cannot write %s: No space left on device" % out.encode(), r.stderr)
                self.assertEqual(disk.names(), ["filler"])

    def test_an_output_that_cannot_be_created_exits_2_and_keeps_the_file(self):
        disk = self.tmpfs("read-only")
        kinds = [kind for _, kind, _ in file_outputs()]
        for kind in kinds:
            with open(os.path.join(disk.path, "drawing." + kind), "wb") as f:
                f.write(b"earlier\n")
        r = subprocess.run(["mount", "-o", "remount,ro", disk.path], capture_output=True, text=True)
        self.assertEqual(r.returncode, 0, r.stderr)
        # Natively the system's reason is EROFS; Windows has its own words.
        reason = "" if ARGS.emulator else "Read-only file system"
        for tool, kind, argv in file_outputs():
            out = os.path.join(disk.path, "drawing." + kind)
            for path in (out, os.path.join(disk.path, "no-such-folder", "drawing." + kind)):
                with self.subTest(tool=tool, output=kind, path=path):
                    r = run(argv(self.geo, path))
                    self.assertEqual(r.returncode, 2, r.stderr)
                    want = "%s: cannot create %s: " % (tool, path)
                    if path == out:
                        want += reason
                    self.assertIn(want.encode(), r.stderr)
                    with open(out, "rb") as f:
                        self.assertEqual(f.read(), b"earlier\n")
        self.assertEqual(disk.names(), sorted("drawing." + kind for kind in kinds))

    def test_a_full_standard_output_exits_2(self):
        disk = self.tmpfs("stdout")
        disk.fill()
        for tool, argv in stdout_outputs():
            with self.subTest(argv=" ".join(os.path.basename(a) for a in argv(self.geo))):
                with open(os.path.join(disk.path, "filler"), "ab") as full:
                    r = run(argv(self.geo), stdout=full)
                self.assertEqual(r.returncode, 2, r.stderr)
                self.assertTrue(r.stderr.decode().endswith(
                    "%s: cannot write the standard output: No space left on device\n" % tool), r.stderr)

    def test_a_run_replaces_the_file(self):
        disk = self.tmpfs("replace")
        written = []
        for tool, kind, argv in file_outputs():
            with self.subTest(tool=tool, output=kind):
                out = os.path.join(disk.path, "drawing." + kind)
                with open(out, "wb") as f:
                    f.write(b"earlier\n")
                before = os.stat(out)
                r = run(argv(self.geo, out))
                self.assertEqual(r.returncode, 0, r.stderr)
                with open(out, "rb") as f:
                    self.assertEqual(content(kind, f.read()), content(kind, self.expected[kind]))
                self.assertNotEqual(os.stat(out).st_ino, before.st_ino, "written in place, not replaced")
                written.append("drawing." + kind)
                self.assertEqual(disk.names(), sorted(written))

    @posix_only
    def test_a_replaced_file_keeps_its_permission_bits(self):
        for mode in (0o600, 0o640, 0o664, 0o755):
            for tool, kind, argv in file_outputs():
                with self.subTest(tool=tool, output=kind, mode=oct(mode)):
                    out = work("mode-%o.%s" % (mode, kind))
                    with open(out, "wb") as f:
                        f.write(b"earlier\n")
                    os.chmod(out, mode)
                    r = run(argv(self.geo, out))
                    self.assertEqual(r.returncode, 0, r.stderr)
                    self.assertEqual(stat.S_IMODE(os.stat(out).st_mode), mode)

    @posix_only
    def test_a_symbolic_link_stays_a_link(self):
        disk = self.tmpfs("links")
        os.makedirs(os.path.join(disk.path, "real"))
        for tool, kind, argv in file_outputs():
            with self.subTest(tool=tool, output=kind):
                target = os.path.join(disk.path, "real", "drawing." + kind)
                link = os.path.join(disk.path, "link." + kind)
                with open(target, "wb") as f:
                    f.write(b"earlier\n")
                os.symlink(os.path.join("real", "drawing." + kind), link)  # relative to the link's folder
                r = run(argv(self.geo, link))
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertTrue(os.path.islink(link))
                self.assertEqual(os.readlink(link), os.path.join("real", "drawing." + kind))
                with open(target, "rb") as f:
                    self.assertEqual(content(kind, f.read()), content(kind, self.expected[kind]))
                # A dangling link: the file it names is made.
                dangling = os.path.join(disk.path, "dangling." + kind)
                os.symlink(os.path.join("real", "new." + kind), dangling)
                r = run(argv(self.geo, dangling))
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertTrue(os.path.islink(dangling))
                with open(os.path.join(disk.path, "real", "new." + kind), "rb") as f:
                    self.assertEqual(content(kind, f.read()), content(kind, self.expected[kind]))
        # On a full disk the link and its file stay as they were.
        disk.fill()
        for tool, kind, argv in file_outputs():
            with self.subTest(tool=tool, output=kind, disk="full"):
                link = os.path.join(disk.path, "link." + kind)
                r = run(argv(self.geo, link))
                self.assertEqual(r.returncode, 2, r.stderr)
                self.assertTrue(os.path.islink(link))
                with open(link, "rb") as f:
                    self.assertEqual(content(kind, f.read()), content(kind, self.expected[kind]))
        self.assertEqual(sorted(os.listdir(os.path.join(disk.path, "real"))),
                         sorted("%s.%s" % (stem, kind) for stem in ("drawing", "new")
                                for _, kind, _ in file_outputs()))

    @posix_only
    def test_a_fifo_is_written_in_place(self):
        for tool, kind, argv in file_outputs():
            with self.subTest(tool=tool, output=kind):
                fifo = work("pipe." + kind)
                os.mkfifo(fifo)
                got = []

                def read():
                    with open(fifo, "rb") as f:
                        got.append(f.read())

                reader = threading.Thread(target=read)
                reader.start()
                r = run(argv(self.geo, fifo), timeout=60)
                reader.join(60)
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertTrue(stat.S_ISFIFO(os.stat(fifo).st_mode))
                self.assertEqual([content(kind, g) for g in got], [content(kind, self.expected[kind])])
                os.remove(fifo)


NOBODY = 65534
OTHER = 65533  # a second user, with no account: a planted link's owner


def every_writer(geo):
    """Every tool that writes a named file, the library's own save (geo-demo,
    geo-sample) included: (tool, kind, argv for an output path)."""
    return [(tool, kind, lambda out, a=argv: a(geo, out)) for tool, kind, argv in file_outputs()] + [
        ("geo-demo", "geo", lambda out: [ARGS.demo, out]),
        ("geo-sample", "geo", lambda out: [ARGS.sample, out]),
    ]


@unittest.skipIf(os.geteuid() != 0, "needs root, to run the tools as other users and give links their owners")
class SharedFolders(unittest.TestCase):
    """A symbolic link is followed only where the kernel's rule for sticky
    folders would follow it: in a folder that is sticky and that anyone may
    write (chmod 1777, as /tmp), only a link that is the caller's own or the
    folder owner's, at each hop of a chain. Another user's link there is
    refused: exit 2, "cannot create LINK" with the reason, and the file it
    names is untouched, even when root runs the tool and that file is
    root's, in a folder only root may enter.

    A file the caller may not write (mode 0444, another user's file) is
    refused by every tool, as cp and the shell's redirection refuse it,
    even where the caller could rename a new file over it. Root may write
    every file: its run replaces one of mode 0444 and keeps the mode."""

    EARLIER = b"the earlier file, which a refused run must keep\n"

    @classmethod
    def setUpClass(cls):
        cls.geo = work("shared-demo.geo")
        assert run([ARGS.demo, cls.geo]).returncode == 0
        # What the tools of file_outputs() write for it.
        cls.expected = {}
        for tool, kind, argv in file_outputs():
            out = work("shared-expected." + kind)
            assert run(argv(cls.geo, out)).returncode == 0
            with open(out, "rb") as f:
                cls.expected[kind] = f.read()
        # The geometry file is readable by the other users.
        os.chmod(cls.geo, 0o644)

    def setUp(self):
        self.base = work("shared-" + self._testMethodName)
        os.makedirs(self.base)
        os.chmod(self.base, 0o755)

    def folder(self, name, owner, mode):
        path = os.path.join(self.base, name)
        os.mkdir(path)
        os.chown(path, owner, owner)
        os.chmod(path, mode)  # after chown, which clears the sticky bit of some systems
        return path

    def file(self, path, owner, mode):
        with open(path, "wb") as f:
            f.write(self.EARLIER)
        os.chown(path, owner, owner)
        os.chmod(path, mode)

    def link(self, path, to, owner):
        os.symlink(to, path)
        os.lchown(path, owner, owner)

    def listing(self):
        """Every name under the test's folder with its owner, and what each
        link holds: a run leaves nothing behind but its output."""
        names = {}
        for top, dirs, files in os.walk(self.base):
            for name in dirs + files:
                path = os.path.join(top, name)
                st = os.lstat(path)
                names[os.path.relpath(path, self.base)] = (
                    st.st_uid, os.readlink(path) if stat.S_ISLNK(st.st_mode) else None)
        return names

    def check_written(self, tool, kind, path):
        with open(path, "rb") as f:
            data = f.read()
        if tool in ("geo-demo", "geo-sample"):
            # The first section's header: code 1, then "GEOMETRY" after it.
            self.assertEqual(data[:2], b"\x01\x00")
            self.assertEqual(data[16:25], b"\x08GEOMETRY")
        else:
            self.assertEqual(content(kind, data), content(kind, self.expected[kind]))

    def check_refused(self, tool, r, path, before):
        self.assertEqual(r.returncode, 2, r.stderr)
        message = r.stderr.decode()
        self.assertTrue(message.startswith("%s: cannot create %s: " % (tool, path)), message)
        self.assertTrue(message.endswith("Permission denied\n"), message)
        self.assertEqual(message.count("\n"), 1, message)
        self.assertEqual(self.listing(), before, "a refused run changed the folders")

    # (case, who runs the tools, the owner and mode of the folder holding
    # the link, the link's owner, whether it is followed)
    LINK_CASES = (
        ("another user's link in root's sticky folder", 0, 0, 0o1777, NOBODY, False),
        ("root's own link there", 0, 0, 0o1777, 0, True),
        ("the folder owner's link in that user's sticky folder", 0, OTHER, 0o1777, OTHER, True),
        ("another user's link in a folder anyone may write, not sticky", 0, 0, 0o777, NOBODY, True),
        ("another user's link in a sticky folder only its owner may write", 0, 0, 0o1755, NOBODY, True),
        ("a third user's link in root's sticky folder, followed by nobody", NOBODY, 0, 0o1777, OTHER, False),
        ("nobody's own link in root's sticky folder", NOBODY, 0, 0o1777, NOBODY, True),
    )

    @posix_only
    def test_a_link_is_followed_only_where_the_kernel_would_follow_it(self):
        # The files the links name: root's, where only root may go; and
        # nobody's, for nobody's runs.
        targets = {0: self.folder("root-only", 0, 0o700), NOBODY: self.folder("nobodys", NOBODY, 0o755)}
        for k, (case, caller, folder_owner, folder_mode, link_owner, followed) in enumerate(self.LINK_CASES):
            links = self.folder("links-%d" % k, folder_owner, folder_mode)
            for tool, kind, argv in every_writer(self.geo):
                with self.subTest(case=case, tool=tool, output=kind):
                    target = os.path.join(targets[caller], "%d-%s.%s" % (k, tool, kind))
                    self.file(target, caller, 0o644)
                    link = os.path.join(links, "%s.%s" % (tool, kind))
                    self.link(link, target, link_owner)
                    before = self.listing()
                    r = run(argv(link), uid=caller if caller != 0 else None)
                    if followed:
                        self.assertEqual(r.returncode, 0, r.stderr)
                        self.assertEqual(os.readlink(link), target)
                        self.check_written(tool, kind, target)
                        self.assertEqual(self.listing(), before, "a run left something behind")
                    else:
                        self.check_refused(tool, r, link, before)
                        with open(target, "rb") as f:
                            self.assertEqual(f.read(), self.EARLIER)

    @posix_only
    def test_each_link_of_a_chain_is_checked(self):
        # root's own link, in a folder only root may write, leads to one
        # that another user planted in a sticky folder: refused at that hop.
        private = self.folder("root-only", 0, 0o700)
        sticky = self.folder("sticky", 0, 0o1777)
        mine = self.folder("mine", 0, 0o755)
        for tool, kind, argv in every_writer(self.geo):
            with self.subTest(tool=tool, output=kind):
                name = "%s.%s" % (tool, kind)
                target = os.path.join(private, name)
                self.file(target, 0, 0o644)
                self.link(os.path.join(sticky, name), target, NOBODY)
                first = os.path.join(mine, name)
                self.link(first, os.path.join("..", "sticky", name), 0)  # relative to its own folder
                before = self.listing()
                self.check_refused(tool, run(argv(first)), first, before)
                with open(target, "rb") as f:
                    self.assertEqual(f.read(), self.EARLIER)

    # (case, who runs the tools, the file's owner and mode, whether it is
    # replaced), in a folder of nobody's that nobody may write.
    FILE_CASES = (
        ("nobody's file of mode 0444", NOBODY, NOBODY, 0o444, False),
        ("root's file of mode 0644", NOBODY, 0, 0o644, False),
        ("nobody's file of mode 0644", NOBODY, NOBODY, 0o644, True),
        ("root's file of mode 0444, by root", 0, 0, 0o444, True),
    )

    @posix_only
    def test_a_file_the_caller_may_not_write_is_not_replaced(self):
        folder = self.folder("nobodys", NOBODY, 0o755)
        for k, (case, caller, owner, mode, replaced) in enumerate(self.FILE_CASES):
            for tool, kind, argv in every_writer(self.geo):
                with self.subTest(case=case, tool=tool, output=kind):
                    out = os.path.join(folder, "%d-%s.%s" % (k, tool, kind))
                    self.file(out, owner, mode)
                    before = self.listing()
                    r = run(argv(out), uid=caller if caller != 0 else None)
                    if replaced:
                        self.assertEqual(r.returncode, 0, r.stderr)
                        self.check_written(tool, kind, out)
                        st = os.stat(out)
                        self.assertEqual((st.st_uid, stat.S_IMODE(st.st_mode)), (owner, mode))
                        self.assertEqual(self.listing(), before, "a run left something behind")
                    else:
                        self.check_refused(tool, r, out, before)
                        with open(out, "rb") as f:
                            self.assertEqual(f.read(), self.EARLIER)
                        self.assertEqual(stat.S_IMODE(os.stat(out).st_mode), mode)


@unittest.skipUnless("--emulator" in sys.argv, "the Windows tools' rule; SharedFolders has the POSIX one")
class ReadOnlyOnWindows(unittest.TestCase):
    """Windows refuses to replace a read-only file (wine: one without write
    permission bits) to every user, and so does every tool, the library's
    save included: exit 2, "cannot create PATH: Permission denied", the
    file as it was."""

    def test_a_read_only_file_is_not_replaced(self):
        geo = work("read-only-demo.geo")
        self.assertEqual(run([ARGS.demo, geo]).returncode, 0)
        for tool, kind, argv in every_writer(geo):
            with self.subTest(tool=tool, output=kind):
                out = work("read-only-%s.%s" % (tool, kind))
                with open(out, "wb") as f:
                    f.write(b"earlier\n")
                os.chmod(out, 0o444)
                r = run(argv(out))
                self.assertEqual(r.returncode, 2, r.stderr)
                self.assertEqual(r.stderr.decode(), "%s: cannot create %s: Permission denied\n" % (tool, out))
                with open(out, "rb") as f:
                    self.assertEqual(f.read(), b"earlier\n")
                self.assertEqual(stat.S_IMODE(os.stat(out).st_mode), 0o444)


class LibraryHosts(unittest.TestCase):
    """geo-demo and geo-sample write through the library's own save: a write
    the system refuses is an I/O error as for every tool (exit 2, the path
    and the system's reason), and the save keeps the earlier file."""

    HOSTS = (("geo-demo", "demo"), ("geo-sample", "sample"))

    def setUp(self):
        self.disks = []

    def tearDown(self):
        for d in self.disks:
            d.close()

    def test_a_full_disk_exits_2_with_the_reason(self):
        for tool, arg in self.HOSTS:
            for earlier in (b"the earlier file, which a failed save must keep\n", None):
                with self.subTest(tool=tool, earlier=earlier is not None):
                    disk = Tmpfs("host-full-%s-%d" % (arg, earlier is None))
                    self.disks.append(disk)
                    out = os.path.join(disk.path, "part.geo")
                    if earlier is not None:
                        with open(out, "wb") as f:
                            f.write(earlier)
                    disk.fill()
                    r = run([getattr(ARGS, arg), out])
                    self.assertEqual(r.returncode, 2, r.stderr)
                    self.assertTrue(r.stderr.decode().endswith(
                        "%s: cannot write %s: No space left on device\n" % (tool, out)), r.stderr)
                    if earlier is not None:
                        with open(out, "rb") as f:
                            self.assertEqual(f.read(), earlier)
                        self.assertEqual(disk.names(), ["filler", "part.geo"])
                    else:
                        self.assertEqual(disk.names(), ["filler"])

    @unittest.skipIf("--emulator" in sys.argv, "the Windows tools take their temporary folder from TEMP, not TMPDIR")
    def test_geo_copy_on_a_full_temporary_folder_exits_2_with_the_reason(self):
        # geo-copy has the library save into a temporary file (in TMPDIR),
        # then copies it to OUT: a save the full disk stops is an I/O error.
        src = work("copy-source.geo")
        self.assertEqual(run([ARGS.demo, src]).returncode, 0)
        disk = Tmpfs("copy-temp-full")
        self.disks.append(disk)
        disk.fill()
        out = work("copy-out.geo")
        r = subprocess.run([ARGS.copy, src, out], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                           env=dict(os.environ, TMPDIR=disk.path), timeout=120)
        self.assertEqual(r.returncode, 2, r.stderr)
        message = r.stderr.decode()
        self.assertTrue(message.startswith("geo-copy: cannot write a temporary copy %s/" % disk.path), message)
        self.assertTrue(message.endswith(": No space left on device\n"), message)
        self.assertFalse(os.path.exists(out))
        self.assertEqual(disk.names(), ["filler"])

    def test_a_missing_folder_exits_2_with_the_reason(self):
        for tool, arg in self.HOSTS:
            with self.subTest(tool=tool):
                out = work(os.path.join("no-such-folder", "part.geo"))
                r = run([getattr(ARGS, arg), out])
                self.assertEqual(r.returncode, 2, r.stderr)
                self.assertTrue(r.stderr.decode().endswith(
                    "%s: cannot create %s: No such file or directory\n" % (tool, out)), r.stderr)


class Drawn(unittest.TestCase):
    """PNG and PDF: drawn by a build with cairo, refused with a reason and
    nothing written by one without (the Windows build)."""

    def test_png_and_pdf_are_drawn_or_refused(self):
        geo = work("drawn.geo")
        self.assertEqual(run([ARGS.demo, geo]).returncode, 0)
        for kind, magic in (("png", b"\x89PNG\r\n\x1a\n"), ("pdf", b"%PDF-")):
            with self.subTest(kind=kind):
                out = work("drawn." + kind)
                r = run([ARGS.render, geo, "-o", out])
                if ARGS.emulator:
                    self.assertEqual(r.returncode, 2, r.stderr)
                    self.assertIn(b"geo-render: this build of geo-render does not draw " + kind.encode(), r.stderr)
                    self.assertFalse(os.path.exists(out))
                else:
                    self.assertEqual(r.returncode, 0, r.stderr)
                    with open(out, "rb") as f:
                        self.assertEqual(f.read(len(magic)), magic)


def main():
    global ARGS
    ARGS = tool_test.start(("render", "convert", "inspect", "demo", "copy", "sample", "work"), ("diff",),
                           configure=lambda p: p.add_argument("--emulator", nargs=argparse.REMAINDER, default=[]))
    tool_test.main()


if __name__ == "__main__":
    main()
