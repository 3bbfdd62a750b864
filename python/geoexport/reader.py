"""geoexport.reader -- the geometry file decoded in Python, without the library.

    doc = geoexport.read("part.geo")
    doc.header.program_name, doc.header.version
    doc.points.xyz                # (N, 3) float64
    doc.segments.xyz              # (N, 2, 3): start and end
    doc.circles.centre, doc.circles.radius, doc.circles.normal
    doc.arcs.orientation          # (N, 3, 3)
    doc.models.mat_local          # (N, 4, 4)
    doc.texts[0].text, doc.texts[0].attributes.name
    doc.groups[0].members         # [(section code, index), ...]

read() follows docs/file-format.md: the header, section 40, the setup
sections, the directory and every type section, with the records of each
type as plain objects (dataclasses) that carry their attribute block, and
each type's coordinates as numpy arrays over its records. The records'
layouts, the types and their codes come from the tools' table of records
(records.def, beside the package or in tools/geofmt of its source tree):
each section is decoded at once into numpy structured arrays, and a
record's object is made only when it is asked for. A file of
several saves gives its last save, as the library's loader does; every
save is checked. A fault raises geoexport.FormatError with the offset and
what is wrong. Every count is checked against the bytes that back it before
anything is made for it, and every loop advances through bytes the file
holds, so a damaged or hostile file ends in an error, never in a hang or a
large allocation.
"""
import ast
import collections.abc
import dataclasses
import operator
import os
import re
import struct
from typing import List, Optional, Tuple

import numpy

from ._errors import FormatError

# ---- The table of records -----------------------------------------------------

def _table_path():
    """records.def: installed beside the package (an install, the build
    tree's copy), else in the source tree the package is part of."""
    here = os.path.dirname(os.path.abspath(__file__))
    for path in (os.path.join(here, "records.def"),
                 os.path.join(here, os.pardir, os.pardir, "tools", "geofmt", "records.def")):
        if os.path.isfile(path):
            return path
    raise ImportError("geoexport.reader: records.def is neither beside %s nor in its source tree" % here)


def _load_table(path):
    """The rows of records.def: its macro calls, each read as a tuple of
    Python literals."""
    rows = {"GEO_SECTION": [], "GEO_TYPE": [], "GEO_LAYOUT": []}
    with open(path, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            line = line.strip()
            if not line or line.startswith("//"):
                continue
            m = re.fullmatch(r"(GEO_[A-Z]+)\((.*)\)", line)
            if m is None or m.group(1) not in rows:
                raise ImportError("%s:%d: not a row of the table: %r" % (path, number, line))
            rows[m.group(1)].append(ast.literal_eval("(" + m.group(2) + ",)"))
    return rows


class _Layout:
    """One GEO_LAYOUT row: the fields of a section's records in the files of
    some versions, with what decoding them needs worked out."""
    _DTYPES = {"b": "u1", "c": "i1", "i": "<u2", "j": "<i2", "u": "<u4", "l": "<i4", "f": "<f4", "d": "<f8"}
    _SIZES = {"b": 1, "c": 1, "i": 2, "j": 2, "u": 4, "l": 4, "f": 4, "d": 8, "L": 32, "E": 24}
    _LEAST = {"s": 1, "K": 4, "R": 2, "F": 2}  # the fewest bytes of a field of varying size

    def __init__(self, code, first, last, framing, fields):
        self.code, self.first, self.last = code, first, last
        self.prefixed = framing == "framed"
        self.flag = 0 if framing == "fixed" else 1
        self.fields = []  # (letter, name, repeat)
        for token in fields.split():
            head, _, name = token.partition(":")
            letter, _, repeat = head.partition("*")
            self.fields.append((letter, name or {"E": "extents", "K": "kind_values"}.get(letter, ""),
                                int(repeat or 1)))
        # The fixed runs between the fields of varying size: run k ends where
        # varying field k begins; each run is one structured dtype.
        self.runs, self.varying = [[]], []
        for letter, name, repeat in self.fields:
            if letter in self._LEAST:
                self.varying.append((letter, name))
                self.runs.append([])
            else:
                self.runs[-1].append((letter, name, repeat))
        self.dtypes = [self._dtype(run) for run in self.runs]
        # struct's letters for a layout of plain fields (the fixed sections)
        self.struct = "<" + "".join("%s%s" % ("" if r == 1 else r, "BbHhIifd"["bcijulfd".index(letter)])
                                    for letter, _, r in self.fields if letter in self._DTYPES)
        self.fixed_bytes = sum(d.itemsize for d in self.dtypes)
        self.smallest = (2 if self.prefixed else 0) + self.fixed_bytes + sum(self._LEAST[v] for v, _ in self.varying)

    def _dtype(self, run):
        parts = []
        for letter, name, repeat in run:
            if letter == "L":
                parts.append((name, "u1", (32,)))
            elif letter == "E":
                parts.append((name, "<f4", (6,)))
            elif repeat > 1:
                parts.append((name, self._DTYPES[letter], (repeat,)))
            else:
                parts.append((name, self._DTYPES[letter]))
        return numpy.dtype(parts)


_TABLE = _load_table(_table_path())
FIXED_SECTIONS = {code: (name, count) for code, name, count in _TABLE["GEO_SECTION"]}
LAYOUTS = [_Layout(*row) for row in _TABLE["GEO_LAYOUT"]]


def layout_of(code, version=202):
    """The layout of a section code's records in a file of version (M.NN as
    M * 100 + NN), or None."""
    for layout in LAYOUTS:
        if layout.code == code and layout.first <= version <= layout.last:
            return layout
    return None


# type: (section code, tag, attribute name in Document, every database registers it)
TYPES = {t: (code, tag, name if layout_of(code) else None, group == "always")
         for t, code, tag, name, drawn, order, attr, geo, group in _TABLE["GEO_TYPE"]}
TYPE_OF_CODE = {code: t for t, (code, _, _, _) in TYPES.items()}
# Every row of a type: type -> dict of the columns.
TYPE_ROWS = {row[0]: dict(zip(("type", "code", "tag", "name", "drawn", "order", "attr", "geo", "group"), row))
             for row in _TABLE["GEO_TYPE"]}
_CODES = numpy.array(sorted(TYPE_OF_CODE), dtype=numpy.int64)

# The tables of Document.elements(): the tagged types with records, in type order.
_ELEMENT_TABLES = [name for t, (code, tag, name, _) in sorted(TYPES.items()) if tag and name]
_SETUP = [code for code in FIXED_SECTIONS if code not in (1, 40, 2)]  # in file order
_EXTENTS = ("min_x", "min_y", "min_z", "max_x", "max_y", "max_z")


# ---- Records -----------------------------------------------------------------

@dataclasses.dataclass
class Section:
    """A section's header: where it starts and its five fields."""
    offset: int
    code: int
    length: int
    count: int
    flag: int
    number: int


@dataclasses.dataclass
class Header:
    tag: str
    version: str
    time: int
    program_name: str
    program_version: str
    program_date: int
    raw_program_name: bytes = b""
    raw_program_version: bytes = b""


@dataclasses.dataclass
class Attributes:
    """An attribute block (section 10). layers lists the layer numbers set."""
    offset: int
    name: str
    status: int
    phys_dep: int
    group_links: int
    user_bit_1: int
    user_bit_2: int
    user_word: int
    colour: int
    pen: int
    user_code_3: int
    user_code_2: int
    user_code_4: int
    layers: List[int]
    user_long: int
    model: int
    raw_name: bytes = b""


@dataclasses.dataclass
class Element:
    """Fields every element record has: its index in its section, its offset
    in the file, its attribute index and that block (None when the index
    names none: a file the reader refuses)."""
    index: int
    offset: int
    attr_index: int

    def __post_init__(self):
        self.attributes: Optional[Attributes] = None


@dataclasses.dataclass
class Point(Element):
    xyz: numpy.ndarray = None


@dataclasses.dataclass
class Segment(Element):
    start_point: numpy.ndarray = None
    end_point: numpy.ndarray = None

    @property
    def xyz(self):
        return numpy.stack([self.start_point, self.end_point])


@dataclasses.dataclass
class Circle(Element):
    centre: numpy.ndarray = None
    radius: float = 0.0
    normal: numpy.ndarray = None


@dataclasses.dataclass
class Arc(Element):
    centre: numpy.ndarray = None
    radius: float = 0.0
    orientation: numpy.ndarray = None  # 3 x 3, columns X axis, Y axis, normal; None in a 1.00 file
    start_angle: float = 0.0
    end_angle: float = 0.0
    user_flag: int = 0
    unused: Optional[numpy.ndarray] = None  # a 1.00 file's three doubles where orientation came later


@dataclasses.dataclass
class Spline(Element):
    type: int = 0
    nb_pts: int = 0
    first_pole: int = 0
    point_index: int = -1
    extents: numpy.ndarray = None


@dataclasses.dataclass
class Model(Element):
    mat_local: numpy.ndarray = None  # 4 x 4, row by row


@dataclasses.dataclass
class Profile(Element):
    kind: int = 0
    closed: int = 0
    mat: int = 0
    z_rough: float = 0.0
    z_curr: float = 0.0
    z_finish: float = 0.0
    position: numpy.ndarray = None
    normal: numpy.ndarray = None
    b: float = 0.0
    h: float = 0.0
    a: float = 0.0
    sx: float = 0.0
    sy: float = 0.0
    r: float = 0.0
    extents: numpy.ndarray = None
    members: List[Tuple[int, int]] = None


@dataclasses.dataclass
class Text(Element):
    position: numpy.ndarray = None
    x_axis: numpy.ndarray = None
    y_axis: numpy.ndarray = None
    plane: int = 0
    kind: int = 0
    height: Optional[float] = None  # kind 0
    extra: Optional[Tuple[int, int, int]] = None  # another kind: its c, c, l
    text: str = ""
    raw: bytes = b""


@dataclasses.dataclass
class Dimension(Element):
    kind: int = 0
    is_extern: int = 0
    geom: numpy.ndarray = None
    x: float = 0.0
    y: float = 0.0
    h: float = 0.0
    arrows_length: float = 0.0
    arrows_angle: float = 0.0
    nb_decimal: int = 0
    extents: numpy.ndarray = None
    members: List[Tuple[int, int]] = None


@dataclasses.dataclass
class Family(Element):
    member_code: int = 0
    extents: numpy.ndarray = None
    members: List[int] = None


@dataclasses.dataclass
class Group(Element):
    extents: numpy.ndarray = None
    members: List[Tuple[int, int]] = None


@dataclasses.dataclass
class Pole:
    index: int
    offset: int
    xyz: numpy.ndarray = None


class Table(collections.abc.Sequence):
    """The records of one type, in file order: a sequence whose records are
    made when first asked for (and kept, so that the same record comes
    back). Any array field of the records is also an attribute of the
    table, stacked over them from the section's decoded arrays without
    making the records: table.xyz, table.centre, table.radius, ..."""

    def __init__(self, shapes, columns=None, make=None):
        self._shapes = shapes
        self._columns = columns
        self._make = make
        self._made = {}

    def __len__(self):
        return self._columns.count if self._columns is not None else 0

    def __getitem__(self, k):
        if isinstance(k, slice):
            return [self[i] for i in range(*k.indices(len(self)))]
        n = len(self)
        k = operator.index(k)
        if k < 0:
            k += n
        if not 0 <= k < n:
            raise IndexError("record %d of %d" % (k, n))
        record = self._made.get(k)
        if record is None:
            record = self._made[k] = self._make(self._columns, k)
        return record

    def __iter__(self):
        for k in range(len(self)):
            yield self[k]

    def __eq__(self, other):
        if isinstance(other, (Table, list, tuple)):
            return len(self) == len(other) and all(a == b for a, b in zip(self, other))
        return NotImplemented

    def __repr__(self):
        return "Table(%d records)" % len(self)

    def __getattr__(self, field):
        shapes = self.__dict__.get("_shapes", {})
        if field not in shapes:
            raise AttributeError(field)
        shape, spec = shapes[field]
        columns = self.__dict__.get("_columns")
        if columns is None or columns.count == 0:
            return numpy.empty((0,) + shape, dtype=numpy.float64)
        return columns.stack(spec).reshape((columns.count,) + shape)


def _xyz(name):
    return tuple("%s.%s" % (name, c) for c in "xyz")


# Each table's stacked fields: (shape of one record's, the fields of the
# layout that make it: a name, or a tuple of names stacked in the last axis,
# or a tuple of such stacked in the second).
_SHAPES = {
    "points": {"xyz": ((3,), ("x", "y", "z"))},
    "segments": {"xyz": ((2, 3), (_xyz("start_point"), _xyz("end_point"))),
                 "start_point": ((3,), _xyz("start_point")), "end_point": ((3,), _xyz("end_point"))},
    "circles": {"centre": ((3,), _xyz("centre")), "radius": ((), "radius"), "normal": ((3,), _xyz("normal"))},
    "arcs": {"centre": ((3,), _xyz("centre")), "radius": ((), "radius"), "orientation": ((3, 3), "orientation"),
             "start_angle": ((), "start_angle"), "end_angle": ((), "end_angle")},
    "splines": {"extents": ((6,), "extents")},
    "models": {"mat_local": ((4, 4), "mat_local")},
    "profiles": {"position": ((3,), ("x", "y", "z")), "normal": ((3,), ("nx", "ny", "nz")),
                 "extents": ((6,), "extents")},
    "texts": {"position": ((3,), ("x", "y", "z")), "x_axis": ((3,), _xyz("x_axis")),
              "y_axis": ((3,), _xyz("y_axis")), "height": ((), "height")},
    "dimensions": {"geom": ((8,), "geom"), "extents": ((6,), "extents")},
    "families": {"extents": ((6,), "extents")},
    "groups": {"extents": ((6,), "extents")},
    "poles": {"xyz": ((3,), ("x", "y", "z"))},
}


@dataclasses.dataclass
class Document:
    """One save of a geometry file (the last one in a file of several)."""
    path: Optional[str]
    size: int
    saves: int
    header: Header
    setup: Optional[dict]
    directory: List[Tuple[int, int]]
    sections: List[Section]
    attributes: List[Attributes]
    points: Table
    segments: Table
    circles: Table
    arcs: Table
    splines: Table
    models: Table
    profiles: Table
    texts: Table
    dimensions: Table
    families: Table
    groups: Table
    poles: Table
    numbers: dict  # type -> the number of its section (the next name number)

    def elements(self):
        """Every element record of the tagged types, by type order."""
        for name in _ELEMENT_TABLES:
            yield from getattr(self, name)


# ---- Decoding ----------------------------------------------------------------

class _Bytes:
    """The file's bytes with bounded little-endian reads."""

    def __init__(self, data, path):
        self.data = data
        self.path = path

    def fail(self, offset, fault):
        raise FormatError(offset, fault, self.path)

    def need(self, offset, n, end, what):
        if offset + n > end:
            self.fail(offset, "%s needs %d bytes, %d are left in %s" % (
                what, n, max(0, end - offset), "the file" if end == len(self.data) else "its section"))

    def unpack(self, fmt, offset):
        return struct.unpack_from("<" + fmt, self.data, offset)

    def text(self, offset, end, what):
        self.need(offset, 1, end, what)
        n = self.data[offset]
        self.need(offset + 1, n, end, what)
        return bytes(self.data[offset + 1: offset + 1 + n]), offset + 1 + n


def _decode(data, encoding):
    try:
        return data.decode(encoding)
    except UnicodeDecodeError:
        # Bytes the encoding leaves undefined (0x81 in Windows-1252) stand for
        # the code point of their value, as Windows reads them.
        return "".join(data[k:k + 1].decode(encoding, errors="ignore") or chr(data[k]) for k in range(len(data)))


def _section_head(b, offset):
    size = len(b.data)
    if offset + 16 > size:
        b.fail(offset, "a section header needs 16 bytes, the file has %d left" % (size - offset))
    code, length, count, flag, number = b.unpack("HIIHI", offset)
    if length < 10:
        b.fail(offset + 2, "section %d: a length of %d is shorter than its header" % (code, length))
    if offset + 6 + length > size:
        b.fail(offset + 2, "section %d: its length %d runs past the end of the file (%d bytes)"
               % (code, length, size))
    return Section(offset, code, length, count, flag, number)


def _end(s):
    return s.offset + 6 + s.length


def _fixed(b, s, code, fault="fixed section"):
    record, count = layout_of(code).fixed_bytes, FIXED_SECTIONS[code][1]
    if s.code != code:
        b.fail(s.offset, "section %d where section %d belongs" % (s.code, code))
    if s.count != count or s.flag != 0 or s.length - 10 != record * count:
        b.fail(s.offset, "%s %d: count %d, flag %d, %d bytes of records; it has count %d, flag 0, %d bytes"
               % (fault, code, s.count, s.flag, s.length - 10, count, record * count))


def _plain_fields(b, layout, at, end, what):
    """The fields of a record of plain fields and texts (the header's), in
    the layout's order from at: {name: value}, a text as its bytes; and the
    offset after them."""
    values = {}
    for letter, name, repeat in layout.fields:
        field = "%s %s" % (what, name.replace("_", " "))
        if letter == "s" and repeat == 1:
            values[name], at = b.text(at, end, field)
            continue
        size = _Layout._SIZES.get(letter) if letter in _Layout._DTYPES else None
        if size is None:
            raise ImportError("records.def: the %s field %s:%s is not a plain field" % (what, letter, name))
        b.need(at, size * repeat, end, field)
        unpacked = b.unpack("%d%s" % (repeat, "BbHhIifd"["bcijulfd".index(letter)]), at)
        values[name] = unpacked[0] if repeat == 1 else list(unpacked)
        at += size * repeat
    return values, at


def _header_of(values, encoding):
    """The Header of the header section's fields: its texts decoded (the
    tag and the version are ASCII), and the raw bytes of those it keeps."""
    kept = {f.name for f in dataclasses.fields(Header)}
    fields = {}
    for name, value in values.items():
        if isinstance(value, bytes):
            if "raw_" + name in kept:
                fields["raw_" + name] = value
            value = _decode(value, encoding)
        fields[name] = value
    return Header(**fields)


def _version_number(b, version, offset):
    """The version text "M.NN" as the number MNN, for 1.00 to 2.02 written exactly so."""
    text = version.decode("latin-1")
    if re.fullmatch(r"[0-9]\.[0-9]{2}", text) is None or not 100 <= int(text[0] + text[2:]) <= 202:
        b.fail(offset, "version %r: only \"1.00\" to \"2.02\" are read" % text)
    return int(text[0] + text[2:])


class _Save:
    """The reader of one save, from its header section on."""

    def __init__(self, b, start, encoding):
        self.b = b
        self.start = start
        self.encoding = encoding
        self.sections = []
        self.tables = {name: Table(shapes) for name, shapes in _SHAPES.items()}
        self.attributes = Table({})
        self.numbers = {}

    def read(self):
        b = self.b
        head = _section_head(b, self.start)
        self.sections.append(head)
        data_at, end = head.offset + 16, _end(head)
        if head.code != 1:
            b.fail(head.offset, "not a geometry file: section %d where the header belongs" % head.code)
        values, at = _plain_fields(b, layout_of(1), data_at, end, "the header's")
        if values["tag"] != b"GEOMETRY":
            b.fail(data_at, "not a geometry file: the header's tag is %r" % values["tag"])
        self.version = _version_number(b, values["version"], data_at + 1 + len(values["tag"]))
        if head.count != 1 or head.flag != 0 or at != end:
            b.fail(head.offset, "the header: count %d, flag %d, %d bytes of fields in %d" % (
                head.count, head.flag, at - data_at, head.length - 10))
        self.header = _header_of(values, self.encoding)

        pos = end
        s = self._next(pos, "section 40")
        _fixed(b, s, 40)
        pos = _end(s)
        self.setup = None
        s = self._next(pos, "the directory")
        if s.code == 123:
            values = {}
            for code in _SETUP:
                if s is None or s.code != code:
                    b.fail(s.offset if s else pos, "the setup sections: section %d where section %d belongs"
                           % (s.code if s else 0, code))
                _fixed(b, s, code, "setup section")
                layout = layout_of(code)
                values[code] = [b.unpack(layout.struct[1:], s.offset + 16 + k * layout.fixed_bytes)
                                for k in range(s.count)]
                pos = _end(s)
                s = self._next(pos, "the directory")
            self.setup = values
        elif s.code in _SETUP[1:]:
            b.fail(s.offset, "the setup sections: section %d where section 123 begins them" % s.code)
        if s.code != 2:
            b.fail(s.offset, "section %d where the directory belongs" % s.code)
        entry = layout_of(2)
        if s.count != FIXED_SECTIONS[2][1] or s.length != 10 + 256 * entry.fixed_bytes:
            b.fail(s.offset, "a directory of %d entries in %d bytes: it has 256 in 1536" % (s.count, s.length - 10))
        if s.flag != 0:
            b.fail(s.offset + 10, "the directory's flag is %d: it is 0" % s.flag)
        self.directory = [b.unpack(entry.struct[1:], s.offset + 16 + entry.fixed_bytes * t) for t in range(256)]
        self.directory_offset = s.offset
        for t, (code, offset) in enumerate(self.directory):
            known = TYPES.get(t)
            if code != (known[0] if known else 0) and not (code == 0 and known and not known[3]):
                b.fail(s.offset + 16 + 6 * t, "directory entry %d holds code %d: type %d has %s" % (
                    t, code, t, "code %d" % known[0] if known else "no section code"))
        pos = _end(s)

        # The type sections, up to the end of the file or the next save.
        last_type = -1
        seen = {}  # offset -> type of the section there
        while pos < len(b.data):
            s = _section_head(b, pos)
            if s.code == 1:
                break
            self.sections.append(s)
            t = TYPE_OF_CODE.get(s.code)
            if t is None:
                b.fail(s.offset, "section code %d: no element type has it" % s.code)
            entry_code, entry_offset = self.directory[t]
            if entry_code != s.code or entry_offset != s.offset:
                b.fail(s.offset, "section %d (type %d) at %d: the directory's entry %d holds code %d, offset %d"
                       % (s.code, t, s.offset, t, entry_code, entry_offset))
            if t <= last_type:
                b.fail(s.offset, "section %d (type %d) after type %d: type sections come in ascending type order"
                       % (s.code, t, last_type))
            last_type = t
            if s.count == 0:
                b.fail(s.offset + 6, "section %d holds no records" % s.code)
            self._records(s, t)
            seen[s.offset] = t
            self.numbers[t] = s.number
            pos = _end(s)
        self.end = pos
        for t, (code, offset) in enumerate(self.directory):
            if offset != -1 and seen.get(offset) != t:
                b.fail(self.directory_offset + 16 + 6 * t + 2,
                       "directory entry %d places section %d at %d, where no section of type %d starts"
                       % (t, code, offset, t))
        attributes = len(self.attributes)
        for table in self.tables.values():
            c = table._columns
            if c is None or not c.has("attr_index"):
                continue
            c.attributes = self.attributes
            bad = numpy.flatnonzero(numpy.asarray(c.get("attr_index")) >= attributes)
            if bad.size:
                k = int(bad[0])
                b.fail(c.offset(k), "attribute index %d: the file has %d attribute blocks"
                       % (c.get("attr_index")[k], attributes))
        return self

    def _next(self, pos, what):
        if pos >= len(self.b.data):
            self.b.fail(pos, "the file ends where %s belongs" % what)
        s = _section_head(self.b, pos)
        self.sections.append(s)
        return s

    # ---- records of a type section -------------------------------------------

    def _records(self, s, t):
        b = self.b
        code = s.code
        at, end = s.offset + 16, _end(s)
        body = end - at
        layout = layout_of(code, self.version)
        if layout is None:
            b.fail(s.offset, "section %d: type %d keeps no records" % (code, t))
        if not layout.varying:
            size = layout.fixed_bytes
            if s.flag != 0:
                b.fail(s.offset + 10, "section %d: flag %d, its records are not framed (0)" % (code, s.flag))
            if s.count * size != body:
                b.fail(s.offset + 6, "section %d: %d records of %d bytes in %d bytes" % (code, s.count, size, body))
            columns = _Columns(b, layout, self.encoding, at + size * numpy.arange(s.count, dtype=numpy.int64))
            columns.runs = [numpy.frombuffer(b.data, layout.dtypes[0], s.count, at)]
        else:
            if s.flag != 1:
                b.fail(s.offset + 10, "section %d: flag %d, its records are framed (1)" % (code, s.flag))
            if s.count * layout.smallest > body:
                b.fail(s.offset + 6, "section %d: %d records need at least %d bytes, the section holds %d"
                       % (code, s.count, s.count * layout.smallest, body))
            columns = (_framed_records if layout.prefixed else _text_records)(b, s, layout, self.encoding)
        name = TYPES[t][2]
        if t == TYPE_OF_CODE[10]:
            self.attributes = Table({}, columns, _make_attributes)
        else:
            self.tables[name] = Table(_SHAPES[name], columns, _MAKERS[name])


# ---- Records decoded into arrays -------------------------------------------------

class _Columns:
    """The records of one section: where each starts (its length prefix
    included), the fixed runs of fields between those of varying size as
    structured arrays, and where each field of varying size begins."""

    def __init__(self, b, layout, encoding, starts):
        self.b = b
        self.layout = layout
        self.encoding = encoding
        self.starts = starts
        self.count = len(starts)
        self.runs = []
        self.varying = []  # per field of varying size: the offset of its first byte, by record
        self.extra = {}  # columns worked out from the fields: a text's height
        self.attributes = None  # the attribute table of the save, once it is read

    def has(self, name):
        return name in self.extra or any(name in (run.dtype.names or ()) for run in self.runs)

    def get(self, name):
        if name in self.extra:
            return self.extra[name]
        for run in self.runs:
            if name in (run.dtype.names or ()):
                return run[name]
        raise KeyError(name)

    def stack(self, spec):
        if isinstance(spec, str):
            if not self.has(spec):  # a field this file version lacks (a 1.00 arc's orientation)
                return numpy.full(self.count * 9, numpy.nan)
            return numpy.asarray(self.get(spec), dtype=numpy.float64)
        if isinstance(spec[0], tuple):
            return numpy.stack([self.stack(sub) for sub in spec], axis=1)
        return numpy.stack([numpy.asarray(self.get(n), dtype=numpy.float64) for n in spec], axis=-1)

    def row(self, k):
        out = {}
        for run in self.runs:
            if run.dtype.names:
                out.update(zip(run.dtype.names, run[k].item()))
        return out

    def offset(self, k):
        return int(self.starts[k])

    def text(self, j, k):
        """The bytes of the s field that is varying field j of record k."""
        at = int(self.varying[j][k])
        data = self.b.data
        return bytes(data[at + 1: at + 1 + data[at]])

    def refs(self, j, k):
        at = int(self.varying[j][k])
        (n,) = struct.unpack_from("<H", self.b.data, at)
        return list(struct.iter_unpack("<Hi", self.b.data[at + 2: at + 2 + 6 * n]))

    def indices(self, j, k):
        at = int(self.varying[j][k])
        (n,) = struct.unpack_from("<H", self.b.data, at)
        return list(struct.unpack_from("<%di" % n, self.b.data, at + 2))


def _u8(data, at):
    return data[numpy.minimum(at, len(data) - 1)].astype(numpy.int64)


def _u16(data, at):
    return _u8(data, at) | (_u8(data, at + 1) << 8)


def _gather(data, bases, dtype):
    """The records of dtype at the offsets bases of data."""
    n, size = len(bases), dtype.itemsize
    out = numpy.zeros(n, dtype)
    if size == 0 or n == 0:
        return out
    rows = out.view(numpy.uint8).reshape(n, size)
    # Records framed on a faulty length (whose fault is raised after) may
    # point past the file: what lies there is read as the last byte.
    if (n > 1 and bases[1] > bases[0] and int(bases[-1]) + size <= len(data)
            and numpy.all(numpy.diff(bases) == bases[1] - bases[0])):
        stride = int(bases[1] - bases[0])  # records of one size: one strided copy
        rows[:] = numpy.lib.stride_tricks.as_strided(data[int(bases[0]):], (n, size), (stride, 1))
        return out
    step = max(1, (1 << 21) // size)
    columns = numpy.arange(size, dtype=numpy.int64)
    for c in range(0, n, step):
        rows[c:c + step] = data[numpy.minimum(bases[c:c + step, None] + columns, len(data) - 1)]
    return out


def _frame(columns, data, bases0):
    """The runs and the places of the varying fields of records whose
    fields begin at bases0; the end of each record's fields."""
    layout = columns.layout
    base = bases0
    for j, (letter, _) in enumerate(layout.varying):
        columns.runs.append(_gather(data, base, layout.dtypes[j]))
        at = base + layout.dtypes[j].itemsize
        columns.varying.append(at)
        if letter == "s":
            size = 1 + _u8(data, at)
        elif letter == "R":
            size = 2 + 6 * _u16(data, at)
        elif letter == "F":
            size = 2 + 4 * _u16(data, at)
        else:  # K: a height for kind 0, else two bytes and a long
            size = numpy.where(numpy.asarray(columns.get("kind")) == 0, 4, 6)
        base = at + size
    columns.runs.append(_gather(data, base, layout.dtypes[-1]))
    return base + layout.dtypes[-1].itemsize


def _framed_records(b, s, layout, encoding):
    """The records of a section whose records each follow their length:
    the chain of lengths walked, then every other check made over all
    records at once; the first fault in file order is raised."""
    data, end = b.data, _end(s)
    starts = []
    pos = s.offset + 16
    walk_fault = None
    for _ in range(s.count):
        if pos + 2 > end:
            walk_fault = (pos, "a record's length prefix needs 2 bytes, %d are left in its section" % max(0, end - pos))
            break
        prefix = data[pos] | data[pos + 1] << 8
        if pos + 2 + prefix > end:
            walk_fault = (pos + 2, "a record of %d bytes needs %d bytes, %d are left in its section"
                          % (prefix, prefix, max(0, end - pos - 2)))
            break
        starts.append(pos)
        pos += 2 + prefix
    starts = numpy.array(starts, dtype=numpy.int64)
    array = numpy.frombuffer(data, numpy.uint8)
    columns = _Columns(b, layout, encoding, starts)
    prefix = _u16(array, starts)
    fixed_part = layout.smallest - 2
    short = prefix < fixed_part
    # Records too short for their fixed part are framed as if they had it:
    # the fault is raised below, before any of their values is used.
    record_end = _frame(columns, array, starts + 2)
    made = record_end - starts - 2
    faults = []  # (record, order, offset, fault): the first in file order is raised
    first = numpy.flatnonzero(short)
    if first.size:
        k = int(first[0])
        faults.append((k, 0, int(starts[k]), "section %d: a record's length prefix %d is below its fixed %d bytes"
                       % (s.code, prefix[k], fixed_part)))
    first = numpy.flatnonzero(~short & (prefix != made))
    if first.size:
        k = int(first[0])
        faults.append((k, 1, int(starts[k]), "section %d: a record's length prefix %d, its fields make %d"
                       % (s.code, prefix[k], made[k])))
    good = ~short & (prefix == made)
    names = [name for _, name, _ in layout.fields]
    if "member_code" in names:  # a family: one code for all its members
        field_at = layout.dtypes[0].fields["member_code"][1]
        codes = numpy.asarray(columns.get("member_code"), dtype=numpy.int64)
        first = numpy.flatnonzero(good & ~numpy.isin(codes, _CODES))
        if first.size:
            k = int(first[0])
            faults.append((k, 2, int(starts[k]) + 2 + field_at,
                           "a family's members' type has section code %d, which no element type has" % codes[k]))
    for j, (letter, _) in enumerate(layout.varying):
        if letter != "R":
            continue
        at = columns.varying[j][good]
        n = _u16(array, at)
        total = int(n.sum())
        if total == 0:
            continue
        record = numpy.repeat(numpy.arange(len(at)), n)
        member = numpy.arange(total) - numpy.repeat(numpy.cumsum(n) - n, n)
        entry = at[record] + 2 + 6 * member
        first = numpy.flatnonzero(~numpy.isin(_u16(array, entry), _CODES))
        if first.size:
            e = int(first[0])
            k = int(numpy.flatnonzero(good)[record[e]])
            faults.append((k, 2, int(entry[e]), "member %d has section code %d, which no element type has"
                           % (member[e], _u16(array, entry[e:e + 1])[0])))
    if faults:
        _, _, offset, fault = min(faults)
        b.fail(offset, fault)
    if walk_fault is not None:
        b.fail(*walk_fault)
    if pos != end:
        b.fail(pos, "section %d: %d bytes left after its last record" % (s.code, end - pos))
    return columns


def _text_records(b, s, layout, encoding):
    """The records of a section whose records carry no length (texts):
    each walked to find the next, then decoded over all at once."""
    data, end = b.data, _end(s)
    head = layout.dtypes[0]
    kind_at = head.fields["kind"][1]
    starts = []
    pos = s.offset + 16
    for _ in range(s.count):
        b.need(pos, head.itemsize + 4, end, "a text record")
        kind = data[pos + kind_at]
        at = pos + head.itemsize + 4
        if kind != 0:
            kind = kind - 256 if kind > 127 else kind
            b.need(pos, head.itemsize + 6, end, "a text record of kind %d" % kind)
            at += 2
        _, after = b.text(at, end, "a text")
        starts.append(pos)
        pos = after
    if pos != end:
        b.fail(pos, "section %d: %d bytes left after its last record" % (s.code, end - pos))
    starts = numpy.array(starts, dtype=numpy.int64)
    array = numpy.frombuffer(data, numpy.uint8)
    columns = _Columns(b, layout, encoding, starts)
    _frame(columns, array, starts)
    height = _gather(array, columns.varying[0], numpy.dtype("<f4")).astype(numpy.float64)
    height[numpy.asarray(columns.get("kind")) != 0] = numpy.nan  # a kind without a height
    columns.extra["height"] = height
    return columns


# ---- The records made from the arrays ----------------------------------------

def _vector(r, names):
    return numpy.array([r[n] for n in names], dtype=numpy.float64)


def _array(value):
    return numpy.asarray(value, dtype=numpy.float64)


def _linked(c, element):
    element.attributes = c.attributes[element.attr_index] if c.attributes is not None else None
    return element


def _make_attributes(c, k):
    r = c.row(k)
    raw = c.text(0, k)
    layers = numpy.flatnonzero(numpy.unpackbits(numpy.asarray(r["layers"], dtype=numpy.uint8))).tolist()
    return Attributes(c.offset(k), _decode(raw, c.encoding), r["status"], r["phys_dep"], r["group_links"],
                      r["user_bit_1"], r["user_bit_2"], r["user_word"], r["colour"], r["pen"], r["user_code_3"],
                      r["user_code_2"], r["user_code_4"], layers, r["user_long"], r["model"], raw)


def _make_point(c, k):
    r = c.row(k)
    return _linked(c, Point(k, c.offset(k), r["attr_index"], _vector(r, "xyz")))


def _make_segment(c, k):
    r = c.row(k)
    return _linked(c, Segment(k, c.offset(k), r["attr_index"], _vector(r, _xyz("start_point")),
                              _vector(r, _xyz("end_point"))))


def _make_circle(c, k):
    r = c.row(k)
    return _linked(c, Circle(k, c.offset(k), r["attr_index"], _vector(r, _xyz("centre")), r["radius"],
                             _vector(r, _xyz("normal"))))


def _make_arc(c, k):
    r = c.row(k)
    centre = _vector(r, _xyz("centre"))
    if "orientation" in r:
        return _linked(c, Arc(k, c.offset(k), r["attr_index"], centre, r["radius"],
                              _array(r["orientation"]).reshape(3, 3), r["start_angle"], r["end_angle"],
                              r.get("user_flag", 0)))
    return _linked(c, Arc(k, c.offset(k), r["attr_index"], centre, r["radius"], None, r["start_angle"],
                          r["end_angle"], 0, _array(r["unused"])))


def _make_spline(c, k):
    r = c.row(k)
    return _linked(c, Spline(k, c.offset(k), r["attr_index"], r["type"], r["nb_pts"], r["first_pole"],
                             r["point_index"], _array(r["extents"])))


def _make_model(c, k):
    r = c.row(k)
    return _linked(c, Model(k, c.offset(k), r["attr_index"], _array(r["mat_local"]).reshape(4, 4)))


def _make_profile(c, k):
    r = c.row(k)
    return _linked(c, Profile(k, c.offset(k), r["attr_index"], r["kind"], r["closed"], r["mat"], r["z_rough"],
                              r["z_curr"], r["z_finish"], _vector(r, "xyz"), _vector(r, ("nx", "ny", "nz")),
                              r["b"], r["h"], r["a"], r["sx"], r["sy"], r["r"], _array(r["extents"]),
                              c.refs(0, k)))


def _make_text(c, k):
    r = c.row(k)
    at = int(c.varying[0][k])
    if r["kind"] == 0:
        (height,) = struct.unpack_from("<f", c.b.data, at)
        extra = None
    else:
        height, extra = None, struct.unpack_from("<bbi", c.b.data, at)
    raw = c.text(1, k)
    return _linked(c, Text(k, c.offset(k), r["attr_index"], _vector(r, "xyz"), _vector(r, _xyz("x_axis")),
                           _vector(r, _xyz("y_axis")), r["plane"], r["kind"], height, extra,
                           _decode(raw, c.encoding), raw))


def _make_dimension(c, k):
    r = c.row(k)
    return _linked(c, Dimension(k, c.offset(k), r["attr_index"], r["kind"], r["is_extern"], _array(r["geom"]),
                                r["x"], r["y"], r["h"], r["arrows_length"], r["arrows_angle"], r["nb_decimal"],
                                _array(r["extents"]), c.refs(0, k)))


def _make_family(c, k):
    r = c.row(k)
    return _linked(c, Family(k, c.offset(k), r["attr_index"], r["member_code"], _array(r["extents"]),
                             c.indices(0, k)))


def _make_group(c, k):
    r = c.row(k)
    return _linked(c, Group(k, c.offset(k), r["attr_index"], _array(r["extents"]), c.refs(0, k)))


def _make_pole(c, k):
    return Pole(k, c.offset(k), _vector(c.row(k), "xyz"))


# Each table's records, made from its section's arrays.
_MAKERS = {"points": _make_point, "segments": _make_segment, "circles": _make_circle, "arcs": _make_arc,
           "splines": _make_spline, "models": _make_model, "profiles": _make_profile, "texts": _make_text,
           "dimensions": _make_dimension, "families": _make_family, "groups": _make_group, "poles": _make_pole}


def decode(data, path=None, encoding=None):
    """A Document from the bytes of a geometry file (see read)."""
    b = _Bytes(bytes(data), path)
    if len(b.data) == 0:
        b.fail(0, "the file is empty")
    encoding = encoding or "cp1252"
    saves = []
    start = 0
    while True:
        save = _Save(b, start, encoding).read()
        saves.append(save)
        if save.end >= len(b.data):
            break
        start = save.end
    last = saves[-1]
    return Document(path=path, size=len(b.data), saves=len(saves), header=last.header, setup=last.setup,
                    directory=last.directory, sections=last.sections, attributes=last.attributes,
                    numbers=last.numbers, **last.tables)


def read(path, encoding=None):
    """The geometry file at path (str, bytes or os.PathLike) as a Document:
    its last save. Texts and names are decoded from encoding (Windows-1252,
    the tools' default, unless given); their bytes are kept as raw. Raises
    FormatError (offset, fault) on a damaged file, OSError when it cannot be
    read."""
    with open(os.fspath(path), "rb") as f:
        data = f.read()
    return decode(data, os.fsdecode(os.fspath(path)), encoding)
