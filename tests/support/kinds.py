"""kinds.py -- the kinds of the geometry file as the tests take them: from
the table of records (tools/geofmt/records.def) as the package's reader
(python/geoexport/reader.py) loads it, never from a copy.

    table(reader=None) -> Kinds

reader is a geoexport.reader module already imported (a build tree's
package); without it, the reader of this source tree is imported (it needs
numpy). Kinds holds:

    drawn       section code -> drawn class ("point", "segment", ...), in
                the order the tools draw them
    composites  section code -> what it holds ("group", "family", "profile"),
                in the tools' order
    tables      section code -> the reader's Document field of its records
                ("points", "groups", ...), drawn kinds then composites
    default     element type -> section code, of the types every database
                registers
"""
import collections
import importlib
import os
import sys

Kinds = collections.namedtuple("Kinds", "drawn composites tables default")

_PYTHON = os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, os.pardir, "python")


def singular(noun):
    """records.def's plural nouns in the singular: families -> family."""
    if noun.endswith("ies"):
        return noun[:-3] + "y"
    return noun[:-1] if noun.endswith("s") else noun


def _source_reader():
    if "geoexport.reader" in sys.modules:
        return sys.modules["geoexport.reader"]
    sys.dont_write_bytecode = True  # nothing written into the source tree
    path = os.path.abspath(_PYTHON)
    if path not in sys.path:
        sys.path.insert(0, path)
    return importlib.import_module("geoexport.reader")


def table(reader=None):
    reader = reader or _source_reader()
    rows = sorted((r for r in reader.TYPE_ROWS.values() if r["order"] > 0), key=lambda r: r["order"])
    drawn = {r["code"]: r["drawn"] for r in rows if r["drawn"]}
    composites = {r["code"]: singular(r["name"]) for r in rows if not r["drawn"]}
    tables = {r["code"]: r["name"] for r in rows}
    default = {t: code for t, (code, _, _, always) in reader.TYPES.items() if always}
    return Kinds(drawn, composites, tables, default)
