"""geoexport -- the geometry export library from Python.

    import geoexport
    with geoexport.Database() as db:
        db.set_pen(4, 1)
        p = db.point(10, 20, 0)
        t = db.text((0, -10, 0), "Plate Ø40", height=5)   # str: Windows-1252 unless encoding=
        db.confirm()
        db.save("part.geo", program="my-host", version="1.0")
    doc = geoexport.read("part.geo")     # the file decoded in Python, no library call
    doc.points                           # an (N, 3) numpy array
    with geoexport.Database() as db:
        db.load("part.geo")
        for p in db.elements(geoexport.TYPE_POINT):   # ElementCopy objects, world coordinates
            print(p.name, p.point)

Texts and paths are str or bytes: a str text is encoded in Windows-1252
(the encoding the tools read texts in by default) unless encoding= says
otherwise, bytes are stored as they are; a str path is encoded as the file
system's. The file's text fields (a text, the program name and version)
hold 255 bytes and an element's name 11: a longer one raises ValueError
before any call. A call the library refuses raises geoexport.Error, naming
the export, the code and its meaning; read() raises geoexport.FormatError
with the offset and the fault of a damaged file.

What a Database hands out (Elements, attribute blocks, Outputs) serves it
while it is open; used after it closed, it raises geoexport.ClosedError.
The library is single-threaded with process-wide state: every call into
it, from every Database and thread, holds the one lock geoexport.LOCK, so
threads may share a Database and their calls run one at a time.

from_dxf(dxf_path, geo_path) brings a DXF drawing into a geometry file
(geoexport.dxf_in; it needs ezdxf, imported only when it is called).

The library is looked for as geoexport._native.load says: the path given
(Database(library=...)), $GEOEXPORT_LIBRARY, the library of the tree the
package is installed in, the system's loader.
"""
from . import _native
from ._database import DEFAULT_ENCODING, LOCK, Attributes, Database, Element, ElementCopy, Output, orientation_of
from ._errors import MEANINGS, ClosedError, Error, FormatError
from ._native import (ElementAttributes, ElementRef, GEO_STATUS_DEAD, GEO_STATUS_HIDDEN, GEO_STATUS_NORMAL,
                      TYPE_ARC, TYPE_ATTRIBUTES, TYPE_CIRCLE, TYPE_DIMENSION, TYPE_FAMILY, TYPE_GROUP, TYPE_LINE,
                      TYPE_MODEL, TYPE_POINT, TYPE_POLE, TYPE_POLY, TYPE_PROFILE, TYPE_SEGMENT, TYPE_SPLINE,
                      TYPE_TEXT, load)

__all__ = ["_native", "Database", "Element", "ElementCopy", "Attributes", "Output", "Error", "ClosedError", "FormatError",
           "ElementAttributes", "ElementRef", "LOCK",
           "read", "from_dxf", "load", "orientation_of", "DEFAULT_ENCODING", "MEANINGS",
           "TYPE_POINT", "TYPE_SEGMENT", "TYPE_CIRCLE", "TYPE_ARC", "TYPE_SPLINE", "TYPE_MODEL",
           "TYPE_PROFILE", "TYPE_TEXT", "TYPE_DIMENSION", "TYPE_FAMILY", "TYPE_GROUP", "TYPE_POLE",
           "TYPE_LINE", "TYPE_POLY", "TYPE_ATTRIBUTES",
           "GEO_STATUS_DEAD", "GEO_STATUS_NORMAL", "GEO_STATUS_HIDDEN"]


def read(path, encoding=None):
    """The geometry file at path, decoded in Python (struct and numpy; no
    library call): a Document. See geoexport.reader."""
    from . import reader
    return reader.read(path, encoding=encoding)


def from_dxf(dxf_path, geo_path, **options):
    """A DXF drawing into a geometry file, every element created through a
    Database: a Summary of what was taken over (see geoexport.dxf_in)."""
    from . import dxf_in
    return dxf_in.from_dxf(dxf_path, geo_path, **options)
