"""example.py -- a host in Python: draws a flange through the geoexport
package, writes it, reads it back both through the library and in Python.

    python3 example.py OUT.geo [LIBRARY]

The package is found as any other (installed into the system's Python
path, or PYTHONPATH). Exit status 0 when every step gave what it should.
"""
import math
import sys

import geoexport


def main(argv):
    if len(argv) not in (2, 3):
        print("usage: example.py OUT.geo [LIBRARY]", file=sys.stderr)
        return 2
    out, library = argv[1], (argv[2] if len(argv) == 3 else None)

    with geoexport.Database(library=library) as db:
        print("library", db.version())
        db.set_pen(4, 1)
        db.set_layer(9)
        # The flange's own frame, turned 90 degrees about Z and lifted 5.
        frame = db.model([0, -1, 0, 0, 1, 0, 0, 0, 0, 0, 1, 5, 0, 0, 0, 1])
        db.set_model(frame)
        rim = db.circle((0, 0, 0), 50)
        holes = [db.circle((35 * math.cos(k * math.pi / 3), 35 * math.sin(k * math.pi / 3), 0), 4)
                 for k in range(6)]
        db.arc((0, 0, 0), 20, 0, math.pi, user_flag=7)
        db.text((-20, -60, 0), "FLANGE Ø100", height=6)  # str: Windows-1252
        db.dimension(4, [rim, holes[0]], x=40, y=40, h=3.5, arrows_length=3, arrows_angle=0.3, nb_decimal=1)
        db.family(geoexport.TYPE_CIRCLE, holes)
        try:
            db.family(300, [h.index for h in holes])
        except geoexport.Error as e:
            print("refused as documented:", e)
        db.confirm()
        db.save(out, program="example.py", version="1", date=20240101)
        name = db.attributes(holes[5]).name.decode()

    with geoexport.Database(library=library) as db:
        db.load(out)
        loaded = db.count(geoexport.TYPE_CIRCLE)

    doc = geoexport.read(out)
    ok = loaded == 7 and len(doc.circles) == 7 and doc.texts[0].text == "FLANGE Ø100" and name == "CIR7"
    print("example.py: wrote %s: %d circles, text %r, last hole %s" % (out, loaded, doc.texts[0].text, name))
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv))
