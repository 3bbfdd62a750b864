"""The database and the output stream as Python objects over the exports."""
import collections
import ctypes
import math
import os

from . import _native
from ._errors import Error

Element = collections.namedtuple("Element", ["type", "index"])
Element.__doc__ = "One element of the database: its type number and its index in that type's table."

# The encoding str texts are given in unless a call says otherwise: the one
# the tools read texts in by default.
DEFAULT_ENCODING = "cp1252"

_libraries = {}  # path (or None) -> loaded library, one load per library per process
_open_database = None  # the library holds one database per process


def _library(library):
    if library is not None and not isinstance(library, (str, bytes, os.PathLike)):
        return library  # already loaded by _native.load()
    key = os.fspath(library) if library is not None else None
    if key not in _libraries:
        _libraries[key] = _native.load(key)
    return _libraries[key]


def _path(path):
    """A path as the bytes the library is given: the file system's encoding."""
    data = os.fsencode(path)
    if b"\0" in data:
        raise ValueError("geoexport: a path holds no NUL byte: %r" % (path,))
    return data


def _text(value, encoding, what):
    """A text as the bytes the library stores: bytes as given, str encoded."""
    if value is None:
        return None
    if isinstance(value, (bytes, bytearray)):
        data = bytes(value)
    elif isinstance(value, str):
        encoding = encoding or DEFAULT_ENCODING
        try:
            data = value.encode(encoding)
        except UnicodeEncodeError:
            bad = sorted({c for c in value if not _encodable(c, encoding)})
            raise ValueError("geoexport: %s %r has characters %s cannot encode: %s (give encoding=)"
                             % (what, value, encoding, ", ".join("%r (U+%04X)" % (c, ord(c)) for c in bad))
                             ) from None
    else:
        raise TypeError("geoexport: %s must be str or bytes, not %s" % (what, type(value).__name__))
    if b"\0" in data:
        raise ValueError("geoexport: %s holds a NUL byte, where the library would cut it: %r" % (what, value))
    return data


def _encodable(c, encoding):
    try:
        c.encode(encoding)
        return True
    except UnicodeEncodeError:
        return False


def _floats(values, n, what):
    try:
        out = [float(v) for v in (values.ravel() if hasattr(values, "ravel") else values)]
    except TypeError:
        raise TypeError("geoexport: %s must be %d numbers" % (what, n)) from None
    if len(out) != n:
        raise ValueError("geoexport: %s must be %d numbers, not %d" % (what, n, len(out)))
    return out


def _int(value, low, high, what):
    if isinstance(value, bool):
        value = int(value)
    if not isinstance(value, int):
        try:
            value = value.__index__()
        except AttributeError:
            raise TypeError("geoexport: %s must be an integer, not %s" % (what, type(value).__name__)) from None
    if not low <= value <= high:
        raise ValueError("geoexport: %s must lie in %d to %d, not %d" % (what, low, high, value))
    return value


def _char(value, what):
    """A C char argument that carries a number: -128 to 255 (the byte it is)."""
    value = _int(value, -128, 255, what)
    return value - 256 if value > 127 else value


def _index(value, what):
    return _int(value.index if isinstance(value, Element) else value, -(2 ** 31), 2 ** 31 - 1, what)


def _refs(elements, what):
    """An ElementRef array from Elements or (type, index) pairs."""
    pairs = []
    for e in elements:
        try:
            t, i = e
        except (TypeError, ValueError):
            raise TypeError("geoexport: each of %s is an Element or a (type, index) pair, not %r" % (what, e)) from None
        pairs.append((_int(t, -(2 ** 31), 2 ** 31 - 1, what + " type"), _int(i, -(2 ** 31), 2 ** 31 - 1, what + " index")))
    _int(len(pairs), 0, 65535, "the number of " + what)
    array = (_native.ElementRef * max(1, len(pairs)))(*[_native.ElementRef(t, i) for t, i in pairs])
    return len(pairs), array


def orientation_of(normal):
    """The 9 numbers (row-major; columns X axis, Y axis, normal) of the plane
    with this normal: the identity for (0, 0, 1); else the X axis is Z x n
    made unit, and the Y axis n x X."""
    n = _floats(normal, 3, "normal")
    length = math.sqrt(sum(c * c for c in n))
    if not length > 0 or not math.isfinite(length):
        raise ValueError("geoexport: a normal must be a finite vector other than zero, not %r" % (n,))
    n = [c / length for c in n]
    if math.hypot(n[0], n[1]) < 1e-12:
        x = [1.0, 0.0, 0.0]
    else:
        k = math.hypot(n[0], n[1])
        x = [-n[1] / k, n[0] / k, 0.0]
    y = [n[1] * x[2] - n[2] * x[1], n[2] * x[0] - n[0] * x[2], n[0] * x[1] - n[1] * x[0]]
    return [x[0], y[0], n[0], x[1], y[1], n[1], x[2], y[2], n[2]]


class Database:
    """The library's geometry database: new_zarn_db when it opens (entering
    the with block, or open()), close_zarn_db when it closes. The library
    holds one database per process, so one Database is open at a time.

    Every creator builds the new element's attribute block from the current
    attributes (set_pen, set_layer, set_model) and returns its Element; a
    creator the library refuses raises Error."""

    def __init__(self, flags=0, library=None):
        self.flags = _int(flags, -(2 ** 31), 2 ** 31 - 1, "flags")
        self._library_arg = library
        self._geo = None
        self._output = None

    # ---- lifecycle ----------------------------------------------------------

    def open(self):
        global _open_database
        if self._geo is not None:
            raise RuntimeError("geoexport: this database is open already")
        if _open_database is not None:
            raise RuntimeError("geoexport: another Database is open; the library holds one at a time")
        geo = _library(self._library_arg)
        geo.new_zarn_db(self.flags)
        geo.DB_Init_Default_Attrib()
        self._geo = geo
        _open_database = self
        return self

    def close(self):
        global _open_database
        if self._geo is None:
            return
        try:
            if self._output is not None:
                self._output.close()
        finally:
            self._geo.close_zarn_db()
            self._geo = None
            _open_database = None

    def __enter__(self):
        return self.open()

    def __exit__(self, *exc):
        self.close()
        return False

    @property
    def library(self):
        """The loaded library (its exports as _native declares them)."""
        return self._live()

    def _live(self):
        if self._geo is None:
            raise RuntimeError("geoexport: the database is not open")
        return self._geo

    def version(self):
        """The version text of the loaded library."""
        return self._live().geoexport_version().decode("ascii")

    # ---- current attributes -------------------------------------------------

    def reset_attributes(self):
        """The default block as DB_Init_Default_Attrib leaves it."""
        self._live().DB_Init_Default_Attrib()

    def set_pen(self, colour, pen):
        self._live().DB_Set_Pen(_int(colour, 0, 255, "colour"), _int(pen, 0, 255, "pen"))

    def set_layer(self, layer):
        """Adds layer (0 to 255) to the current layer set."""
        self._live().DB_Set_Layer(_int(layer, 0, 255, "layer"))

    def set_model(self, model):
        """The model (an Element or an index, -1 for none) of the elements created next."""
        self._live().DB_Set_Model(_index(model, "model"))

    def count(self, element_type):
        """Records of the type, temporary ones included (db_mark)."""
        return self._live().db_mark(_int(element_type, -32768, 32767, "type"))

    # ---- creators -----------------------------------------------------------

    def _made(self, export, element_type, index, build=True):
        if index < 0:
            raise Error(export, index)
        if build:
            self._geo.DB_Build_Attrib(element_type, index)
        return Element(element_type, index)

    def point(self, x, y, z=0.0):
        geo = self._live()
        x, y, z = _floats((x, y, z), 3, "a point")
        return self._made("DB_Create_Point_Tmp", _native.TYPE_POINT, geo.DB_Create_Point_Tmp(x, y, z))

    def segment(self, start, end):
        geo = self._live()
        args = _floats(start, 3, "start") + _floats(end, 3, "end")
        return self._made("DB_Create_Segment_Tmp", _native.TYPE_SEGMENT, geo.DB_Create_Segment_Tmp(*args))

    def circle(self, centre, radius, normal=(0.0, 0.0, 1.0)):
        geo = self._live()
        args = _floats(centre, 3, "centre") + [float(radius)] + _floats(normal, 3, "normal")
        return self._made("DB_Create_Circle_3d_Tmp", _native.TYPE_CIRCLE, geo.DB_Create_Circle_3d_Tmp(*args))

    def arc(self, centre, radius, start_angle, end_angle, normal=(0.0, 0.0, 1.0), orientation=None,
            user_flag=0):
        """A circular arc: radius signed (positive counter-clockwise from
        start_angle to end_angle, radians in the plane). Its plane is
        orientation (9 numbers, row-major, columns X axis, Y axis, normal)
        when given, else the one orientation_of(normal) makes."""
        geo = self._live()
        c = _floats(centre, 3, "centre")
        plane = _floats(orientation, 9, "orientation") if orientation is not None else orientation_of(normal)
        index = geo.DB_Create_Arc_3d_Tmp(c[0], c[1], c[2], float(radius), _native.Orientation(*plane),
                                         float(start_angle), float(end_angle), _char(user_flag, "user_flag"))
        return self._made("DB_Create_Arc_3d_Tmp", _native.TYPE_ARC, index)

    def text(self, position, text, height=2.5, x_axis=(1.0, 0.0, 0.0), y_axis=(0.0, 1.0, 0.0), encoding=None):
        """A text: bytes stored as given, a str encoded in encoding
        (Windows-1252, the tools' default, unless given). The file keeps at
        most 255 bytes of it."""
        geo = self._live()
        data = _text(text, encoding, "the text")
        index = geo.DB_Create_Text_Tmp(_native.Vec3(*_floats(position, 3, "position")),
                                       _native.Vec3(*_floats(x_axis, 3, "x_axis")),
                                       _native.Vec3(*_floats(y_axis, 3, "y_axis")), data, float(height))
        return self._made("DB_Create_Text_Tmp", _native.TYPE_TEXT, index)

    def dimension(self, kind, elements, geom=(0.0,) * 8, x=0.0, y=0.0, h=2.5, arrows_length=3.0,
                  arrows_angle=0.3, nb_decimal=2, external=False):
        """A dimension of kind (0 horizontal, 1 vertical, 2 oblique, 3 angular,
        4 radius, 5 annotation, 6 comment) measuring elements; geom is its 8
        numbers, (x, y) its text's position, h the text's height."""
        geo = self._live()
        nb, refs = _refs(elements, "the members")
        index = geo.DB_Create_Dimension_Tmp(_char(kind, "kind"), _char(1 if external else 0, "external"), nb, refs,
                                            *_floats(geom, 8, "geom"), float(x), float(y), float(h),
                                            float(arrows_length), float(arrows_angle),
                                            _char(nb_decimal, "nb_decimal"))
        return self._made("DB_Create_Dimension_Tmp", _native.TYPE_DIMENSION, index)

    def profile(self, kind, elements, z_rough=0.0, z_curr=0.0, z_finish=0.0, x=0.0, y=0.0, z=0.0, b=0.0,
                h=0.0, a=0.0, sx=0.0, sy=0.0, r=0.0, closed=False, mat=False):
        """A profile of elements in the contour's order, with its parametric description."""
        geo = self._live()
        nb, refs = _refs(elements, "the members")
        values = [float(v) for v in (z_rough, z_curr, z_finish, x, y, z, b, h, a, sx, sy, r)]
        index = geo.DB_Create_Profile_Tmp(_char(kind, "kind"), nb, refs, *values,
                                          _char(1 if closed else 0, "closed"), _char(1 if mat else 0, "mat"))
        return self._made("DB_Create_Profile_Tmp", _native.TYPE_PROFILE, index)

    def family(self, member_type, indices):
        """A family of elements of the one type member_type: indices or Elements of that type."""
        geo = self._live()
        member_type = _int(member_type, -32768, 32767, "member_type")
        values = []
        for i in indices:
            if isinstance(i, Element) and i.type != member_type:
                raise ValueError("geoexport: a family of type %d cannot hold %r" % (member_type, i))
            values.append(_index(i, "a member"))
        nb = _int(len(values), 0, 65535, "the number of members")
        array = (ctypes.c_int32 * max(1, nb))(*values)
        index = geo.DB_Create_Family_Tmp(member_type, nb, array)
        return self._made("DB_Create_Family_Tmp", _native.TYPE_FAMILY, index)

    def group(self, elements):
        """A group of elements of any types."""
        geo = self._live()
        nb, refs = _refs(elements, "the members")
        return self._made("DB_Create_Group_Tmp", _native.TYPE_GROUP, geo.DB_Create_Group_Tmp(nb, refs))

    def model(self, matrix, parent=None):
        """A model placed by matrix (a row-major 4 x 4: 16 numbers, or a numpy
        array) in its parent's frame: an Element or an index, -1 the world.
        None places it in the world too: under model 0, the identity model,
        when the database has it (the process's first database does; the
        library makes it only there), else under -1."""
        geo = self._live()
        if parent is None:
            parent = 0 if geo.db_mark(_native.TYPE_MODEL) > 0 else -1
        index = geo.DB_Create_Model_Tmp(_native.Mat4(*_floats(matrix, 16, "matrix")), _index(parent, "parent"))
        return self._made("DB_Create_Model_Tmp", _native.TYPE_MODEL, index)

    def pole(self, xyz):
        """A spline pole (control point); poles have no attribute block."""
        geo = self._live()
        index = geo.db_Create_Pole_C_Tmp(_native.Vec3(*_floats(xyz, 3, "a pole")))
        return self._made("db_Create_Pole_C_Tmp", _native.TYPE_POLE, index, build=False)

    def spline(self, type, poles, count=None, point_index=-1, attributes=None):
        """A uniform cubic B-spline. poles is a list of pole Elements made one
        after another, or a list of points (their poles are made here), or,
        with count, the first pole (an Element or an index) of count
        consecutive ones. The spline's attribute block is a copy of
        attributes (an ElementAttributes) when given, else built from the
        current attributes as every creator's is."""
        geo = self._live()
        if count is not None:
            first, nb = _index(poles, "the first pole"), _int(count, -32768, 32767, "count")
        else:
            poles = list(poles)
            if poles and not isinstance(poles[0], Element):
                poles = [self.pole(p) for p in poles]
            for k, p in enumerate(poles):
                if not isinstance(p, Element) or p.type != _native.TYPE_POLE:
                    raise ValueError("geoexport: the poles must all be pole Elements or all points, not %r" % (p,))
                if k and p.index != poles[0].index + k:
                    raise ValueError("geoexport: a spline's poles follow one another: %r after %r"
                                     % (p, poles[k - 1]))
            first = poles[0].index if poles else 0
            nb = _int(len(poles), -32768, 32767, "the number of poles")
        block = attributes if attributes is not None else _native.ElementAttributes()
        if not isinstance(block, _native.ElementAttributes):
            raise TypeError("geoexport: attributes must be an ElementAttributes")
        index = geo.db_Create_C_Spline_Tmp(_char(type, "type"), nb, first, _index(point_index, "point_index"),
                                           ctypes.byref(block))
        return self._made("db_Create_C_Spline_Tmp", _native.TYPE_SPLINE, index, build=attributes is None)

    # ---- attributes, confirmation ------------------------------------------

    def attributes(self, element, index=None):
        """The element's live attribute block (an ElementAttributes: name,
        colour, pen, layers, model, ...); changing a field changes the
        element. element is an Element, or a type with index."""
        geo = self._live()
        t, i = (element, index) if index is not None else tuple(element)
        pointer = geo.DB_Get_Element_Attribute(_int(t, -32768, 32767, "type"), _index(i, "index"))
        if not pointer:
            raise Error("DB_Get_Element_Attribute", 0)
        return pointer.contents

    def confirm(self):
        """Confirms every temporary element (DB_Confirm_All_Tmp)."""
        self._live().DB_Confirm_All_Tmp()

    # ---- files --------------------------------------------------------------

    def output(self, path):
        """The output stream at path (open_geo) as an Output: a context
        manager that closes it (close_geo); each save() appends a whole file."""
        self._live()
        if self._output is not None:
            raise RuntimeError("geoexport: an output stream is open already; the library holds one at a time")
        return Output(self, path)

    def save(self, path, program="python", version="", date=0, setup=True, encoding=None):
        """Writes the confirmed contents to path in one call: open_geo,
        Save_Geometry, close_geo. Raises Error for the first that fails; the
        stream is closed in every case."""
        with self.output(path) as out:
            out.save(program=program, version=version, date=date, setup=setup, encoding=encoding)

    def load(self, path):
        """Reads the geometry file at path into the database (Load_Geometry),
        which must hold nothing but model 0. A load that fails changes nothing."""
        rc = self._live().Load_Geometry(_path(path))
        if rc != 0:
            raise Error("Load_Geometry", rc)


class Output:
    """The open output stream: open_geo when made, close_geo on close() or
    at the end of its with block."""

    def __init__(self, database, path):
        self._db = database
        self.path = path
        if not database._geo.open_geo(_path(path)):
            raise Error("open_geo", 0)
        database._output = self

    def save(self, program="python", version="", date=0, setup=True, encoding=None):
        """Save_Geometry: the confirmed contents, after what earlier saves
        into this stream wrote. program and version are texts (str encoded as
        text() does), date is written as it is."""
        if self._db._output is not self:
            raise RuntimeError("geoexport: this output stream is closed")
        rc = self._db._geo.Save_Geometry(0, _text(program, encoding, "the program name"),
                                         _text(version, encoding, "the program version"),
                                         _int(date, -(2 ** 31), 2 ** 31 - 1, "date"), 1 if setup else 0)
        if rc != 0:
            raise Error("Save_Geometry", rc)

    def close(self):
        if self._db._output is not self:
            return
        self._db._output = None
        rc = self._db._geo.close_geo()
        if rc != 0:
            raise Error("close_geo", rc)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        try:
            self.close()
        except Error:
            if exc[0] is None:
                raise
        return False
