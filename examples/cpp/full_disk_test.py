"""The C++ host's save onto a full disk: a small tmpfs that the test mounts
(and unmounts), filled to the last byte; the host must report code 61 with
what it means and the system's reason, and the disk must hold nothing new.
Mounting needs root (as in CI); without it the test is skipped, saying why.

    full_disk_test.py HOST WORK
"""
import errno
import os
import subprocess
import sys
import unittest

# The header's meaning of each code, as the Python package of this tree
# gives it (tests/abi/contract_test.py holds it to the header).
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "python"))
from geoexport._errors import MEANINGS  # noqa: E402

HOST = WORK = None


class FullDisk(unittest.TestCase):
    def setUp(self):
        self.path = os.path.join(WORK, "full")
        os.makedirs(self.path, exist_ok=True)
        r = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=256k", "tmpfs", self.path],
                           capture_output=True, text=True)
        if r.returncode != 0:
            raise unittest.SkipTest("cannot mount a tmpfs (needs root): " + (r.stderr.strip() or "mount failed"))

    def tearDown(self):
        if subprocess.run(["umount", self.path], capture_output=True).returncode != 0:
            subprocess.run(["umount", "-l", self.path], capture_output=True)
        os.rmdir(self.path)

    def test_the_save_reports_61_with_the_system_reason(self):
        with open(os.path.join(self.path, "filler"), "wb", buffering=0) as f:
            for size in (65536, 4096, 1):
                try:
                    while True:
                        f.write(b"\0" * size)
                except OSError as e:
                    if e.errno != errno.ENOSPC:
                        raise
        target = os.path.join(self.path, "part.geo")
        r = subprocess.run([HOST, "--full-disk", target], capture_output=True, text=True, timeout=60)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(r.stdout, 'Save_Geometry("%s") failed with code 61: %s; the system says: No space left '
                         "on device\n" % (target, MEANINGS["Save_Geometry"][61]))
        self.assertEqual(sorted(os.listdir(self.path)), ["filler"])


if __name__ == "__main__":
    HOST, WORK = sys.argv[1], sys.argv[2]
    unittest.main(argv=[sys.argv[0]], verbosity=2)
