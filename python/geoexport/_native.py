"""geoexport._native -- the library's exports, declared through ctypes.

Every export of geoexport.h is declared here with its argument and result
types, and the shared structures with their exact layout, so that ctypes
converts and checks each call as a C compiler would. The high-level layer
(geoexport.Database) is built on it; a host may also call the exports
directly:

    from geoexport import _native
    geo = _native.load()              # or load("/path/to/libgeoexport.so.0")
    geo.new_zarn_db(0)
    p = geo.DB_Create_Point_Tmp(10.0, 20.0, 0.0)

At this level texts and paths are bytes. Which library load() finds, first
match wins: the path it is given; $GEOEXPORT_LIBRARY; the library of the
tree the package is installed in (PREFIX/lib/python3/dist-packages/geoexport
finds PREFIX/lib/libgeoexport.so.0, or PREFIX/bin/geoexport.dll on Windows);
the library of the build tree whose python/ holds the copy of the package
(BUILD/src, as geo-convert of that tree runs it); the build tree's library when the package is run from a source tree
(build/default); the system's loader (libgeoexport.so.0, geoexport.dll).
"""
import ctypes
import os
import sys
import sysconfig

__all__ = ["load", "ElementAttributes", "ElementRef", "GeoFile", "Mat4", "Vec3", "Orientation", "SIGNATURES",
           "GeoElement", "GeoElementCount", "GeoExtents", "DATA_MEMBER"]

# ---- Shared types ----------------------------------------------------------

Mat4 = ctypes.c_double * 16
Vec3 = ctypes.c_double * 3
Orientation = ctypes.c_double * 9


class ElementRef(ctypes.Structure):
    """One reference to an element: its type and its index. 8 bytes."""
    _fields_ = [("type", ctypes.c_int32), ("index", ctypes.c_int32)]


class ElementAttributes(ctypes.Structure):
    """The 72-byte attribute block of an element."""
    _fields_ = [
        ("name", ctypes.c_char * 12),      # 0
        ("group_links", ctypes.c_int16),   # 12
        ("gap0", ctypes.c_uint8 * 2),      # 14
        ("attr_flags", ctypes.c_uint32),   # 16
        ("layers", ctypes.c_uint8 * 32),   # 20
        ("user_word", ctypes.c_uint16),    # 52
        ("gap1", ctypes.c_uint8 * 2),      # 54
        ("user_long", ctypes.c_int32),     # 56
        ("colour", ctypes.c_uint8),        # 60
        ("pen", ctypes.c_uint8),           # 61
        ("gap2", ctypes.c_uint8 * 2),      # 62
        ("model", ctypes.c_int32),         # 64
        ("spare", ctypes.c_int32),         # 68
    ]


class GeoFile(ctypes.Structure):
    """The open output stream (opaque)."""
    _fields_ = []


# ---- Element queries (DB_Query_*): the header's structs, field by field --

GEO_FRAME_STORED, GEO_FRAME_WORLD = 0, 1
GEO_ELEMENT_CONFIRMED, GEO_ELEMENT_HAS_ATTRIBUTES, GEO_ELEMENT_UNEVEN = 0x1, 0x2, 0x4

_dv = ctypes.c_double


class GeoElementCount(ctypes.Structure):
    _fields_ = [("count", ctypes.c_uint32), ("confirmed", ctypes.c_uint32)]


class GeoExtents(ctypes.Structure):
    _fields_ = [("min", _dv * 3), ("max", _dv * 3)]


class GeoPoint(ctypes.Structure):
    _fields_ = [("point", _dv * 3)]


class GeoSegment(ctypes.Structure):
    _fields_ = [("start", _dv * 3), ("end", _dv * 3), ("length", _dv)]


class GeoCircle(ctypes.Structure):
    _fields_ = [("centre", _dv * 3), ("radius", _dv), ("normal", _dv * 3)]


class GeoArc(ctypes.Structure):
    _fields_ = [("centre", _dv * 3), ("radius", _dv), ("orientation", _dv * 9), ("start_angle", _dv),
                ("end_angle", _dv), ("start_point", _dv * 3), ("end_point", _dv * 3),
                ("user_flag", ctypes.c_int32), ("is_3d", ctypes.c_int32), ("gap", ctypes.c_int32 * 2)]


class GeoText(ctypes.Structure):
    _fields_ = [("position", _dv * 3), ("x_axis", _dv * 3), ("y_axis", _dv * 3), ("height", _dv),
                ("plane", ctypes.c_int32), ("kind", ctypes.c_int32), ("values", ctypes.c_int32 * 3),
                ("length", ctypes.c_uint32), ("text", ctypes.c_char * 256)]


class GeoDimension(ctypes.Structure):
    _fields_ = [("kind", ctypes.c_int32), ("is_extern", ctypes.c_int32), ("nb_decimal", ctypes.c_int32),
                ("nb_members", ctypes.c_uint32), ("geom", _dv * 8), ("x", _dv), ("y", _dv), ("h", _dv),
                ("arrows_length", _dv), ("arrows_angle", _dv), ("points", _dv * 12),
                ("text_position", _dv * 3), ("plane_x", _dv * 3), ("plane_y", _dv * 3),
                ("extents", GeoExtents)]


class GeoProfile(ctypes.Structure):
    _fields_ = [("kind", ctypes.c_int32), ("closed", ctypes.c_int32), ("mat", ctypes.c_int32),
                ("nb_members", ctypes.c_uint32), ("z_rough", _dv), ("z_curr", _dv), ("z_finish", _dv),
                ("point", _dv * 3), ("normal", _dv * 3), ("shape", _dv * 6), ("extents", GeoExtents),
                ("gap", ctypes.c_int32 * 2)]


class GeoCollection(ctypes.Structure):
    _fields_ = [("member_type", ctypes.c_int32), ("nb_members", ctypes.c_uint32), ("extents", GeoExtents)]


class GeoSpline(ctypes.Structure):
    _fields_ = [("spline_type", ctypes.c_int32), ("nb_pts", ctypes.c_int32), ("first_pole", ctypes.c_int32),
                ("point_index", ctypes.c_int32), ("extents", GeoExtents)]


class GeoModel(ctypes.Structure):
    _fields_ = [("parent", ctypes.c_int32), ("gap", ctypes.c_int32), ("matrix", _dv * 16)]


class GeoElementData(ctypes.Union):
    _fields_ = [("point", GeoPoint), ("segment", GeoSegment), ("circle", GeoCircle), ("arc", GeoArc),
                ("text", GeoText), ("dimension", GeoDimension), ("profile", GeoProfile),
                ("collection", GeoCollection), ("spline", GeoSpline), ("model", GeoModel),
                ("bytes", ctypes.c_uint8 * 360)]


class GeoElement(ctypes.Structure):
    """One element as DB_Query_Element copies it: 464 bytes."""
    _fields_ = [("size", ctypes.c_uint32), ("type", ctypes.c_int32), ("index", ctypes.c_int32),
                ("frame", ctypes.c_int32), ("flags", ctypes.c_uint32), ("model", ctypes.c_int32),
                ("scale", _dv), ("attributes", ElementAttributes), ("data", GeoElementData)]


# The member of GeoElement.data that holds each type.
DATA_MEMBER = {0: "point", 31: "point", 2: "segment", 3: "circle", 4: "arc", 13: "text", 15: "dimension",
               11: "profile", 20: "collection", 21: "collection", 5: "spline", 8: "model"}

# Fields of ElementAttributes.attr_flags: value = (flags & MASK) >> SHIFT.
GEO_ATTR_PHYS_DEP_SHIFT, GEO_ATTR_PHYS_DEP_MASK = 0, 0x00000001
GEO_ATTR_USER_BIT_1_SHIFT, GEO_ATTR_USER_BIT_1_MASK = 1, 0x00000002
GEO_ATTR_USER_BIT_2_SHIFT, GEO_ATTR_USER_BIT_2_MASK = 2, 0x00000004
GEO_ATTR_STATUS_SHIFT, GEO_ATTR_STATUS_MASK = 3, 0x00000018
GEO_ATTR_USER_CODE_3_SHIFT, GEO_ATTR_USER_CODE_3_MASK = 5, 0x000000E0
GEO_ATTR_USER_CODE_2_SHIFT, GEO_ATTR_USER_CODE_2_MASK = 8, 0x00000300
GEO_ATTR_USER_CODE_4_SHIFT, GEO_ATTR_USER_CODE_4_MASK = 10, 0x00003C00
GEO_STATUS_DEAD, GEO_STATUS_NORMAL, GEO_STATUS_HIDDEN = 0, 1, 2

# Element types, by number: GEO_TYPE_* of geoexport.h, whose names they
# take without the GEO_ (tests/abi/contract_test.py holds them to it).
TYPE_POINT, TYPE_LINE, TYPE_SEGMENT, TYPE_CIRCLE, TYPE_ARC, TYPE_SPLINE = 0, 1, 2, 3, 4, 5
TYPE_MODEL, TYPE_PROFILE, TYPE_TEXT, TYPE_POLY, TYPE_DIMENSION = 8, 11, 13, 14, 15
TYPE_FAMILY, TYPE_GROUP, TYPE_ATTRIBUTES, TYPE_POLE = 20, 21, 30, 31

# ---- The exports -----------------------------------------------------------

_i16, _i32, _u16, _u32 = ctypes.c_int16, ctypes.c_int32, ctypes.c_uint16, ctypes.c_uint32
_d = ctypes.c_double
_char = ctypes.c_byte  # a C char argument that carries a number (kind, flag)
_text = ctypes.c_char_p
_pd = ctypes.POINTER(ctypes.c_double)
_prefs = ctypes.POINTER(ElementRef)
_pattr = ctypes.POINTER(ElementAttributes)

# name: (result type, [argument types]), in the header's order (checked
# against its declarations by tests/install/python_declarations.py and
# tests/abi/contract_test.py).
SIGNATURES = {
    "new_zarn_db": (_i32, [_i32]),
    "close_zarn_db": (None, []),
    "DB_Init_Default_Attrib": (None, []),
    "DB_Set_Pen": (None, [_i32, _i32]),
    "DB_Set_Layer": (ctypes.POINTER(ctypes.c_uint8), [_u32]),
    "DB_Set_Model": (_i32, [_i32]),
    "DB_Build_Attrib": (None, [_i16, _i32]),
    "DB_Get_Element_Attribute": (_pattr, [_i16, _i32]),
    "DB_Confirm_All_Tmp": (None, []),
    "db_mark": (_i32, [_i16]),
    "DB_Create_Model_Tmp": (_i32, [_pd, _i32]),
    "Mat4_Set_Ident": (_pd, [_pd]),
    "DB_Create_Point_Tmp": (_i32, [_d, _d, _d]),
    "DB_Create_Segment_Tmp": (_i32, [_d] * 6),
    "DB_Create_Circle_3d_Tmp": (_i32, [_d] * 7),
    "DB_Create_Arc_3d_Tmp": (_i32, [_d, _d, _d, _d, _pd, _d, _d, _char]),
    "DB_Create_Text_Tmp": (_i32, [_pd, _pd, _pd, _text, _d]),
    "DB_Create_Dimension_Tmp": (_i32, [_char, _char, _u16, _prefs] + [_d] * 13 + [_char]),
    "DB_Create_Profile_Tmp": (_i32, [_char, _u16, _prefs] + [_d] * 12 + [_char, _char]),
    "DB_Create_Family_Tmp": (_i32, [_i16, _u16, ctypes.POINTER(_i32)]),
    "DB_Create_Group_Tmp": (_i32, [_u16, _prefs]),
    "db_Create_Pole_C_Tmp": (_i32, [_pd]),
    "db_Create_C_Spline_Tmp": (_i32, [_char, _i16, _i32, _i32, _pattr]),
    "open_geo": (ctypes.POINTER(GeoFile), [_text]),
    "Save_Geometry": (_i32, [_i32, _text, _text, _i32, _i32]),
    "close_geo": (_i32, []),
    "geoexport_version": (_text, []),
    "Load_Geometry": (_i32, [_text]),
    "DB_Query_Count": (_i32, [_i16, ctypes.POINTER(GeoElementCount)]),
    "DB_Query_Element": (_i32, [_i16, _i32, _i32, ctypes.POINTER(GeoElement), _u32]),
    "DB_Query_Members": (_i32, [_i16, _i32, _prefs, _u32, ctypes.POINTER(_u32)]),
    "DB_Query_Poles": (_i32, [_i32, _i32, _pd, _u32, ctypes.POINTER(_u32)]),
}


def _candidates(path):
    if path:
        yield os.fspath(path)
        return
    env = os.environ.get("GEOEXPORT_LIBRARY")
    if env:
        yield env
        return
    windows = sys.platform == "win32"
    names = ["bin/geoexport.dll"] if windows else ["lib/libgeoexport.so.0", "lib64/libgeoexport.so.0"]
    multiarch = sysconfig.get_config_var("MULTIARCH")
    if multiarch and not windows:
        names.append("lib/%s/libgeoexport.so.0" % multiarch)  # Debian's multiarch library folder
    here = os.path.dirname(os.path.abspath(__file__))
    above = os.path.dirname(here)
    # The installed tree: the package sits in PREFIX/lib/python3/dist-packages
    # (or PREFIX/lib*/python3.X/{dist,site}-packages). Only that PREFIX is
    # tried: a library in some other folder above the package is never
    # loaded in its place.
    packages = os.path.basename(above)
    python = os.path.dirname(above)
    libdir = os.path.dirname(python)
    if packages in ("dist-packages", "site-packages") and os.path.basename(python).startswith("python3") \
            and os.path.basename(libdir).lower().startswith("lib"):
        prefix = os.path.dirname(libdir)
        for name in names:
            candidate = os.path.join(prefix, name)
            if os.path.exists(candidate):
                yield candidate
    # A build tree: the package is copied to BUILD/python/geoexport, the
    # library built in BUILD/src.
    build = os.path.dirname(above)
    if os.path.basename(above) == "python" and os.path.exists(os.path.join(build, "CMakeCache.txt")):
        built = os.path.join(build, "src", "geoexport.dll" if windows else "libgeoexport.so.0")
        if os.path.exists(built):
            yield built
    # A source tree: the package is python/geoexport beside include/.
    if os.path.basename(above) == "python" and os.path.exists(os.path.join(build, "include", "geoexport.h")):
        built = os.path.join(build, "build", "default", "src", "geoexport.dll" if windows else "libgeoexport.so.0")
        if os.path.exists(built):
            yield built
    yield "geoexport.dll" if windows else "libgeoexport.so.0"


def load(path=None):
    """Loads the library (see the module's help for where it is looked for)
    and declares every export on it. Raises OSError naming each place tried
    when none loads, and RuntimeError when the library lacks an export."""
    tried = []
    for candidate in _candidates(path):
        try:
            lib = ctypes.CDLL(candidate)
            break
        except OSError as e:
            tried.append("%s (%s)" % (candidate, e))
    else:
        raise OSError("geoexport: cannot load the library: " + "; ".join(tried))
    for name, (restype, argtypes) in SIGNATURES.items():
        try:
            function = getattr(lib, name)
        except AttributeError:
            raise RuntimeError("geoexport: %s has no export %s" % (lib._name, name)) from None
        function.restype = restype
        function.argtypes = argtypes
    return lib


# ---- Helpers for the pointer arguments -------------------------------------

def vec3(x, y, z):
    return Vec3(x, y, z)


def refs(pairs):
    """An ElementRef array from (type, index) pairs, and its length."""
    array = (ElementRef * len(pairs))(*[ElementRef(t, i) for t, i in pairs])
    return len(pairs), array
