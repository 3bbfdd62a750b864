"""Holds every copy of the public contract against the one place it is
written, include/geoexport.h, and names the place of each difference:

- the export list: the header's GEOEXPORT_API declarations, its
  GEOEXPORT_EXPORTS and GEOEXPORT_EXTRA_EXPORTS lists (as the compiler
  expands them), the build's .def file, ELF version script and export list,
  and the names of python/geoexport/_native.py's SIGNATURES (their types are
  checked by tests/install/python_declarations.py), each in the header's
  order; no hand-written X(name) list of exports anywhere else;
- the element type numbers: GEO_TYPE_* of the header and TYPE_* of
  _native.py; no bare type number given to DB_Build_Attrib, db_mark,
  DB_Get_Element_Attribute or DB_Create_Family_Tmp in the tools, examples,
  fuzzers and benchmarks;
- the element type numbers against the table of the file's records
  (tools/geofmt/records.def): each constant a type of the table, each type
  whose records the file holds a constant;
- every creator (an export named *_Create_*): a row of
  GEOEXPORT_RESULT_CODES, a call in the C++ header's Database and one in
  the Python package's;
- the meaning of each (export, result): the rows of GEOEXPORT_RESULT_CODES
  (as the compiler expands them), geoexport::Code_Meaning of the C++
  header, geoexport.MEANINGS of the Python package and the table of load
  codes in docs/file-format.md; and no list of codes left in the header's
  comments beside the table.

    python3 contract_test.py --dump CONTRACT_DUMP --source TREE --build BUILD
"""
import argparse
import importlib
import os
import re
import sys

HEADER = "include/geoexport.h"
NATIVE = "python/geoexport/_native.py"
ERRORS = "python/geoexport/_errors.py"
DOCS = "docs/file-format.md"
CXX = "include/geoexport/geoexport.hpp"
DATABASE = "python/geoexport/_database.py"
RECORDS = "tools/geofmt/records.def"

problems = []


def problem(place, text):
    problems.append("%s: %s" % (place, text))


def read(root, path):
    with open(os.path.join(root, path), encoding="utf-8") as f:
        return f.read()


def without_comments(text):
    return re.sub(r"/\*.*?\*/", " ", text, flags=re.S)


def c_sources(root, folders):
    """(path, text) of each C and C++ source and header below the folders."""
    for folder in folders:
        for base, _, files in os.walk(os.path.join(root, folder)):
            for file in sorted(files):
                if file.endswith((".c", ".cpp", ".h", ".hpp")):
                    path = os.path.join(base, file)
                    with open(path, encoding="utf-8", errors="replace") as f:
                        yield path, f.read()


def compare_lists(place, got, want, what):
    """got and want, names in order: the first difference, named."""
    if got == want:
        return
    only_got = [n for n in got if n not in want]
    only_want = [n for n in want if n not in got]
    if only_got or only_want:
        problem(place, "%s: %s has %s too many, %s missing" % (what, place, only_got, only_want))
    elif len(got) != len(want):
        twice = sorted({n for n in got if got.count(n) > 1} | {n for n in want if want.count(n) > 1})
        problem(place, "%s: %s has %d, the header %d (named twice: %s)" % (what, place, len(got), len(want), twice))
    else:
        k = next(i for i, (a, b) in enumerate(zip(got, want)) if a != b)
        problem(place, "%s out of the header's order: entry %d is %s, the header's %s" % (what, k, got[k], want[k]))


def dump_rows(path):
    import subprocess
    out = subprocess.run([path], check=True, capture_output=True, text=True).stdout
    rows = [line.split("\t") for line in out.splitlines()]
    return rows


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--dump", required=True, help="the contract_dump program")
    parser.add_argument("--source", required=True, help="the source tree")
    parser.add_argument("--build", required=True, help="the build tree (geoexport.def, exports.txt)")
    parser.add_argument("--python", help="the folder that holds the geoexport package (TREE/python)")
    args = parser.parse_args()
    root = args.source
    header = read(root, HEADER)
    code = without_comments(header)
    rows = dump_rows(args.dump)

    # ---- The export list
    declared = [m.group(1) for m in re.finditer(r"^\s*GEOEXPORT_API\b[^;(]*?(\w+)\s*\(", code, re.M)]
    pointers = {m.group(2) for m in re.finditer(r"^\s*GEOEXPORT_API\s+([^;(]*?)(\w+)\s*\(", code, re.M)
                if "*" in m.group(1)}
    listed = [r[1] for r in rows if r[0] == "export"]
    extra = [r[1] for r in rows if r[0] == "extra"]
    if len(listed) != 26:
        problem(HEADER, "GEOEXPORT_EXPORTS lists %d exports, not the 26 of the host interface" % len(listed))
    compare_lists(HEADER + " GEOEXPORT_EXPORTS + GEOEXPORT_EXTRA_EXPORTS", listed + extra, declared,
                  "the exports")

    def def_names(text):
        return [line.split()[0] for line in text.split("EXPORTS", 1)[1].splitlines() if line.strip()]

    built = {
        "geoexport.def": lambda t: def_names(t),
        "geoexport.map": lambda t: re.findall(r"^\s+(\w+);", t.split("local:", 1)[0], re.M),
        "exports.txt": lambda t: [n for n in t.split() if n],
    }
    for name, names_of in built.items():
        path = os.path.join(args.build, name)
        if not os.path.exists(path):
            problem(path, "missing: the build writes it from the header")
            continue
        with open(path) as f:
            compare_lists(os.path.join("BUILD", name), names_of(f.read()), declared, "the exports")

    # Hand-written X(name) lists of exports elsewhere.
    exports = set(declared)
    for path, text in c_sources(root, ("tools", "fuzz", "examples", "bench", "tests")):
        listed_here = [n for n in re.findall(r"\bX\(\s*(\w+)\s*\)", text) if n in exports]
        if len(listed_here) > 3:
            problem(os.path.relpath(path, root), "a hand-written list of %d exports (%s, ...): take "
                    "GEOEXPORT_EXPORTS of geoexport.h" % (len(listed_here), ", ".join(listed_here[:3])))

    sys.path.insert(0, args.python or os.path.join(root, "python"))
    native = importlib.import_module("geoexport._native")
    errors = importlib.import_module("geoexport._errors")
    compare_lists(NATIVE + " SIGNATURES", list(native.SIGNATURES), declared, "the exports")

    # ---- The element type numbers
    types = {m.group(1): int(m.group(2)) for m in re.finditer(r"^#define GEO_TYPE_(\w+) (\d+)\b", header, re.M)}
    if not types:
        problem(HEADER, "no GEO_TYPE_* constant")
    python_types = {n[len("TYPE_"):]: v for n, v in vars(native).items() if n.startswith("TYPE_")}
    for name in sorted(set(types) | set(python_types)):
        if types.get(name) != python_types.get(name):
            problem(NATIVE, "TYPE_%s is %s, the header's GEO_TYPE_%s %s"
                    % (name, python_types.get(name, "missing"), name, types.get(name, "missing")))
    # Against the table of the file's records: every constant is a type of
    # the table, and every type whose records the file holds (a GEO_LAYOUT
    # row of its section code) has a constant.
    records = read(root, RECORDS)
    table_types = {int(m.group(1)): int(m.group(2)) for m in re.finditer(r"^GEO_TYPE\((\d+), (\d+),", records, re.M)}
    laid_out = {int(m.group(1)) for m in re.finditer(r"^GEO_LAYOUT\((\d+),", records, re.M)}
    if not table_types:
        problem(RECORDS, "no GEO_TYPE row")
    for name, number in sorted(types.items()):
        if number not in table_types:
            problem(HEADER, "GEO_TYPE_%s is %d, a type %s has no GEO_TYPE row for" % (name, number, RECORDS))
    for number, section in sorted(table_types.items()):
        if section in laid_out and number not in types.values():
            problem(HEADER, "type %d (section %d) has records in %s, and no GEO_TYPE_* constant"
                    % (number, section, RECORDS))
    # The C++ header's Type: one enumerator for each GEO_TYPE_*, by its name.
    cxx_header = read(root, CXX)
    enum = re.search(r"enum class Type : int16_t \{(.*?)\};", cxx_header, re.S)
    if enum is None:
        problem(CXX, "no enum class Type")
    else:
        named = re.findall(r"^\s*\w+ = GEO_TYPE_(\w+),", enum.group(1), re.M)
        compare_lists(CXX + " enum class Type", named, [n for n, _ in sorted(types.items(), key=lambda t: t[1])],
                      "GEO_TYPE_* constant")
    bare = re.compile(r"\b(DB_Build_Attrib|db_mark|DB_Get_Element_Attribute|DB_Create_Family_Tmp)\s*\(\s*(\d+)\s*[,)]")
    for path, text in c_sources(root, ("tools", "fuzz", "examples", "bench")):
        for number, line in enumerate(text.split("\n"), 1):
            for m in bare.finditer(re.sub(r'"(?:[^"\\]|\\.)*"', '""', line)):
                problem("%s:%d" % (os.path.relpath(path, root), number),
                        "%s(%s, ...): a bare type number; name it with GEO_TYPE_*" % (m.group(1), m.group(2)))

    # ---- The meanings
    table = {}
    for r in rows:
        if r[0] == "code":
            key = (r[1], int(r[2]))
            if key in table:
                problem(HEADER, "GEOEXPORT_RESULT_CODES has two rows for %s %s" % key)
            table[key] = r[3]
            if r[1] not in exports:
                problem(HEADER, "GEOEXPORT_RESULT_CODES: %s is no export" % r[1])
            if not r[3]:
                problem(HEADER, "GEOEXPORT_RESULT_CODES: %s %s has no text" % key)
        elif r[0] == "cxx" and table.get((r[1], int(r[2]))) != r[3]:
            problem("include/geoexport/geoexport.hpp", "Code_Meaning(\"%s\", %s) is \"%s\", the header's \"%s\""
                    % (r[1], r[2], r[3], table.get((r[1], int(r[2])))))
        elif r[0] == "cxx-none" and r[3]:
            problem("include/geoexport/geoexport.hpp", "Code_Meaning(\"%s\", %s) is \"%s\" for a result no row has"
                    % (r[1], r[2], r[3]))
    if not table:
        problem(HEADER, "GEOEXPORT_RESULT_CODES has no row")
    for name, result in sorted(table):
        if result == -1 and name in pointers:
            continue
        if result == 0:
            problem(HEADER, "GEOEXPORT_RESULT_CODES: %s 0 is a success, not a failure" % name)

    # Every creator can fail, and is called by the C++ header's Database
    # and by the Python package's.
    cxx, database = without_comments(read(root, CXX)), read(root, DATABASE)
    for name in declared:
        if "_Create_" not in name:
            continue
        if not any(export == name for export, _ in table):
            problem(HEADER, "GEOEXPORT_RESULT_CODES: the creator %s has no row" % name)
        if not re.search(r"\b%s\s*\(" % name, cxx):
            problem(CXX, "no call of the creator %s (geoexport::Database)" % name)
        if not re.search(r"\.%s\(" % name, database):
            problem(DATABASE, "no method of Database calls the creator %s" % name)

    # Python: the same rows, NULL as code 0.
    python_rows = {(export, code): text for export, codes in errors.MEANINGS.items() for code, text in codes.items()}
    wanted = {(export, 0 if export in pointers and code == -1 else code): text for (export, code), text in table.items()}
    for key in sorted(set(wanted) | set(python_rows)):
        if wanted.get(key) != python_rows.get(key):
            problem(ERRORS, "MEANINGS[%r][%d] is %s, the header's %s"
                    % (key[0], key[1], quoted(python_rows.get(key)), quoted(wanted.get(key))))

    # The docs' table of load codes.
    docs = read(root, DOCS)
    start = docs.find("| Code | Meaning |")
    if start < 0:
        problem(DOCS, "no table of load codes (\"| Code | Meaning |\")")
    else:
        documented = {}
        for line in docs[start:].splitlines()[2:]:
            m = re.match(r"^\| (\d+) \| (.*) \|$", line)
            if not m:
                break
            documented[int(m.group(1))] = m.group(2).replace("\\|", "|")
        if documented.pop(0, None) is None:
            problem(DOCS, "the table of load codes has no row for 0")
        loads = {c: t for (e, c), t in table.items() if e == "Load_Geometry"}
        for c in sorted(set(loads) | set(documented)):
            if loads.get(c) != documented.get(c):
                problem(DOCS, "load code %d is %s, the header's %s" % (c, quoted(documented.get(c)),
                                                                     quoted(loads.get(c))))

    # The header's comments point at the table instead of listing codes.
    for number, line in enumerate(header.splitlines(), 1):
        if re.match(r"^ \*\s+-?\d+\s{2,}\S", line):
            problem("%s:%d" % (HEADER, number), "a code listed in a comment: its meaning belongs in "
                    "GEOEXPORT_RESULT_CODES")

    for p in problems:
        print("contract:", p)
    print("contract: %d exports, %d type numbers, %d result codes compared; %d problems"
          % (len(declared), len(types), len(table), len(problems)))
    return 1 if problems else 0


def quoted(text):
    return "missing" if text is None else '"%s"' % text


if __name__ == "__main__":
    sys.exit(main())
