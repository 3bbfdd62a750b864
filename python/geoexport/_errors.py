"""What each export's failure codes mean, and the exception that carries
them.

The texts are those of GEOEXPORT_RESULT_CODES in geoexport.h, where they are
written once; a test of the source tree (tests/abi/contract_test.py) fails
when one of them here says something else. Unlike the header's table, the
NULL of the exports that return a pointer is code 0 here, as Error.code
gives it."""

# The creators' -1: what each refuses, besides records that could not be
# obtained or stored.
_RECORDS = "its records could not be obtained or stored"
_MEMBERS = ("a member type that has no section code in the file (outside 0 to 255, or not registered by this "
            "process's first new_zarn_db), elems NULL with nb > 0, more members than a record can frame, or "
            + _RECORDS)

# The element queries' refusals, shared by several of them.
_QTYPE = "type is outside 0 to 255 or names no type this process registered"
_QINDEX = "index is negative or not below the type's count"
_QFRAME = "frame is neither GEO_FRAME_STORED nor GEO_FRAME_WORLD"
_QMODEL = "world frame: the element's model names no model"
_QSHORT = "capacity is below *count: the first capacity were copied"
_QPOLES = ("the spline's poles are not all in their table (nb_pts below 0, or first_pole + nb_pts past the "
           "poles)")

MEANINGS = {
    "DB_Get_Element_Attribute": {0: "the type has no attributes or the element does not exist"},
    "DB_Create_Model_Tmp": {-1: "mat is NULL, parent names no existing model (and is not -1), or " + _RECORDS},
    "DB_Create_Point_Tmp": {-1: _RECORDS},
    "DB_Create_Segment_Tmp": {-1: _RECORDS},
    "DB_Create_Circle_3d_Tmp": {-1: _RECORDS},
    "DB_Create_Arc_3d_Tmp": {-1: "orientation is NULL, or " + _RECORDS},
    "DB_Create_Text_Tmp": {-1: "position, x_axis or y_axis is NULL, or " + _RECORDS},
    "DB_Create_Dimension_Tmp": {-1: _MEMBERS},
    "DB_Create_Profile_Tmp": {-1: _MEMBERS},
    "DB_Create_Family_Tmp": {-1: ("the member type (member_type) has no section code in the file (outside 0 to 255, "
                                  "or not registered by this process's first new_zarn_db), even with no members; "
                                  "indices NULL with nb > 0, more members than a record can frame, or " + _RECORDS)},
    "DB_Create_Group_Tmp": {-1: _MEMBERS},
    "db_Create_Pole_C_Tmp": {-1: "xyz is NULL, or " + _RECORDS},
    "db_Create_C_Spline_Tmp": {-1: ("attributes is NULL, nb_pts fewer than 3 or more than 4096, first_pole negative, "
                                    "a pole that does not exist yet (first_pole + nb_pts past the poles created), no "
                                    "database (before new_zarn_db or after close_zarn_db), or " + _RECORDS)},
    "open_geo": {0: ("no file can be written there: path NULL or empty, a missing folder, a directory, a file the "
                     "process may not write, a missing file in a folder where the process may not create one, or "
                     "another user's symbolic link in a sticky folder that anyone may write")},
    "Save_Geometry": {
        16: "a record that the counts promise is missing",
        61: ("no file is open, a write came short, a file position could not be taken or set, the data could not "
             "be flushed, synced or renamed over the target, a record would not fit its 16-bit length prefix, a "
             "section's length or a directory offset would not fit its 32-bit field (a section longer than 2 GiB "
             "- 1 byte, or one starting past that offset), or program_name or program_version is longer than the "
             "255 bytes of its field"),
    },
    "close_geo": {-1: "no stream is open, or (for a device or FIFO written in place) its flush or close failed"},
    "Load_Geometry": {
        4: "no memory for a record, a member list, a text or the read buffer",
        47: "a section code, or the type of a member, that no element type has",
        62: "a read came short although the file holds the bytes",
        63: "path is NULL or names no regular file that can be opened to read",
        64: ("not a geometry file: no header section with \"GEOMETRY\" first, section 40 or a setup section "
             "missing or out of place, or type sections out of ascending type order"),
        65: "a version other than \"1.00\" to \"2.02\" (four bytes exactly)",
        66: ("a section header, or a section's length, runs past the end of the file (or is too short for the "
             "header itself)"),
        67: ("no directory before the type sections, a directory of the wrong size, or one whose entries disagree "
             "with the sections found: a section where the directory places none, an entry naming an offset where "
             "no section of its type starts, or an entry whose code is not its type's"),
        68: ("records that do not fit their section exactly: more than its length can hold, a record running past "
             "its end, a length prefix that disagrees with the record's fields, bytes left after the last record, "
             "a wrong framing flag (a fixed section's too), a fixed section of another count, a type section of "
             "no records, or records of a type that keeps none"),
        69: "no database, or a database holding more than model 0",
        70: "an element whose attribute index names no block of the file",
    },
    "DB_Query_Count": {1: _QTYPE, 5: "out is NULL"},
    "DB_Query_Element": {
        1: _QTYPE, 2: _QINDEX,
        3: "the element is dead (status 0 in its attribute block); *out holds its copy all the same",
        5: "out is NULL", 6: "out_size is smaller than sizeof (GeoElement)", 7: _QFRAME, 8: _QMODEL,
    },
    "DB_Query_Members": {1: _QTYPE, 2: _QINDEX, 5: "count is NULL, or out is NULL with capacity above 0",
                         9: _QSHORT, 10: _QPOLES},
    "DB_Query_Poles": {2: _QINDEX + " (of the splines)", 5: "count is NULL, or xyz is NULL with capacity above 0",
                       7: _QFRAME, 8: _QMODEL, 9: _QSHORT, 10: _QPOLES},
}

# The exports whose failure is a NULL pointer, given as code 0.
_POINTER_RESULTS = ("DB_Get_Element_Attribute", "open_geo")


def meaning(export, code):
    """The documented meaning of code from export, or a text saying there is none."""
    return MEANINGS.get(export, {}).get(code, "a code %s does not document" % export)


class Error(Exception):
    """A call into the library failed: .export names the C export, .code is
    what it returned (0 for a NULL pointer), .meaning what the header says
    that code means."""

    def __init__(self, export, code, meaning_text=None):
        self.export = export
        self.code = int(code)
        self.meaning = meaning_text if meaning_text is not None else meaning(export, self.code)
        super().__init__(export, self.code, self.meaning)

    def __str__(self):
        result = "0 (NULL)" if self.export in _POINTER_RESULTS and self.code == 0 else str(self.code)
        return "%s returned %s: %s" % (self.export, result, self.meaning)


class ClosedError(RuntimeError):
    """Something a Database handed out (an Element, an attribute block or
    its layers, an Output) was used after that Database closed: whatever
    its memory or its numbers hold now belongs to no one, or to another
    Database."""


class FormatError(ValueError):
    """geoexport.read found a fault in the file: .offset is where (bytes from
    the start of the file), .fault what is wrong there."""

    def __init__(self, offset, fault, path=None):
        self.offset = int(offset)
        self.fault = fault
        self.path = path
        super().__init__(offset, fault)

    def __str__(self):
        where = "%s: " % self.path if self.path is not None else ""
        return "%soffset %d: %s" % (where, self.offset, self.fault)
