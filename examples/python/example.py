"""example.py -- a host in Python: draws a flange through the ctypes
declarations of geoexport.py, writes it, reads it back and checks what the
library reports on the way.

    python3 example.py OUT.geo [LIBRARY]

Exit status 0 when every call gave what it should, 1 otherwise.
"""
import ctypes
import math
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import geoexport  # noqa: E402


def main(argv):
    if len(argv) not in (2, 3):
        print("usage: example.py OUT.geo [LIBRARY]", file=sys.stderr)
        return 2
    out = os.fsencode(argv[1])
    geo = geoexport.load(argv[2] if len(argv) == 3 else None)
    failures = []

    def expect(ok, what):
        if not ok:
            failures.append(what)

    print("library", geo.geoexport_version().decode())
    geo.new_zarn_db(0)
    geo.DB_Init_Default_Attrib()
    geo.DB_Set_Pen(4, 1)
    layers = geo.DB_Set_Layer(9)
    expect(layers[1] == 0x40, "layer 9 is bit 6 of byte 1 of the default layer set")

    # The flange's own frame, turned 90 degrees about Z and lifted 5.
    frame = geoexport.Mat4()
    expect(ctypes.addressof(geo.Mat4_Set_Ident(frame).contents) == ctypes.addressof(frame),
           "Mat4_Set_Ident returns its argument")
    frame[0], frame[1], frame[4], frame[5], frame[11] = 0.0, -1.0, 1.0, 0.0, 5.0
    model = geo.DB_Create_Model_Tmp(frame, -1)
    expect(model == 1, "the model after model 0 is 1")
    geo.DB_Build_Attrib(geoexport.TYPE_MODEL, model)
    geo.DB_Set_Model(model)

    rim = geo.DB_Create_Circle_3d_Tmp(0.0, 0.0, 0.0, 50.0, 0.0, 0.0, 1.0)
    geo.DB_Build_Attrib(geoexport.TYPE_CIRCLE, rim)
    holes = []
    for k in range(6):
        a = k * math.pi / 3
        holes.append(geo.DB_Create_Circle_3d_Tmp(35 * math.cos(a), 35 * math.sin(a), 0.0, 4.0, 0.0, 0.0, 1.0))
        geo.DB_Build_Attrib(geoexport.TYPE_CIRCLE, holes[-1])
    expect(holes == [1, 2, 3, 4, 5, 6], "the holes are circles 1 to 6")
    plane = geoexport.Orientation(1, 0, 0, 0, 1, 0, 0, 0, 1)
    arc = geo.DB_Create_Arc_3d_Tmp(0.0, 0.0, 0.0, 20.0, plane, 0.0, math.pi, 7)
    geo.DB_Build_Attrib(geoexport.TYPE_ARC, arc)
    label = geo.DB_Create_Text_Tmp(geoexport.vec3(-20, -60, 0), geoexport.vec3(1, 0, 0),
                                   geoexport.vec3(0, 1, 0), b"FLANGE D100", 6.0)
    geo.DB_Build_Attrib(geoexport.TYPE_TEXT, label)
    nb, members = geoexport.refs([(geoexport.TYPE_CIRCLE, rim), (geoexport.TYPE_CIRCLE, holes[0])])
    dim = geo.DB_Create_Dimension_Tmp(4, 0, nb, members, *([0.0] * 8), 40.0, 40.0, 3.5, 3.0, 0.3, 1)
    geo.DB_Build_Attrib(geoexport.TYPE_DIMENSION, dim)
    indices = (ctypes.c_int32 * 6)(*holes)
    family = geo.DB_Create_Family_Tmp(geoexport.TYPE_CIRCLE, 6, indices)
    geo.DB_Build_Attrib(geoexport.TYPE_FAMILY, family)
    # Calls the library refuses, as documented.
    expect(geo.DB_Create_Family_Tmp(300, 1, indices) == -1, "a family of type 300 is refused")
    expect(geo.DB_Create_Text_Tmp(None, None, None, b"x", 1.0) == -1, "a text without vectors is refused")
    expect(not geo.DB_Get_Element_Attribute(geoexport.TYPE_CIRCLE, 99), "circle 99 has no block")
    geo.DB_Confirm_All_Tmp()

    attrs = geo.DB_Get_Element_Attribute(geoexport.TYPE_CIRCLE, holes[5]).contents
    expect(attrs.name == b"CIR7" and attrs.colour == 4 and attrs.model == model, "the last hole's block")
    status = (attrs.attr_flags & geoexport.GEO_ATTR_STATUS_MASK) >> geoexport.GEO_ATTR_STATUS_SHIFT
    expect(status == geoexport.GEO_STATUS_NORMAL, "the holes are normal")
    # The dimension marked its members as measured.
    rim_attrs = geo.DB_Get_Element_Attribute(geoexport.TYPE_CIRCLE, rim).contents
    expect(rim_attrs.attr_flags & geoexport.GEO_ATTR_PHYS_DEP_MASK, "the rim is measured")

    expect(bool(geo.open_geo(out)), "the output file opens")
    expect(geo.Save_Geometry(0, b"example.py", b"1", 20240101, 1) == 0, "the save succeeds")
    expect(geo.close_geo() == 0, "the file closes")
    expect(geo.close_geo() == -1, "a second close_geo finds no stream")
    geo.close_zarn_db()

    geo.new_zarn_db(0)
    expect(geo.Load_Geometry(os.fsencode(argv[1]) + b".missing") == 63, "a missing file gives 63")
    expect(geo.Load_Geometry(out) == 0, "the file loads")
    expect(geo.db_mark(geoexport.TYPE_CIRCLE) == 7 and geo.db_mark(geoexport.TYPE_FAMILY) == 1,
           "the counts come back")
    text = geo.DB_Get_Element_Attribute(geoexport.TYPE_TEXT, 0).contents
    expect(text.name == b"TEXT1", "the text keeps its name")
    geo.close_zarn_db()

    for what in failures:
        print("example.py:", what, file=sys.stderr)
    if failures:
        return 1
    print("example.py: wrote %s and read it back" % argv[1])
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
