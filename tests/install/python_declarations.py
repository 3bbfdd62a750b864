"""Checks the ctypes layer of the Python package (python/geoexport/_native.py)
against include/geoexport.h: the
module declares exactly the header's exports, each with the ctypes types of
the header's parameter and result types, and its ElementAttributes and
ElementRef have the header's field offsets and sizes (the offsets are the
ones the header's field comments give).

    python3 python_declarations.py HEADER PACKAGE_PARENT_DIR
"""
import ctypes
import re
import sys


def main(header_path, module_dir):
    sys.path.insert(0, module_dir)
    from geoexport import _native as g

    original = open(header_path).read()
    header = re.sub(r"/\*.*?\*/", " ", original, flags=re.S)  # the declarations without comments
    problems = []

    pointer = ctypes.POINTER
    scalar = {"int32_t": ctypes.c_int32, "int16_t": ctypes.c_int16, "uint16_t": ctypes.c_uint16,
              "uint32_t": ctypes.c_uint32, "double": ctypes.c_double, "char": ctypes.c_byte}
    pointee = {"double": ctypes.c_double, "char": None, "ElementRef": g.ElementRef,
               "ElementAttributes": g.ElementAttributes, "int32_t": ctypes.c_int32,
               "uint8_t": ctypes.c_uint8, "GeoFile": g.GeoFile, "uint32_t": ctypes.c_uint32,
               "GeoElementCount": g.GeoElementCount, "GeoElement": g.GeoElement}

    def ctype(decl):
        """The ctypes type for one C declaration ("const double *mat")."""
        decl = decl.strip()
        array = re.search(r"\[\d*\]$", decl)
        stars = decl.count("*") + (1 if array else 0)
        words = re.sub(r"\[\d*\]$", "", decl).replace("*", " ").split()
        words = [w for w in words if w not in ("const", "GEOEXPORT_CALL")]
        base = words[0]
        if stars == 0:
            return None if base == "void" else scalar[base]
        if stars == 1 and base == "char":
            return ctypes.c_char_p
        return pointer(pointee[base])

    declared = {}
    for m in re.finditer(r"GEOEXPORT_API\s+([^;]*?)\(([^)]*)\)\s*;", header):
        head, params = m.group(1), m.group(2)
        name = re.search(r"(\w+)\s*$", head).group(1)
        args = [] if params.strip() in ("", "void") else [ctype(p) for p in params.split(",")]
        declared[name] = (ctype(head[: -len(name)]), args)

    if set(declared) != set(g.SIGNATURES):
        problems.append("exports: header only %s, module only %s"
                        % (sorted(set(declared) - set(g.SIGNATURES)), sorted(set(g.SIGNATURES) - set(declared))))
    for name in sorted(set(declared) & set(g.SIGNATURES)):
        if declared[name] != g.SIGNATURES[name]:
            problems.append("%s: header %s, module %s" % (name, declared[name], g.SIGNATURES[name]))

    # Structures: every field of the header's struct, with the offset of its
    # comment ("/* 16: ...") and the size of its type.
    sizes = {"char": 1, "int8_t": 1, "uint8_t": 1, "int16_t": 2, "uint16_t": 2, "int32_t": 4, "uint32_t": 4,
             "double": 8, "ElementAttributes": 72, "GeoExtents": 48}
    structs = [("ElementAttributes", g.ElementAttributes), ("ElementRef", g.ElementRef)]
    structs += [(name, getattr(g, name)) for name in ("GeoElementCount", "GeoExtents", "GeoPoint", "GeoSegment",
                                                       "GeoCircle", "GeoArc", "GeoText", "GeoDimension",
                                                       "GeoProfile", "GeoCollection", "GeoSpline", "GeoModel",
                                                       "GeoElement")]
    for struct, cls in structs:
        body = re.search(r"typedef struct %s \{(.*?)\} %s;" % (struct, struct), original, re.S).group(1)
        if struct == "GeoElement":
            # The fields before the union of the kinds, then the union at its
            # offset, as large as its largest member.
            head, union = body.split("union {", 1)
            body = head + "    GeoElementData data; /* %s" % re.search(r"\}\s*data;\s*/\*\s*(\d+)", union).group(1) + ":"
            members = re.findall(r"^\s*(\w+)\s+(\w+)(?:\[(\d+)\])?;", union, re.M)
            union_names = [m[1] for m in members]
            if union_names != [f[0] for f in g.GeoElementData._fields_]:
                problems.append("GeoElement.data: header members %s, module %s"
                                % (union_names, [f[0] for f in g.GeoElementData._fields_]))
            sizes["GeoElementData"] = max(ctypes.sizeof(getattr(g, m[0])) if hasattr(g, m[0]) else
                                          sizes[m[0]] * int(m[2] or 1) for m in members)
        fields = re.findall(r"^\s*(\w+)\s+(\w+)(?:\[(\d+)\])?;[ \t]*(?:/\*\s*(\d+):)?", body, re.M)
        if [f[1] for f in fields] != [f[0] for f in cls._fields_]:
            problems.append("%s: header fields %s, module %s" % (struct, [f[1] for f in fields],
                                                                 [f[0] for f in cls._fields_]))
            continue
        offset = 0
        for ctype_name, field, count, comment in fields:
            size = sizes[ctype_name] * (int(count) if count else 1)
            if comment:
                offset = int(comment)
            got = getattr(cls, field)
            if (got.offset, got.size) != (offset, size):
                problems.append("%s.%s: header offset %d size %d, module offset %d size %d"
                                % (struct, field, offset, size, got.offset, got.size))
            offset += size
        if ctypes.sizeof(cls) != offset:
            problems.append("%s: header %d bytes, module %d" % (struct, offset, ctypes.sizeof(cls)))

    # The queries' constants: GEO_FRAME_* and GEO_ELEMENT_* of the header,
    # under the same names in the module.
    constants = {m.group(1): int(m.group(2), 0)
                 for m in re.finditer(r"^#define (GEO_(?:FRAME|ELEMENT)_\w+) (0x[0-9a-fA-F]+|\d+)u?\b", original, re.M)}
    if not constants:
        problems.append("no GEO_FRAME_* or GEO_ELEMENT_* constant in the header")
    for name, value in sorted(constants.items()):
        if getattr(g, name, None) != value:
            problems.append("%s: header %d, module %s" % (name, value, getattr(g, name, "missing")))

    if not declared:
        problems.append("no export found in the header")
    for p in problems:
        print("python_declarations:", p)
    print("python_declarations: %d exports, %d structures compared; %d problems"
          % (len(declared), len(structs), len(problems)))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], sys.argv[2]))
