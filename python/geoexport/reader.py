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
each type's coordinates as numpy arrays over its records. A file of
several saves gives its last save, as the library's loader does; every
save is checked. A fault raises geoexport.FormatError with the offset and
what is wrong. Every count is checked against the bytes that back it before
anything is made for it, and every loop advances through bytes the file
holds, so a damaged or hostile file ends in an error, never in a hang or a
large allocation.
"""
import dataclasses
import os
import re
import struct
from typing import List, Optional, Tuple

import numpy

from ._errors import FormatError

# ---- Types -------------------------------------------------------------------

# type: (section code, tag, attribute name in Document, every database registers it)
TYPES = {
    0: (101, "PT", "points", True), 1: (102, "L", None, True), 2: (103, "SEG", "segments", True),
    3: (104, "CIR", "circles", True), 4: (105, "ARC", "arcs", True), 5: (130, "SPL", "splines", True),
    6: (131, "SURF", None, False), 8: (107, "REF", "models", True), 10: (80, "SET", None, True),
    11: (120, "PF", "profiles", True), 13: (108, "TEXT", "texts", True), 14: (110, "POLY", None, True),
    15: (109, "DIM", "dimensions", True), 20: (61, "FAM", "families", True), 21: (60, "GRP", "groups", True),
    30: (10, "", "attributes", True), 31: (132, "", "poles", True), 32: (133, "", None, False),
    36: (111, "", None, True), 63: (138, "", None, True), 64: (139, "DBL", None, True),
    80: (380, "TUEL", None, False),
}
for _type, _code in zip(list(range(40, 51)) + [51, 52, 53, 54, 55, 59],
                        list(range(300, 311)) + [315, 316, 322, 317, 324, 326]):
    TYPES[_type] = (_code, "", None, False)
TYPE_OF_CODE = {code: t for t, (code, _, _, _) in TYPES.items()}

_SETUP = [(123, 7, 1), (100, 2, 1), (122, 48, 1), (90, 34, 5)]  # code, record size, count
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


class Table(list):
    """The records of one type, in file order. Any array field of the
    records is also an attribute of the table, stacked over them:
    table.xyz, table.centre, table.radius, ..."""

    def __init__(self, shapes):
        super().__init__()
        self._shapes = shapes

    def __getattr__(self, field):
        shapes = self.__dict__.get("_shapes", {})
        if field not in shapes:
            raise AttributeError(field)
        if not self:
            return numpy.empty((0,) + shapes[field], dtype=numpy.float64)
        return numpy.array([getattr(r, field) for r in self], dtype=numpy.float64).reshape(
            (len(self),) + shapes[field])


_SHAPES = {
    "points": {"xyz": (3,)},
    "segments": {"xyz": (2, 3), "start_point": (3,), "end_point": (3,)},
    "circles": {"centre": (3,), "radius": (), "normal": (3,)},
    "arcs": {"centre": (3,), "radius": (), "orientation": (3, 3), "start_angle": (), "end_angle": ()},
    "splines": {"extents": (6,)},
    "models": {"mat_local": (4, 4)},
    "profiles": {"position": (3,), "normal": (3,), "extents": (6,)},
    "texts": {"position": (3,), "x_axis": (3,), "y_axis": (3,), "height": ()},
    "dimensions": {"geom": (8,), "extents": (6,)},
    "families": {"extents": (6,)},
    "groups": {"extents": (6,)},
    "poles": {"xyz": (3,)},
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
        for name in ("points", "segments", "circles", "arcs", "splines", "models", "profiles", "texts",
                     "dimensions", "families", "groups"):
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


def _fixed(b, s, code, record, count, fault="fixed section"):
    if s.code != code:
        b.fail(s.offset, "section %d where section %d belongs" % (s.code, code))
    if s.count != count or s.flag != 0 or s.length - 10 != record * count:
        b.fail(s.offset, "%s %d: count %d, flag %d, %d bytes of records; it has count %d, flag 0, %d bytes"
               % (fault, code, s.count, s.flag, s.length - 10, count, record * count))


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
        self.attributes = []
        self.numbers = {}

    def read(self):
        b = self.b
        head = _section_head(b, self.start)
        self.sections.append(head)
        data_at, end = head.offset + 16, _end(head)
        if head.code != 1:
            b.fail(head.offset, "not a geometry file: section %d where the header belongs" % head.code)
        tag, at = b.text(data_at, end, "the header's tag")
        if tag != b"GEOMETRY":
            b.fail(data_at, "not a geometry file: the header's tag is %r" % tag)
        version, at = b.text(at, end, "the version")
        self.version = _version_number(b, version, at - len(version) - 1)
        b.need(at, 4, end, "the time written")
        (time,) = b.unpack("i", at)
        name, at = b.text(at + 4, end, "the program name")
        program_version, at = b.text(at, end, "the program version")
        b.need(at, 4, end, "the program date")
        (date,) = b.unpack("i", at)
        if head.count != 1 or head.flag != 0 or at + 4 != end:
            b.fail(head.offset, "the header: count %d, flag %d, %d bytes of fields in %d" % (
                head.count, head.flag, at + 4 - data_at, head.length - 10))
        self.header = Header(tag.decode("latin-1"), version.decode("latin-1"), time,
                             _decode(name, self.encoding), _decode(program_version, self.encoding), date,
                             name, program_version)

        pos = end
        s = self._next(pos, "section 40")
        _fixed(b, s, 40, 2, 1)
        pos = _end(s)
        self.setup = None
        s = self._next(pos, "the directory")
        if s.code == 123:
            values = {}
            for code, record, count in _SETUP:
                if s is None or s.code != code:
                    b.fail(s.offset if s else pos, "the setup sections: section %d where section %d belongs"
                           % (s.code if s else 0, code))
                _fixed(b, s, code, record, count, "setup section")
                values[code] = [b.unpack({123: "BfH", 100: "H", 122: "6d", 90: "H4d"}[code], s.offset + 16 + k * record)
                                for k in range(count)]
                pos = _end(s)
                s = self._next(pos, "the directory")
            self.setup = values
        elif s.code in (100, 122, 90):
            b.fail(s.offset, "the setup sections: section %d where section 123 begins them" % s.code)
        if s.code != 2:
            b.fail(s.offset, "section %d where the directory belongs" % s.code)
        if s.count != 256 or s.length != 10 + 256 * 6:
            b.fail(s.offset, "a directory of %d entries in %d bytes: it has 256 in 1536" % (s.count, s.length - 10))
        if s.flag != 0:
            b.fail(s.offset + 10, "the directory's flag is %d: it is 0" % s.flag)
        self.directory = [b.unpack("Hi", s.offset + 16 + 6 * t) for t in range(256)]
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
        for table in self.tables.values():
            for r in table:
                if isinstance(r, Element):
                    if r.attr_index >= len(self.attributes):
                        b.fail(r.offset, "attribute index %d: the file has %d attribute blocks"
                               % (r.attr_index, len(self.attributes)))
                    r.attributes = self.attributes[r.attr_index]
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
        fixed = {101: 28, 103: 52, 104: 60, 130: 39, 107: 132, 132: 24}
        if code == 105:
            fixed[105] = 125 if self.version >= 129 else (124 if self.version > 100 else 76)
        framed = {10: (58, 56, None), 109: (87, 85, 6), 120: (158, 156, 6), 61: (34, 32, 4), 60: (32, 30, 6)}
        if code in fixed:
            size = fixed[code]
            if s.flag != 0:
                b.fail(s.offset + 10, "section %d: flag %d, its records are not framed (0)" % (code, s.flag))
            if s.count * size != body:
                b.fail(s.offset + 6, "section %d: %d records of %d bytes in %d bytes" % (code, s.count, size, body))
            for k in range(s.count):
                self._fixed_record(code, k, at + k * size)
            return
        smallest = framed[code][0] if code in framed else (47 if code == 108 else None)
        if smallest is None:
            b.fail(s.offset, "section %d: type %d keeps no records" % (code, t))
        if s.flag != 1:
            b.fail(s.offset + 10, "section %d: flag %d, its records are framed (1)" % (code, s.flag))
        if s.count * smallest > body:
            b.fail(s.offset + 6, "section %d: %d records need at least %d bytes, the section holds %d"
                   % (code, s.count, s.count * smallest, body))
        pos = at
        for k in range(s.count):
            if code == 108:
                pos = self._text(k, pos, end)
                continue
            _, fixed_part, per = framed[code]
            b.need(pos, 2, end, "a record's length prefix")
            (prefix,) = b.unpack("H", pos)
            b.need(pos + 2, prefix, end, "a record of %d bytes" % prefix)
            if prefix < fixed_part:
                b.fail(pos, "section %d: a record's length prefix %d is below its fixed %d bytes" % (code, prefix, fixed_part))
            if code == 10:
                n = b.data[pos + 2]
                expected = 56 + n
            else:
                (n,) = b.unpack("H", pos + fixed_part)
                expected = fixed_part + per * n
            if prefix != expected:
                b.fail(pos, "section %d: a record's length prefix %d, its fields make %d" % (code, prefix, expected))
            self._framed_record(code, k, pos, n)
            pos += 2 + prefix
        if pos != end:
            b.fail(pos, "section %d: %d bytes left after its last record" % (code, end - pos))

    def _fixed_record(self, code, k, at):
        b = self.b
        u = b.unpack
        if code == 132:
            self.tables["poles"].append(Pole(k, at, numpy.array(u("3d", at))))
            return
        (attr,) = u("I", at)
        if code == 101:
            self.tables["points"].append(Point(k, at, attr, numpy.array(u("3d", at + 4))))
        elif code == 103:
            v = u("6d", at + 4)
            self.tables["segments"].append(Segment(k, at, attr, numpy.array(v[:3]), numpy.array(v[3:])))
        elif code == 104:
            v = u("7d", at + 4)
            self.tables["circles"].append(Circle(k, at, attr, numpy.array(v[:3]), v[3], numpy.array(v[4:])))
        elif code == 105:
            if self.version == 100:
                v = u("9d", at + 4)
                arc = Arc(k, at, attr, numpy.array(v[:3]), v[3], None, v[7], v[8], 0, numpy.array(v[4:7]))
            else:
                v = u("15d", at + 4)
                flag = u("b", at + 124)[0] if self.version >= 129 else 0
                arc = Arc(k, at, attr, numpy.array(v[:3]), v[3], numpy.array(v[4:13]).reshape(3, 3), v[13], v[14], flag)
            self.tables["arcs"].append(arc)
        elif code == 130:
            typ, nb, first, point = u("bhii", at + 4)
            self.tables["splines"].append(Spline(k, at, attr, typ, nb, first, point, numpy.array(u("6f", at + 15))))
        elif code == 107:
            self.tables["models"].append(Model(k, at, attr, numpy.array(u("16d", at + 4)).reshape(4, 4)))

    def _refs(self, at, n):
        refs = [self.b.unpack("Hi", at + 6 * m) for m in range(n)]
        for m, (code, _) in enumerate(refs):
            self._member_code(code, at + 6 * m, "member %d" % m)
        return refs

    def _member_code(self, code, offset, what):
        if code not in TYPE_OF_CODE:
            self.b.fail(offset, "%s has section code %d, which no element type has" % (what, code))

    def _framed_record(self, code, k, pos, n):
        b = self.b
        u = b.unpack
        at = pos + 2
        if code == 10:
            name, q = b.text(at, at + 1 + n, "a name")
            (status, phys, links, ub1, ub2, word, colour, pen, uc3, uc2, uc4) = u("BBhBBHHHBBB", q)
            layer_bytes = b.data[q + 15: q + 47]
            layers = [m for m in range(256) if (layer_bytes[m // 8] >> (7 - m % 8)) & 1]
            user_long, model = u("ii", q + 47)
            self.attributes.append(Attributes(pos, _decode(name, self.encoding), status, phys, links, ub1, ub2, word,
                                              colour, pen, uc3, uc2, uc4, layers, user_long, model, name))
            return
        (attr,) = u("I", at)
        if code == 109:
            kind, ext = u("bb", at + 4)
            v = u("13f", at + 6)
            (dec,) = u("b", at + 58)
            self.tables["dimensions"].append(Dimension(
                k, pos, attr, kind, ext, numpy.array(v[:8]), v[8], v[9], v[10], v[11], v[12], dec,
                numpy.array(u("6f", at + 59)), self._refs(pos + 87, n)))
        elif code == 120:
            kind, closed, mat = u("hHH", at + 4)
            v = u("15d", pos + 12)
            self.tables["profiles"].append(Profile(
                k, pos, attr, kind, closed, mat, v[0], v[1], v[2], numpy.array(v[3:6]), numpy.array(v[6:9]),
                *v[9:15], numpy.array(u("6f", pos + 132)), self._refs(pos + 158, n)))
        elif code == 61:
            (member_code,) = u("H", at + 4)
            self._member_code(member_code, at + 4, "a family's members' type")
            self.tables["families"].append(Family(k, pos, attr, member_code, numpy.array(u("6f", at + 6)),
                                                  list(u("%di" % n, pos + 34))))
        elif code == 60:
            self.tables["groups"].append(Group(k, pos, attr, numpy.array(u("6f", at + 4)), self._refs(pos + 32, n)))

    def _text(self, k, pos, end):
        b = self.b
        b.need(pos, 46, end, "a text record")
        u = b.unpack
        (attr,) = u("I", pos)
        v = u("9f", pos + 4)
        plane, kind = u("bb", pos + 40)
        if kind == 0:
            (height,) = u("f", pos + 42)
            extra, text_at = None, pos + 46
        else:
            b.need(pos, 48, end, "a text record of kind %d" % kind)
            height, extra, text_at = None, u("bbi", pos + 42), pos + 48
        raw, after = b.text(text_at, end, "a text")
        self.tables["texts"].append(Text(k, pos, attr, numpy.array(v[0:3]), numpy.array(v[3:6]), numpy.array(v[6:9]),
                                         plane, kind, height, extra, _decode(raw, self.encoding), raw))
        return after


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
    t = last.tables
    return Document(path, len(b.data), len(saves), last.header, last.setup, last.directory, last.sections,
                    last.attributes, t["points"], t["segments"], t["circles"], t["arcs"], t["splines"],
                    t["models"], t["profiles"], t["texts"], t["dimensions"], t["families"], t["groups"],
                    t["poles"], last.numbers)


def read(path, encoding=None):
    """The geometry file at path (str, bytes or os.PathLike) as a Document:
    its last save. Texts and names are decoded from encoding (Windows-1252,
    the tools' default, unless given); their bytes are kept as raw. Raises
    FormatError (offset, fault) on a damaged file, OSError when it cannot be
    read."""
    with open(os.fspath(path), "rb") as f:
        data = f.read()
    return decode(data, os.fsdecode(os.fspath(path)), encoding)
