"""The database and the output stream as Python objects over the exports.

The library is single-threaded and its state process-wide (one database,
one default attribute block, one output stream), so every call into it,
for every Database, holds one lock (LOCK); a creator and the
DB_Build_Attrib that names its element are one hold, so no other thread's
creation comes between them. Threads may share a Database: their calls
run one at a time.

What a Database hands out (Elements, attribute blocks, Outputs) keeps the
opening that made it and serves only while that opening lasts: once the
Database closes, the library has freed or emptied what they point at, and
their use raises ClosedError.
"""
import collections
import ctypes
import math
import os
import threading

from . import _native
from ._errors import ClosedError, Error

# Held around every call into the library, by every Database; reentrant,
# so that a method may call another. A host calling the exports itself
# (Database.library) holds it too.
LOCK = threading.RLock()

# The file's text fields (program name and version, a text's string) are a
# length byte and the bytes: at most 255. An element's name lives in the
# 12 bytes of its attribute block with the NUL that ends it: at most 11.
TEXT_BYTES = 255
NAME_BYTES = _native.ElementAttributes.name.size - 1


class _Opening:
    """One opening of a Database, from open() to close(): live until then."""
    __slots__ = ("live",)

    def __init__(self):
        self.live = True

    def __copy__(self):
        return self  # a copy of an Element serves the opening that made it

    def __deepcopy__(self, memo):
        return self


_ElementFields = collections.namedtuple("Element", ["type", "index"])


class Element(_ElementFields):
    """One element of the database: its type number and its index in that
    type's table; equal to the (type, index) pair. One that a Database made
    serves that Database while it stays open: given to it after it closed
    (or to the Database opened next), it raises ClosedError. One made by
    the caller, Element(type, index), is taken as its numbers."""
    # No __slots__: a tuple's subclass keeps its opening in its __dict__.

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
    """A text as the bytes the library stores: bytes as given, str encoded;
    at most the 255 bytes of the file's text field."""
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
    if len(data) > TEXT_BYTES:
        encoded = " (in %s)" % (encoding or DEFAULT_ENCODING) if isinstance(value, str) else ""
        raise ValueError("geoexport: %s is %d bytes%s, more than the %d bytes its text field in the file holds"
                         % (what, len(data), encoded, TEXT_BYTES))
    return data


def _name(value):
    """An element's name as its attribute block holds it: bytes, at most 11,
    no NUL (the one after them ends it)."""
    if not isinstance(value, (bytes, bytearray)):
        raise TypeError("geoexport: the name is bytes, not %s" % type(value).__name__)
    data = bytes(value)
    if b"\0" in data:
        raise ValueError("geoexport: the name %r holds a NUL byte, which would end it there" % data)
    if len(data) > NAME_BYTES:
        raise ValueError("geoexport: the name %r is %d bytes, more than the %d bytes an element's name holds"
                         % (data, len(data), NAME_BYTES))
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


def _index(value, what, opening):
    if isinstance(value, Element):
        _own(value, opening, what)
        value = value.index
    return _int(value, -(2 ** 31), 2 ** 31 - 1, what)


def _own(element, opening, what):
    """element, an Element, made by this opening of the Database, or none."""
    made_by = element.__dict__.get("_opening")
    if made_by is not None and made_by is not opening:
        raise ClosedError("geoexport: %s %r was made by a Database that has closed since; it names nothing now"
                          % (what, element))


def _refs(elements, what, opening):
    """An ElementRef array from Elements or (type, index) pairs."""
    pairs = []
    for e in elements:
        if isinstance(e, Element):
            _own(e, opening, "a member")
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
    creator the library refuses raises Error.

    Threads may share a Database: each call holds LOCK (Database.lock), one
    lock for every Database, so the calls run one after another. What the
    Database hands out (Elements, attribute blocks, Outputs) serves it
    until it closes; used later, through it or another, it raises
    ClosedError."""

    lock = LOCK

    def __init__(self, flags=0, library=None):
        self.flags = _int(flags, -(2 ** 31), 2 ** 31 - 1, "flags")
        self._library_arg = library
        self._geo = None
        self._output = None
        self._opening = None

    # ---- lifecycle ----------------------------------------------------------

    def open(self):
        global _open_database
        with LOCK:
            if self._geo is not None:
                raise RuntimeError("geoexport: this database is open already")
            if _open_database is not None:
                raise RuntimeError("geoexport: another Database is open; the library holds one at a time")
            geo = _library(self._library_arg)
            geo.new_zarn_db(self.flags)
            geo.DB_Init_Default_Attrib()
            self._geo = geo
            self._opening = _Opening()
            _open_database = self
        return self

    def close(self):
        global _open_database
        with LOCK:
            if self._geo is None:
                return
            try:
                if self._output is not None:
                    self._output.close()
            finally:
                self._opening.live = False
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
        """The loaded library (its exports as _native declares them). A call
        through it holds Database.lock, as the package's own calls do."""
        with LOCK:
            return self._live()

    def _live(self):
        if self._geo is None:
            raise RuntimeError("geoexport: the database is not open")
        return self._geo

    def _index(self, value, what):
        return _index(value, what, self._opening)

    def _refs(self, elements, what):
        return _refs(elements, what, self._opening)

    def version(self):
        """The version text of the loaded library."""
        with LOCK:
            return self._live().geoexport_version().decode("ascii")

    # ---- current attributes -------------------------------------------------

    def reset_attributes(self):
        """The default block as DB_Init_Default_Attrib leaves it."""
        with LOCK:
            self._live().DB_Init_Default_Attrib()

    def set_pen(self, colour, pen):
        colour, pen = _int(colour, 0, 255, "colour"), _int(pen, 0, 255, "pen")
        with LOCK:
            self._live().DB_Set_Pen(colour, pen)

    def set_layer(self, layer):
        """Adds layer (0 to 255) to the current layer set."""
        layer = _int(layer, 0, 255, "layer")
        with LOCK:
            self._live().DB_Set_Layer(layer)

    def set_model(self, model):
        """The model (an Element or an index, -1 for none) of the elements created next."""
        with LOCK:
            geo = self._live()
            geo.DB_Set_Model(self._index(model, "the model"))

    def count(self, element_type):
        """Records of the type, temporary ones included (db_mark)."""
        element_type = _int(element_type, -32768, 32767, "type")
        with LOCK:
            return self._live().db_mark(element_type)

    # ---- creators -----------------------------------------------------------

    def _made(self, export, element_type, index, build=True):
        """The Element of what a creator returned, its block built. Called
        with LOCK held since the creator's call: no other creation comes
        between, so DB_Build_Attrib names this element."""
        if index < 0:
            raise Error(export, index)
        if build:
            self._geo.DB_Build_Attrib(element_type, index)
        element = Element(element_type, index)
        element._opening = self._opening
        return element

    def point(self, x, y, z=0.0):
        x, y, z = _floats((x, y, z), 3, "a point")
        with LOCK:
            index = self._live().DB_Create_Point_Tmp(x, y, z)
            return self._made("DB_Create_Point_Tmp", _native.TYPE_POINT, index)

    def segment(self, start, end):
        args = _floats(start, 3, "start") + _floats(end, 3, "end")
        with LOCK:
            index = self._live().DB_Create_Segment_Tmp(*args)
            return self._made("DB_Create_Segment_Tmp", _native.TYPE_SEGMENT, index)

    def circle(self, centre, radius, normal=(0.0, 0.0, 1.0)):
        args = _floats(centre, 3, "centre") + [float(radius)] + _floats(normal, 3, "normal")
        with LOCK:
            index = self._live().DB_Create_Circle_3d_Tmp(*args)
            return self._made("DB_Create_Circle_3d_Tmp", _native.TYPE_CIRCLE, index)

    def arc(self, centre, radius, start_angle, end_angle, normal=(0.0, 0.0, 1.0), orientation=None,
            user_flag=0):
        """A circular arc: radius signed (positive counter-clockwise from
        start_angle to end_angle, radians in the plane). Its plane is
        orientation (9 numbers, row-major, columns X axis, Y axis, normal)
        when given, else the one orientation_of(normal) makes."""
        c = _floats(centre, 3, "centre")
        plane = _floats(orientation, 9, "orientation") if orientation is not None else orientation_of(normal)
        args = (c[0], c[1], c[2], float(radius), _native.Orientation(*plane), float(start_angle), float(end_angle),
                _char(user_flag, "user_flag"))
        with LOCK:
            index = self._live().DB_Create_Arc_3d_Tmp(*args)
            return self._made("DB_Create_Arc_3d_Tmp", _native.TYPE_ARC, index)

    def text(self, position, text, height=2.5, x_axis=(1.0, 0.0, 0.0), y_axis=(0.0, 1.0, 0.0), encoding=None):
        """A text: bytes stored as given, a str encoded in encoding
        (Windows-1252, the tools' default, unless given). The file's text
        field holds 255 bytes: a longer text raises ValueError."""
        data = _text(text, encoding, "the text")
        args = (_native.Vec3(*_floats(position, 3, "position")), _native.Vec3(*_floats(x_axis, 3, "x_axis")),
                _native.Vec3(*_floats(y_axis, 3, "y_axis")), data, float(height))
        with LOCK:
            index = self._live().DB_Create_Text_Tmp(*args)
            return self._made("DB_Create_Text_Tmp", _native.TYPE_TEXT, index)

    def dimension(self, kind, elements, geom=(0.0,) * 8, x=0.0, y=0.0, h=2.5, arrows_length=3.0,
                  arrows_angle=0.3, nb_decimal=2, external=False):
        """A dimension of kind (0 horizontal, 1 vertical, 2 oblique, 3 angular,
        4 radius, 5 annotation, 6 comment) measuring elements; geom is its 8
        numbers, (x, y) its text's position, h the text's height."""
        with LOCK:
            geo = self._live()
            nb, refs = self._refs(elements, "the members")
            index = geo.DB_Create_Dimension_Tmp(_char(kind, "kind"), _char(1 if external else 0, "external"), nb,
                                                refs, *_floats(geom, 8, "geom"), float(x), float(y), float(h),
                                                float(arrows_length), float(arrows_angle),
                                                _char(nb_decimal, "nb_decimal"))
            return self._made("DB_Create_Dimension_Tmp", _native.TYPE_DIMENSION, index)

    def profile(self, kind, elements, z_rough=0.0, z_curr=0.0, z_finish=0.0, x=0.0, y=0.0, z=0.0, b=0.0,
                h=0.0, a=0.0, sx=0.0, sy=0.0, r=0.0, closed=False, mat=False):
        """A profile of elements in the contour's order, with its parametric description."""
        values = [float(v) for v in (z_rough, z_curr, z_finish, x, y, z, b, h, a, sx, sy, r)]
        with LOCK:
            geo = self._live()
            nb, refs = self._refs(elements, "the members")
            index = geo.DB_Create_Profile_Tmp(_char(kind, "kind"), nb, refs, *values,
                                              _char(1 if closed else 0, "closed"), _char(1 if mat else 0, "mat"))
            return self._made("DB_Create_Profile_Tmp", _native.TYPE_PROFILE, index)

    def family(self, member_type, indices):
        """A family of elements of the one type member_type: indices or Elements of that type."""
        member_type = _int(member_type, -32768, 32767, "member_type")
        with LOCK:
            geo = self._live()
            values = []
            for i in indices:
                if isinstance(i, Element) and i.type != member_type:
                    raise ValueError("geoexport: a family of type %d cannot hold %r" % (member_type, i))
                values.append(self._index(i, "a member"))
            nb = _int(len(values), 0, 65535, "the number of members")
            array = (ctypes.c_int32 * max(1, nb))(*values)
            index = geo.DB_Create_Family_Tmp(member_type, nb, array)
            return self._made("DB_Create_Family_Tmp", _native.TYPE_FAMILY, index)

    def group(self, elements):
        """A group of elements of any types."""
        with LOCK:
            geo = self._live()
            nb, refs = self._refs(elements, "the members")
            return self._made("DB_Create_Group_Tmp", _native.TYPE_GROUP, geo.DB_Create_Group_Tmp(nb, refs))

    def model(self, matrix, parent=None):
        """A model placed by matrix (a row-major 4 x 4: 16 numbers, or a numpy
        array) in its parent's frame: an Element or an index, -1 the world.
        None places it in the world too: under model 0, the identity model,
        when the database has it (the process's first database does; the
        library makes it only there), else under -1."""
        matrix = _native.Mat4(*_floats(matrix, 16, "matrix"))
        with LOCK:
            geo = self._live()
            if parent is None:
                parent = 0 if geo.db_mark(_native.TYPE_MODEL) > 0 else -1
            index = geo.DB_Create_Model_Tmp(matrix, self._index(parent, "the parent"))
            return self._made("DB_Create_Model_Tmp", _native.TYPE_MODEL, index)

    def pole(self, xyz):
        """A spline pole (control point); poles have no attribute block."""
        xyz = _native.Vec3(*_floats(xyz, 3, "a pole"))
        with LOCK:
            index = self._live().db_Create_Pole_C_Tmp(xyz)
            return self._made("db_Create_Pole_C_Tmp", _native.TYPE_POLE, index, build=False)

    def spline(self, type, poles, count=None, point_index=-1, attributes=None):
        """A uniform cubic B-spline. poles is a list of pole Elements made one
        after another, or a list of points (their poles are made here), or,
        with count, the first pole (an Element or an index) of count
        consecutive ones. The spline's attribute block is a copy of
        attributes (an ElementAttributes, or the block attributes() gives)
        when given, else built from the current attributes as every
        creator's is."""
        with LOCK:
            geo = self._live()
            if count is not None:
                first, nb = self._index(poles, "the first pole"), _int(count, -32768, 32767, "count")
            else:
                poles = list(poles)
                if poles and not isinstance(poles[0], Element):
                    poles = [self.pole(p) for p in poles]
                for k, p in enumerate(poles):
                    if not isinstance(p, Element) or p.type != _native.TYPE_POLE:
                        raise ValueError("geoexport: the poles must all be pole Elements or all points, not %r"
                                         % (p,))
                    _own(p, self._opening, "a pole")
                    if k and p.index != poles[0].index + k:
                        raise ValueError("geoexport: a spline's poles follow one another: %r after %r"
                                         % (p, poles[k - 1]))
                first = poles[0].index if poles else 0
                nb = _int(len(poles), -32768, 32767, "the number of poles")
            if isinstance(attributes, Attributes):
                block = attributes.copy()
            elif attributes is None:
                block = _native.ElementAttributes()
            elif isinstance(attributes, _native.ElementAttributes):
                block = attributes
                if b"\0" not in bytes(block)[:NAME_BYTES + 1]:
                    raise ValueError("geoexport: the name of the attributes given fills its %d bytes with no NUL "
                                     "to end it: an element's name holds at most %d bytes"
                                     % (NAME_BYTES + 1, NAME_BYTES))
            else:
                raise TypeError("geoexport: attributes must be an ElementAttributes")
            index = geo.db_Create_C_Spline_Tmp(_char(type, "type"), nb, first,
                                               self._index(point_index, "point_index"), ctypes.byref(block))
            return self._made("db_Create_C_Spline_Tmp", _native.TYPE_SPLINE, index, build=attributes is None)

    # ---- reading elements back ---------------------------------------------

    def counts(self, element_type):
        """(count, confirmed) of the type: its records, temporary ones
        included, and how many of them are confirmed (DB_Query_Count)."""
        element_type = _int(element_type, -32768, 32767, "type")
        out = _native.GeoElementCount()
        with LOCK:
            rc = self._live().DB_Query_Count(element_type, ctypes.byref(out))
        if rc != 0:
            raise Error("DB_Query_Count", rc)
        return out.count, out.confirmed

    def element(self, element, index=None, world=True):
        """A copy of the element (an ElementCopy), in world coordinates, or
        as stored in its model's frame when world is False. element is an
        Element, or a type with index. A dead element is copied like any
        other (its .dead is True)."""
        if isinstance(element, Element):
            _own(element, self._opening, "the element")
        t, i = (element, index) if index is not None else tuple(element)
        t, i = _int(t, -32768, 32767, "type"), self._index(i, "index")
        frame = _native.GEO_FRAME_WORLD if world else _native.GEO_FRAME_STORED
        out = _native.GeoElement()
        with LOCK:
            geo = self._live()
            rc = geo.DB_Query_Element(t, i, frame, ctypes.byref(out), ctypes.sizeof(out))
            if rc not in (0, 3):
                raise Error("DB_Query_Element", rc)
            members = self._members(geo, t, i)
            poles = self._poles(geo, i, frame) if t == _native.TYPE_SPLINE else None
        named = Element(t, i)
        named._opening = self._opening
        return ElementCopy(out, named, members, poles)

    def elements(self, element_type, world=True):
        """Every element of the type, in index order, as ElementCopy objects
        (temporary and dead ones too: see .confirmed and .dead)."""
        count, _ = self.counts(element_type)
        for index in range(count):
            yield self.element(element_type, index, world=world)

    def _members(self, geo, t, i):
        n = ctypes.c_uint32(0)
        rc = geo.DB_Query_Members(t, i, None, 0, ctypes.byref(n))
        if rc == 0:
            return []
        refs = (_native.ElementRef * n.value)()
        if rc == 9:
            rc = geo.DB_Query_Members(t, i, refs, n.value, ctypes.byref(n))
        if rc != 0:
            raise Error("DB_Query_Members", rc)
        out = []
        for r in refs:
            e = Element(r.type, r.index)
            e._opening = self._opening
            out.append(e)
        return out

    def _poles(self, geo, i, frame):
        n = ctypes.c_uint32(0)
        rc = geo.DB_Query_Poles(i, frame, None, 0, ctypes.byref(n))
        xyz = (ctypes.c_double * (3 * n.value))()
        if rc == 9:
            rc = geo.DB_Query_Poles(i, frame, xyz, n.value, ctypes.byref(n))
        if rc != 0:
            raise Error("DB_Query_Poles", rc)
        return [tuple(xyz[3 * k:3 * k + 3]) for k in range(n.value)]

    # ---- attributes, confirmation ------------------------------------------

    def attributes(self, element, index=None):
        """The element's live attribute block (an Attributes: name, colour,
        pen, layers, model, ... as ElementAttributes has them); changing a
        field changes the element. element is an Element, or a type with
        index. The block serves while this Database stays open."""
        with LOCK:
            geo = self._live()
            if isinstance(element, Element):
                _own(element, self._opening, "the element")
            t, i = (element, index) if index is not None else tuple(element)
            t, i = _int(t, -32768, 32767, "type"), self._index(i, "index")
            pointer = geo.DB_Get_Element_Attribute(t, i)
            if not pointer:
                raise Error("DB_Get_Element_Attribute", 0)
            named = Element(t, i)
            named._opening = self._opening
            return Attributes(pointer.contents, self._opening, named)

    def confirm(self):
        """Confirms every temporary element (DB_Confirm_All_Tmp)."""
        with LOCK:
            self._live().DB_Confirm_All_Tmp()

    # ---- files --------------------------------------------------------------

    def output(self, path):
        """The output stream at path (open_geo) as an Output: a context
        manager that closes it (close_geo); each save() appends a whole file."""
        with LOCK:
            self._live()
            if self._output is not None:
                raise RuntimeError("geoexport: an output stream is open already; the library holds one at a time")
            return Output(self, path)

    def save(self, path, program="python", version="", date=0, setup=True, encoding=None):
        """Writes the confirmed contents to path in one call: open_geo,
        Save_Geometry, close_geo. Raises Error for the first that fails; the
        stream is closed in every case. program and version hold 255 bytes
        each: a longer one raises ValueError, and no file is opened."""
        fields = _program_fields(program, version, date, encoding)
        with LOCK:
            with self.output(path) as out:
                out._save(*fields, setup)

    def load(self, path):
        """Reads the geometry file at path into the database (Load_Geometry),
        which must hold nothing but model 0. A load that fails changes nothing."""
        data = _path(path)
        with LOCK:
            rc = self._live().Load_Geometry(data)
        if rc != 0:
            raise Error("Load_Geometry", rc)


def _program_fields(program, version, date, encoding):
    return (_text(program, encoding, "the program name"), _text(version, encoding, "the program version"),
            _int(date, -(2 ** 31), 2 ** 31 - 1, "date"))


def _scalar_field(name):
    def get(self):
        with LOCK:
            return getattr(self._live("the " + name), name)

    def set(self, value):
        with LOCK:
            setattr(self._live("the " + name), name, value)

    return property(get, set, doc="The block's %s (ElementAttributes.%s)." % (name, name))


def _array_field(name, length):
    def get(self):
        return _FieldArray(self, name, length)

    def set(self, values):
        values = list(values)
        if len(values) != length:
            raise ValueError("geoexport: %s holds %d bytes, not %d" % (name, length, len(values)))
        with LOCK:
            getattr(self._live("the " + name), name)[:] = values

    return property(get, set, doc="The block's %s: %d bytes, read and written in place." % (name, length))


class Attributes:
    """The live attribute block of one element of an open Database (what
    DB_Get_Element_Attribute points at), with the fields of
    ElementAttributes: changing one changes the element. name is bytes, at
    most 11; layers and the gaps are arrays read and written in place.
    copy() gives an ElementAttributes of the caller's own. Once the
    Database closes, the block is freed or another element's: every use
    raises ClosedError."""
    __slots__ = ("_block", "_opening", "element")

    def __init__(self, block, opening, element):
        self._block = block
        self._opening = opening
        self.element = element

    def _live(self, what):
        if not self._opening.live:
            raise ClosedError("geoexport: %s of the attribute block of %r was used after its Database closed"
                              % (what, self.element))
        return self._block

    @property
    def name(self):
        """The element's name (bytes): at most 11, the NUL after them ends it."""
        with LOCK:
            return self._live("the name").name

    @name.setter
    def name(self, value):
        data = _name(value)
        with LOCK:
            self._live("the name").name = data.ljust(NAME_BYTES + 1, b"\0")

    def copy(self):
        """The block's bytes now, as an ElementAttributes of the caller's own."""
        with LOCK:
            return _native.ElementAttributes.from_buffer_copy(self._live("a copy"))

    def __repr__(self):
        with LOCK:
            if not self._opening.live:
                return "<attribute block of %r, its Database closed>" % (self.element,)
            b = self._block
            return "<attribute block of %r: name %r, colour %d, pen %d, model %d>" % (
                self.element, b.name, b.colour, b.pen, b.model)


for _field, _ctype in _native.ElementAttributes._fields_:
    if _field != "name":
        setattr(Attributes, _field, _array_field(_field, _ctype._length_) if issubclass(_ctype, ctypes.Array)
                else _scalar_field(_field))
del _field, _ctype


class _FieldArray:
    """An array field of a live attribute block (layers, a gap), read and
    written in place while the block's Database is open."""
    __slots__ = ("_owner", "_name", "_length")

    def __init__(self, owner, name, length):
        self._owner, self._name, self._length = owner, name, length

    def _array(self):
        return getattr(self._owner._live("the " + self._name), self._name)

    def __len__(self):
        return self._length

    def __getitem__(self, key):
        with LOCK:
            return self._array()[key]

    def __setitem__(self, key, value):
        with LOCK:
            self._array()[key] = value

    def __iter__(self):
        return iter(self[:])

    def __eq__(self, other):
        try:
            return self[:] == list(other)
        except TypeError:
            return NotImplemented

    def __repr__(self):
        return "<%s of %r: %r>" % (self._name, self._owner.element, self[:])


class Output:
    """The open output stream: open_geo when made, close_geo on close() or
    at the end of its with block. It serves while its Database is open."""

    def __init__(self, database, path):
        self._db = database
        self._opening = database._opening
        self.path = path
        data = _path(path)
        with LOCK:
            if not database._live().open_geo(data):
                raise Error("open_geo", 0)
            database._output = self

    def save(self, program="python", version="", date=0, setup=True, encoding=None):
        """Save_Geometry: the confirmed contents, after what earlier saves
        into this stream wrote. program and version are texts (str encoded as
        text() does) of 255 bytes at most, date is written as it is."""
        self._save(*_program_fields(program, version, date, encoding), setup)

    def _save(self, program, version, date, setup):
        with LOCK:
            if not self._opening.live:
                raise ClosedError("geoexport: the output stream of %r was used after its Database closed"
                                  % (self.path,))
            if self._db._output is not self:
                raise RuntimeError("geoexport: this output stream is closed")
            rc = self._db._geo.Save_Geometry(0, program, version, date, 1 if setup else 0)
        if rc != 0:
            raise Error("Save_Geometry", rc)

    def close(self):
        with LOCK:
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


def _value(v):
    """A ctypes field as plain Python: arrays as tuples, a box as two."""
    if isinstance(v, _native.GeoExtents):
        return tuple(v.min), tuple(v.max)
    if isinstance(v, ctypes.Array):
        return tuple(v)
    return v


class ElementCopy:
    """What Database.element copies out of one element: its Element, its
    kind's fields (as attributes: a point's .point, an arc's .centre,
    .radius, .orientation, ...; the names of geoexport.h's Geo* struct of
    its kind, tuples for arrays, (min, max) for a box), its attribute block
    (.attributes, a copy; .name), .model, .scale (what its lengths were
    multiplied by), and .members (Elements) and .poles ((x, y, z) tuples,
    splines) where it has them. Copies: changing one changes nothing."""

    def __init__(self, raw, element, members, poles):
        self.element = element
        self.type, self.index = element
        self.confirmed = bool(raw.flags & _native.GEO_ELEMENT_CONFIRMED)
        self.uneven = bool(raw.flags & _native.GEO_ELEMENT_UNEVEN)
        self.world = raw.frame == _native.GEO_FRAME_WORLD
        self.model = raw.model
        self.scale = raw.scale
        self.attributes = None
        self.name = ""
        self.dead = False
        if raw.flags & _native.GEO_ELEMENT_HAS_ATTRIBUTES:
            self.attributes = _native.ElementAttributes.from_buffer_copy(raw.attributes)
            self.name = self.attributes.name.decode("latin-1")
            status = (self.attributes.attr_flags & _native.GEO_ATTR_STATUS_MASK) >> _native.GEO_ATTR_STATUS_SHIFT
            self.dead = status == _native.GEO_STATUS_DEAD
        self.members = members
        self.poles = poles
        self.fields = {}
        member = _native.DATA_MEMBER.get(self.type)
        if member is not None:
            data = getattr(raw.data, member)
            for name, _ in data._fields_:
                if name != "gap":
                    self.fields[name] = _value(getattr(data, name))
        if "text" in self.fields:
            self.fields["text"] = bytes(raw.data.text.text)[:min(raw.data.text.length, 255)]

    def __getattr__(self, name):
        fields = self.__dict__.get("fields", {})
        if name in fields:
            return fields[name]
        raise AttributeError("%s: no field %r (its fields: %s)" % (self.element, name, ", ".join(fields)))

    def __repr__(self):
        return "ElementCopy(%r, %s%s)" % (tuple(self.element), self.name or "unnamed",
                                          ", world" if self.world else "")
