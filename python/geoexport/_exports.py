"""_exports.py -- the few creators the DXF importer needs, over ctypes.

Used by dxf_in only while the package offers no Database of its own: one
database at a time, each creator raising Error with the export and its code
(-1) when the library refuses the element. The library is the one
$GEOEXPORT_LIBRARY names, else the one of the install or build tree this
file sits in, else the system's.
"""
import collections
import ctypes
import os
import sys

Element = collections.namedtuple("Element", "type index")


class Error(Exception):
    def __init__(self, export, code, meaning):
        super().__init__("%s: code %d (%s)" % (export, code, meaning))
        self.export, self.code, self.meaning = export, code, meaning


class ElementRef(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int32), ("index", ctypes.c_int32)]


class ElementAttributes(ctypes.Structure):
    _fields_ = [("name", ctypes.c_char * 12), ("group_links", ctypes.c_int16), ("gap0", ctypes.c_uint8 * 2),
                ("attr_flags", ctypes.c_uint32), ("layers", ctypes.c_uint8 * 32), ("user_word", ctypes.c_uint16),
                ("gap1", ctypes.c_uint8 * 2), ("user_long", ctypes.c_int32), ("colour", ctypes.c_uint8),
                ("pen", ctypes.c_uint8), ("gap2", ctypes.c_uint8 * 2), ("model", ctypes.c_int32),
                ("spare", ctypes.c_int32)]


_d, _pd, _c = ctypes.c_double, ctypes.POINTER(ctypes.c_double), ctypes.c_byte
_refs, _attr = ctypes.POINTER(ElementRef), ctypes.POINTER(ElementAttributes)
_SIGNATURES = {
    "new_zarn_db": (ctypes.c_int32, [ctypes.c_int32]), "close_zarn_db": (None, []),
    "DB_Init_Default_Attrib": (None, []), "DB_Build_Attrib": (None, [ctypes.c_int16, ctypes.c_int32]),
    "DB_Get_Element_Attribute": (_attr, [ctypes.c_int16, ctypes.c_int32]), "DB_Confirm_All_Tmp": (None, []),
    "DB_Create_Model_Tmp": (ctypes.c_int32, [_pd, ctypes.c_int32]),
    "DB_Create_Point_Tmp": (ctypes.c_int32, [_d] * 3), "DB_Create_Segment_Tmp": (ctypes.c_int32, [_d] * 6),
    "DB_Create_Circle_3d_Tmp": (ctypes.c_int32, [_d] * 7),
    "DB_Create_Arc_3d_Tmp": (ctypes.c_int32, [_d, _d, _d, _d, _pd, _d, _d, _c]),
    "DB_Create_Text_Tmp": (ctypes.c_int32, [_pd, _pd, _pd, ctypes.c_char_p, _d]),
    "DB_Create_Dimension_Tmp": (ctypes.c_int32, [_c, _c, ctypes.c_uint16, _refs] + [_d] * 13 + [_c]),
    "DB_Create_Profile_Tmp": (ctypes.c_int32, [_c, ctypes.c_uint16, _refs] + [_d] * 12 + [_c, _c]),
    "DB_Create_Family_Tmp": (ctypes.c_int32, [ctypes.c_int16, ctypes.c_uint16, ctypes.POINTER(ctypes.c_int32)]),
    "DB_Create_Group_Tmp": (ctypes.c_int32, [ctypes.c_uint16, _refs]),
    "db_Create_Pole_C_Tmp": (ctypes.c_int32, [_pd]),
    "db_Create_C_Spline_Tmp": (ctypes.c_int32, [_c, ctypes.c_int16, ctypes.c_int32, ctypes.c_int32, _attr]),
    "open_geo": (ctypes.c_void_p, [ctypes.c_char_p]),
    "Save_Geometry": (ctypes.c_int32, [ctypes.c_int32, ctypes.c_char_p, ctypes.c_char_p, ctypes.c_int32,
                                       ctypes.c_int32]),
    "close_geo": (ctypes.c_int32, []),
}


def _load(path):
    tried = []
    candidates = [path] if path else []
    if not path and os.environ.get("GEOEXPORT_LIBRARY"):
        candidates.append(os.environ["GEOEXPORT_LIBRARY"])
    if not candidates:
        here = os.path.dirname(os.path.abspath(__file__))
        names = ["bin/geoexport.dll"] if sys.platform == "win32" else ["lib/libgeoexport.so.0",
                                                                       "src/libgeoexport.so.0"]
        while True:
            candidates += [os.path.join(here, n) for n in names if os.path.exists(os.path.join(here, n))]
            parent = os.path.dirname(here)
            if parent == here:
                break
            here = parent
        candidates.append("geoexport.dll" if sys.platform == "win32" else "libgeoexport.so.0")
    for c in candidates:
        try:
            lib = ctypes.CDLL(c)
            break
        except OSError as e:
            tried.append("%s (%s)" % (c, e))
    else:
        raise OSError("geoexport: cannot load the library: " + "; ".join(tried))
    for name, (res, args) in _SIGNATURES.items():
        f = getattr(lib, name)
        f.restype, f.argtypes = res, args
    return lib


def _v3(p):
    return (ctypes.c_double * 3)(*p)


def _refs_of(elements):
    return (ElementRef * max(1, len(elements)))(*[ElementRef(e.type, e.index) for e in elements])


class Database:
    def __init__(self, flags=0, library=None):
        self.lib = _load(library)
        self.lib.new_zarn_db(flags)
        self.lib.DB_Init_Default_Attrib()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.lib.close_zarn_db()
        return False

    def _made(self, export, type_, index):
        if index < 0:
            raise Error(export, index, "the element could not be created")
        self.lib.DB_Build_Attrib(type_, index)
        return Element(type_, index)

    def point(self, x, y, z):
        return self._made("DB_Create_Point_Tmp", 0, self.lib.DB_Create_Point_Tmp(x, y, z))

    def segment(self, a, b):
        return self._made("DB_Create_Segment_Tmp", 2, self.lib.DB_Create_Segment_Tmp(*a, *b))

    def circle(self, centre, radius, normal=(0.0, 0.0, 1.0)):
        return self._made("DB_Create_Circle_3d_Tmp", 3, self.lib.DB_Create_Circle_3d_Tmp(*centre, radius, *normal))

    def arc(self, centre, radius, orientation, a1, a2, user_flag=0):
        o = (ctypes.c_double * 9)(*orientation)
        return self._made("DB_Create_Arc_3d_Tmp", 4, self.lib.DB_Create_Arc_3d_Tmp(*centre, radius, o, a1, a2,
                                                                                     user_flag))

    def text(self, position, text, height=1.0, x_axis=(1.0, 0.0, 0.0), y_axis=(0.0, 1.0, 0.0)):
        return self._made("DB_Create_Text_Tmp", 13, self.lib.DB_Create_Text_Tmp(
            _v3(position), _v3(x_axis), _v3(y_axis), text, height))

    def dimension(self, kind, elements, geom, x, y, h, arrows_length, arrows_angle, nb_decimal, external=False):
        return self._made("DB_Create_Dimension_Tmp", 15, self.lib.DB_Create_Dimension_Tmp(
            kind, int(external), len(elements), _refs_of(elements), *geom, x, y, h, arrows_length, arrows_angle,
            nb_decimal))

    def profile(self, kind, elements, closed=False):
        return self._made("DB_Create_Profile_Tmp", 11, self.lib.DB_Create_Profile_Tmp(
            kind, len(elements), _refs_of(elements), *([0.0] * 12), int(closed), 0))

    def family(self, member_type, indices):
        arr = (ctypes.c_int32 * max(1, len(indices)))(*indices)
        return self._made("DB_Create_Family_Tmp", 20, self.lib.DB_Create_Family_Tmp(member_type, len(indices), arr))

    def group(self, elements):
        return self._made("DB_Create_Group_Tmp", 21, self.lib.DB_Create_Group_Tmp(len(elements),
                                                                                   _refs_of(elements)))

    def model(self, matrix, parent=0):
        m = (ctypes.c_double * 16)(*matrix)
        return self._made("DB_Create_Model_Tmp", 8, self.lib.DB_Create_Model_Tmp(m, parent))

    def pole(self, xyz):
        index = self.lib.db_Create_Pole_C_Tmp(_v3(xyz))
        if index < 0:
            raise Error("db_Create_Pole_C_Tmp", index, "the pole could not be created")
        return Element(31, index)

    def spline(self, type_, nb_pts, first_pole, point_index=-1):
        block = ElementAttributes()  # the default block: status normal, user_code_4 2, no model
        block.attr_flags = 1 << 3 | 2 << 10
        block.model = -1
        index = self.lib.db_Create_C_Spline_Tmp(type_, nb_pts, first_pole, point_index, ctypes.byref(block))
        return self._made("db_Create_C_Spline_Tmp", 5, index)

    def attributes(self, element):
        p = self.lib.DB_Get_Element_Attribute(element.type, element.index)
        if not p:
            raise Error("DB_Get_Element_Attribute", 0, "no attribute block")
        return p.contents

    def confirm(self):
        self.lib.DB_Confirm_All_Tmp()

    def save(self, path, program="", version="", date=0, setup=True):
        if not self.lib.open_geo(os.fsencode(path)):
            raise Error("open_geo", 0, "cannot write %s" % path)
        rc = self.lib.Save_Geometry(0, program.encode(), version.encode(), date, int(setup))
        self.lib.close_geo()
        if rc != 0:
            raise Error("Save_Geometry", rc, "the file could not be written")
