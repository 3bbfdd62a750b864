"""The same lines as host_segments.c, written as DXF R12 by ezdxf's
r12writer (its fastest writer): a fresh process that writes COUNT lines,
segment k from (k, 0, 0) to (k + 1, 2, 0), and exits.

    python3 -I r12writer_segments.py OUT.dxf COUNT
"""
import sys

from ezdxf.addons import r12writer


def main(argv):
    if len(argv) != 3 or not argv[2].isdigit():
        print("usage: r12writer_segments.py OUT.dxf COUNT", file=sys.stderr)
        return 2
    count = int(argv[2])
    with r12writer(argv[1]) as dxf:
        for k in range(count):
            x = float(k)
            dxf.add_line((x, 0.0, 0.0), (x + 1.0, 2.0, 0.0))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
