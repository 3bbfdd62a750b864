/* geoexport.h -- the public interface of the geometry export library.
 *
 * A host application loads the library, builds a geometry database in
 * memory through these exports and writes it as one little-endian binary
 * geometry file. All state is process-wide; call from one thread at a time.
 *
 * Every export has C linkage and the cdecl calling convention, which this
 * header names on 32-bit Windows (GEOEXPORT_CALL) so that a host compiled
 * with another default still calls it so, and is exported under its exact,
 * undecorated name. This header is plain C and
 * may be included from C and C++.
 *
 * The same header serves every build: libgeoexport.so (Linux x86-64) and
 * geoexport.dll for 32-bit (i686) and 64-bit (x86-64) Windows hosts. The
 * exports, their argument types, ElementRef (8 bytes), ElementAttributes
 * (72 bytes) and the file's bytes are the same in all of them. What differs
 * is the width of the pointers the exports take and return (4 bytes in the
 * 32-bit DLL, 8 in the 64-bit ones): a host loads the DLL of its own
 * width, as Windows requires.
 *
 * Elements are created temporary ("_Tmp") and reach the file only after
 * DB_Confirm_All_Tmp. Creators return the new element's index in its type's
 * table, or -1 (nothing is counted then). What each failure result of each
 * export means is written once, in GEOEXPORT_RESULT_CODES at the end of this
 * header; the C++ header, the Python package and the documentation take
 * their texts from it. No export ever stops the process, except new_zarn_db
 * when the database cannot be initialised at all.
 */
#ifndef GEOEXPORT_H
#define GEOEXPORT_H

#include <stddef.h>
#include <stdint.h>

/* ---- Version ------------------------------------------------------------- */

/* The library's version: MAJOR.MINOR.PATCH. These three lines are the one
 * place it is written; the build reads them (the project version, the
 * soname libgeoexport.so.MAJOR, the DLL's version resource, the CMake
 * package and geoexport.pc all follow them). The major number changes when
 * an export changes or goes away; a new export raises the minor number. */
#define GEOEXPORT_VERSION_MAJOR 0
#define GEOEXPORT_VERSION_MINOR 2
#define GEOEXPORT_VERSION_PATCH 0

#define GEOEXPORT_VERSION_STR_(x) #x
#define GEOEXPORT_VERSION_XSTR_(x) GEOEXPORT_VERSION_STR_(x)
/* "0.2.0": the same text as geoexport_version() of the library. */
#define GEOEXPORT_VERSION_STRING                     \
    GEOEXPORT_VERSION_XSTR_(GEOEXPORT_VERSION_MAJOR) \
    "." GEOEXPORT_VERSION_XSTR_(GEOEXPORT_VERSION_MINOR) "." GEOEXPORT_VERSION_XSTR_(GEOEXPORT_VERSION_PATCH)
/* One number to compare in #if: MAJOR * 10000 + MINOR * 100 + PATCH. */
#define GEOEXPORT_VERSION_NUMBER \
    (GEOEXPORT_VERSION_MAJOR * 10000 + GEOEXPORT_VERSION_MINOR * 100 + GEOEXPORT_VERSION_PATCH)

/* GEOEXPORT_CALL: the calling convention of every export, cdecl, written
 * out on 32-bit Windows, where a host compiled with another default (/Gz,
 * -mrtd: stdcall) would otherwise call each export as that, leaving the
 * arguments on its stack. The one convention of the other targets needs no
 * name. It stands between the result type and the name, where MSVC and gcc
 * both take it. */
#if defined(_WIN32) && !defined(_WIN64)
#    define GEOEXPORT_CALL __cdecl
#else
#    define GEOEXPORT_CALL
#endif

#if defined(_WIN32)
#    if defined(GEOEXPORT_BUILDING)
#        define GEOEXPORT_API __declspec(dllexport)
#    else
#        define GEOEXPORT_API
#    endif
#elif defined(__GNUC__)
#    define GEOEXPORT_API __attribute__((visibility("default")))
#else
#    define GEOEXPORT_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Shared types -------------------------------------------------------- */

/* A 4x4 homogeneous matrix: 16 doubles, row-major, points as column vectors,
 * translation in column 3 (elements 3, 7 and 11). */
typedef double Mat4[16];

/* The element types, by number: what DB_Build_Attrib,
 * DB_Get_Element_Attribute, db_mark and DB_Create_Family_Tmp take and
 * ElementRef.type holds. Each number is also that type's table; the file
 * names a type by its section code instead (docs/file-format.md). */
#define GEO_TYPE_POINT 0       /* DB_Create_Point_Tmp, tag PT        */
#define GEO_TYPE_LINE 1        /* registered, never holds records    */
#define GEO_TYPE_SEGMENT 2     /* DB_Create_Segment_Tmp, SEG         */
#define GEO_TYPE_CIRCLE 3      /* DB_Create_Circle_3d_Tmp, CIR       */
#define GEO_TYPE_ARC 4         /* DB_Create_Arc_3d_Tmp, ARC          */
#define GEO_TYPE_SPLINE 5      /* db_Create_C_Spline_Tmp, SPL        */
#define GEO_TYPE_MODEL 8       /* DB_Create_Model_Tmp, REF           */
#define GEO_TYPE_PROFILE 11    /* DB_Create_Profile_Tmp, PF          */
#define GEO_TYPE_TEXT 13       /* DB_Create_Text_Tmp, TEXT           */
#define GEO_TYPE_POLY 14       /* registered, never holds records    */
#define GEO_TYPE_DIMENSION 15  /* DB_Create_Dimension_Tmp, DIM       */
#define GEO_TYPE_FAMILY 20     /* DB_Create_Family_Tmp, FAM          */
#define GEO_TYPE_GROUP 21      /* DB_Create_Group_Tmp, GRP           */
#define GEO_TYPE_ATTRIBUTES 30 /* the attribute blocks, no tag       */
#define GEO_TYPE_POLE 31       /* db_Create_Pole_C_Tmp, no tag       */

/* One reference to an element: its element type (GEO_TYPE_*; only the low
 * 16 bits are used) and its index in that type's table. 8 bytes. */
typedef struct ElementRef {
    int32_t type;
    int32_t index;
} ElementRef;

/* The 72-byte attribute block of an element. The host may keep its address
 * (DB_Get_Element_Attribute) and read or change any field directly: records
 * never move while their table grows. Offsets are fixed on every target. */
typedef struct ElementAttributes {
    char name[12];       /*  0: NUL-terminated, tag and number, e.g. "PT12" */
    int16_t group_links; /* 12: membership marker, 0                        */
    uint8_t gap0[2];     /* 14: no field                                    */
    uint32_t attr_flags; /* 16: GEO_ATTR_* fields, below                    */
    uint8_t layers[32];  /* 20: layer n is bit 7 - n%8 of byte n/8          */
    uint16_t user_word;  /* 52: host-defined                                */
    uint8_t gap1[2];     /* 54: no field                                    */
    int32_t user_long;   /* 56: host-defined                                */
    uint8_t colour;      /* 60: colour index                                */
    uint8_t pen;         /* 61: pen                                         */
    uint8_t gap2[2];     /* 62: no field                                    */
    int32_t model;       /* 64: owning model, -1 for none (a model: parent) */
    int32_t spare;       /* 68: not written to the file                     */
} ElementAttributes;

/* Fields of ElementAttributes.attr_flags: value = (flags & MASK) >> SHIFT.
 * Reached through masks and shifts, never C bit-fields, whose layout each
 * compiler chooses. */
#define GEO_ATTR_PHYS_DEP_SHIFT 0 /* 1 bit: a dimension measures it  */
#define GEO_ATTR_PHYS_DEP_MASK 0x00000001u
#define GEO_ATTR_USER_BIT_1_SHIFT 1
#define GEO_ATTR_USER_BIT_1_MASK 0x00000002u
#define GEO_ATTR_USER_BIT_2_SHIFT 2
#define GEO_ATTR_USER_BIT_2_MASK 0x00000004u
#define GEO_ATTR_STATUS_SHIFT 3 /* 2 bits: GEO_STATUS_*            */
#define GEO_ATTR_STATUS_MASK 0x00000018u
#define GEO_ATTR_USER_CODE_3_SHIFT 5 /* 3 bits */
#define GEO_ATTR_USER_CODE_3_MASK 0x000000E0u
#define GEO_ATTR_USER_CODE_2_SHIFT 8 /* 2 bits */
#define GEO_ATTR_USER_CODE_2_MASK 0x00000300u
#define GEO_ATTR_USER_CODE_4_SHIFT 10 /* 4 bits */
#define GEO_ATTR_USER_CODE_4_MASK 0x00003C00u

#define GEO_STATUS_DEAD 0
#define GEO_STATUS_NORMAL 1
#define GEO_STATUS_HIDDEN 2

/* The open output stream of the geometry file (opaque). */
typedef struct GeoFile GeoFile;

/* ---- Database lifecycle -------------------------------------------------- */

/* Creates the database. The first call in the process registers the element
 * types chosen by flags (2: surface types, 4: machining types, 8: machining
 * types and type 80; other bits ignored) and creates the confirmed identity
 * model 0. Later calls reuse that registry whatever their flags and create
 * no model. Returns 0. Ends the process (exit status 2) only when the
 * registry cannot be built. */
GEOEXPORT_API int32_t GEOEXPORT_CALL new_zarn_db(int32_t flags);

/* Empties every element table and releases what the records own; the
 * registry stays for the next new_zarn_db. */
GEOEXPORT_API void GEOEXPORT_CALL close_zarn_db(void);

/* ---- Attributes ---------------------------------------------------------- */

/* Resets the default attribute block: all zero, status 1 (normal),
 * user_code_4 2, model -1. */
GEOEXPORT_API void GEOEXPORT_CALL DB_Init_Default_Attrib(void);

/* Sets the default colour and pen to the low bytes of the arguments. */
GEOEXPORT_API void GEOEXPORT_CALL DB_Set_Pen(int32_t colour, int32_t pen);

/* Adds layer (layer mod 256) to the default layer set. Returns the address
 * of the default block's 32-byte layer set. */
GEOEXPORT_API uint8_t *GEOEXPORT_CALL DB_Set_Layer(uint32_t layer);

/* Sets the default model. Returns model. */
GEOEXPORT_API int32_t GEOEXPORT_CALL DB_Set_Model(int32_t model);

/* Copies the default block into the element's own block and names it: the
 * type's tag followed by the number of the type's latest creation (PT1,
 * SEG1, ...). Does nothing for a type without attributes or a missing
 * element. */
GEOEXPORT_API void GEOEXPORT_CALL DB_Build_Attrib(int16_t type, int32_t index);

/* Returns the address of the element's attribute block, or NULL
 * (GEOEXPORT_RESULT_CODES: the type has no attributes or the element does
 * not exist). */
GEOEXPORT_API ElementAttributes *GEOEXPORT_CALL DB_Get_Element_Attribute(int16_t type, int32_t index);

/* ---- Confirmation -------------------------------------------------------- */

/* Confirms every temporary element of every type. */
GEOEXPORT_API void GEOEXPORT_CALL DB_Confirm_All_Tmp(void);

/* Returns the number of records of the type (0 to 255), temporary ones
 * included: the index the next element of that type receives. 0 for a type
 * outside 0 to 255. */
GEOEXPORT_API int32_t GEOEXPORT_CALL db_mark(int16_t type);

/* ---- Models and matrices ------------------------------------------------- */

/* Creates a model (reference frame) placed by mat in its parent's frame;
 * parent -1 places it in the world. Returns its index, or -1
 * (GEOEXPORT_RESULT_CODES). */
GEOEXPORT_API int32_t GEOEXPORT_CALL DB_Create_Model_Tmp(const double *mat, int32_t parent);

/* Sets m to the identity and returns m; NULL when m is NULL. */
GEOEXPORT_API double *GEOEXPORT_CALL Mat4_Set_Ident(double *m);

/* ---- Points, segments, circles and arcs ---------------------------------- */

/* A point at (x, y, z). Returns its index in table 0, or -1. */
GEOEXPORT_API int32_t GEOEXPORT_CALL DB_Create_Point_Tmp(double x, double y, double z);

/* A straight segment between two points. Returns its index, or -1. */
GEOEXPORT_API int32_t GEOEXPORT_CALL DB_Create_Segment_Tmp(double x1, double y1, double z1, double x2,
                                                           double y2, double z2);

/* A full circle: centre, radius (the file holds its absolute value) and the
 * normal of its plane. Returns its index, or -1. */
GEOEXPORT_API int32_t GEOEXPORT_CALL DB_Create_Circle_3d_Tmp(double cx, double cy, double cz, double r,
                                                             double nx, double ny, double nz);

/* A circular arc in the plane that orientation (9 doubles, row-major; its
 * columns are the plane's X axis, Y axis and normal in the world) carries
 * into the world, centred at (cx, cy, cz). The sign of r is the sense:
 * positive runs counter-clockwise from a1 to a2 (radians, in the plane).
 * user_flag is stored and written, never interpreted. Returns its index,
 * or -1 (GEOEXPORT_RESULT_CODES). */
GEOEXPORT_API int32_t GEOEXPORT_CALL DB_Create_Arc_3d_Tmp(double cx, double cy, double cz, double r,
                                                          const double *orientation, double a1, double a2,
                                                          char user_flag);

/* ---- Texts and dimensions ------------------------------------------------ */

/* A text at position (3 doubles), written along x_axis in the plane of
 * x_axis and y_axis (3 doubles each), with character height. text is a
 * NUL-terminated string, or NULL (an empty text). Its bytes are stored as
 * the host gives them, in no encoding the library knows of and with no
 * conversion: the file holds the length and the bytes up to the first NUL,
 * at most the first 255 of them. The tools read those bytes as
 * Windows-1252 unless their --encoding option says otherwise (utf-8,
 * latin-1); a UTF-8 text cut at 255 bytes may end inside a character.
 * Returns its index, or -1 (GEOEXPORT_RESULT_CODES). */
GEOEXPORT_API int32_t GEOEXPORT_CALL DB_Create_Text_Tmp(const double *position, const double *x_axis,
                                                        const double *y_axis, const char *text,
                                                        double height);

/* A dimension of the given kind (0 horizontal, 1 vertical, 2 oblique,
 * 3 angular, 4 radius, 5 annotation, 6 comment) measuring nb members. Each
 * member's attribute block is marked (phys_dep set, status normal). The
 * thirteen doubles are stored as floats. Returns its index, or -1
 * (GEOEXPORT_RESULT_CODES), and nothing is stored or marked then. A member
 * of a registered type is taken whether or not its table holds that
 * record, now or at the save. */
GEOEXPORT_API int32_t GEOEXPORT_CALL DB_Create_Dimension_Tmp(char kind, char is_extern, uint16_t nb,
                                                             const ElementRef *elems, double g0, double g1,
                                                             double g2, double g3, double g4, double g5,
                                                             double g6, double g7, double x, double y,
                                                             double h, double arrows_length,
                                                             double arrows_angle, char nb_decimal);

/* ---- Profiles, families and groups --------------------------------------- */

/* A profile of nb members (kept in the caller's order) with its parametric
 * description; only bit 0 of closed and of mat counts. Returns its index,
 * or -1 (GEOEXPORT_RESULT_CODES: as for dimensions). */
GEOEXPORT_API int32_t GEOEXPORT_CALL DB_Create_Profile_Tmp(char kind, uint16_t nb, const ElementRef *elems,
                                                           double z_rough, double z_curr, double z_finish,
                                                           double x, double y, double z, double b, double h,
                                                           double a, double sx, double sy, double r,
                                                           char closed, char mat);

/* A family: nb elements of the one type member_type, by index. Returns its
 * index, or -1 (GEOEXPORT_RESULT_CODES). */
GEOEXPORT_API int32_t GEOEXPORT_CALL DB_Create_Family_Tmp(int16_t member_type, uint16_t nb,
                                                          const int32_t *indices);

/* A group: nb elements of any types. Returns its index, or -1
 * (GEOEXPORT_RESULT_CODES: as for dimensions). */
GEOEXPORT_API int32_t GEOEXPORT_CALL DB_Create_Group_Tmp(uint16_t nb, const ElementRef *elems);

/* ---- Curve splines ------------------------------------------------------- */

/* A pole (control point) of a curve spline. Returns its index, or -1. */
GEOEXPORT_API int32_t GEOEXPORT_CALL db_Create_Pole_C_Tmp(const double xyz[3]);

/* A uniform cubic B-spline over the nb_pts poles first_pole, first_pole+1,
 * ... (create them first, consecutively), with a copy of the attribute
 * block given. point_index is stored and written, never interpreted.
 * Returns its index, or -1 (GEOEXPORT_RESULT_CODES). */
GEOEXPORT_API int32_t GEOEXPORT_CALL db_Create_C_Spline_Tmp(char type, int16_t nb_pts, int32_t first_pole,
                                                            int32_t point_index,
                                                            const ElementAttributes *attributes);

/* ---- Geometry file ------------------------------------------------------- */

/* Makes the file at path the output stream. Returns its handle, or NULL
 * when no file can be written there (GEOEXPORT_RESULT_CODES says which
 * paths). A stream still open from an earlier open_geo is flushed and
 * closed first, whether or not this one opens.
 *
 * A file the process may not write is one an open for writing would
 * refuse (root may write one of mode 0444; on Windows a read-only file is
 * refused to everyone); a link is followed only as the kernel's rule for
 * sticky folders would follow it, at each link of a chain. Either way:
 * NULL, errno EACCES (Windows: ERROR_ACCESS_DENIED), and the TRACE log
 * names a refused link. docs/hosts.md, "Links and read-only files", gives the rule.
 *
 * Saves never write into the file they replace: each Save_Geometry writes
 * a temporary file beside it (".NAME.RANDOM.incomplete", created only where
 * no name exists, cut to fit the folder's name limit), pushes it to the
 * disk and renames it over path in one step once it is complete, so path
 * holds the earlier file or the new one at every moment, also when the
 * process is killed. Until a save succeeds, path keeps what it held. A
 * symbolic link at path that is followed stays a link (its target is
 * replaced), and the new file takes the earlier file's mode, owner (where
 * the process may set it) and extended attributes (those it may not set
 * are named on the TRACE log). A file with several names (hard links) is
 * replaced under path only: its other names keep the earlier file, and the
 * TRACE log says so.
 * A path that names a device or FIFO is written in place.
 *
 * Where no temporary file can be made beside an existing file the process
 * may write (a folder it may not create files in), or the temporary file
 * may not replace it (a sticky folder, a file another program holds open
 * on Windows), saves write the file itself instead, synced, and the TRACE
 * log gives the reason. That is not crash-safe: a save killed or failing
 * part way through leaves that file damaged.
 *
 * Opening, saving and closing need no heap memory, neither the library's
 * nor the C runtime's. */
GEOEXPORT_API GeoFile *GEOEXPORT_CALL open_geo(const char *path);

/* Writes the confirmed contents of the database into the open stream, after
 * what earlier saves into the same stream wrote: those bytes are read back
 * from the file this stream wrote, never from path, which another program
 * may have replaced since.
 * unused is never read; program_name and program_version are texts of at
 * most 255 bytes (NULL is written as an empty text); program_date is
 * written unchanged; setup not 0 adds the setup sections. Returns 0 when
 * the whole file reached the operating system, else the first error met:
 * 16 or 61 (GEOEXPORT_RESULT_CODES). A name or version longer than its
 * field would be cut: the save writes no file then, as for a short write.
 * On any failure the path keeps the file it held (written in place, see
 * open_geo: as the failure left it), and a later save into the same stream
 * may succeed.
 * A save writes its file on a helper thread of its own while it encodes
 * the next bytes; the thread starts with every signal blocked and has ended
 * when Save_Geometry returns. Where the system gives no thread (the memory
 * it takes for one is refused), the save writes the same bytes itself. */
GEOEXPORT_API int32_t GEOEXPORT_CALL Save_Geometry(int32_t unused, const char *program_name,
                                                   const char *program_version, int32_t program_date,
                                                   int32_t setup);

/* Closes the output stream. Returns 0, or -1 (GEOEXPORT_RESULT_CODES). */
GEOEXPORT_API int32_t GEOEXPORT_CALL close_geo(void);

/* ---- Version of the loaded library -------------------------------------- */

/* Returns the version of the library that is loaded, "MAJOR.MINOR.PATCH":
 * GEOEXPORT_VERSION_STRING of the header it was built with. A host compares
 * it with the header it was compiled against. The text is static; the
 * caller never frees it. Beyond the 26 exports. */
GEOEXPORT_API const char *GEOEXPORT_CALL geoexport_version(void);

/* ---- Loading a geometry file --------------------------------------------- */

/* Reads the geometry file at path back into the database. The database must
 * hold nothing but model 0 (the identity model of the first new_zarn_db)
 * and its attribute block, or nothing at all: the file's contents take
 * their place. After a load the tables hold exactly the file's records, all
 * confirmed; every element keeps its index, its attribute block and its
 * references as the file gives them; each type's next name number is the
 * one its section carries; models get their absolute and inverse matrices
 * as at creation. Save_Geometry then writes the same file again (apart from
 * the time stamp; the host passes the program name, version, date and setup
 * it wants written). Files of versions 1.00 to 2.02 are read, the version
 * text exactly "M.NN" as written; a save writes them as 2.02. The host may
 * go on creating elements and save again.
 *
 * A file of several saves (Save_Geometry called more than once on one open
 * stream appends a whole file each time) loads its last save: the one the
 * host wrote last. Every save is read and checked; a damaged or cut save,
 * earlier or later, fails the whole load with its code, so that an earlier
 * save is never taken for the file when a later one is broken.
 *
 * A load that fails changes nothing: the database is exactly as before the
 * call. Nothing is allocated that the file's bytes do not back. Each
 * failure writes one line naming the offset and the fault on the TRACE log.
 * Returns 0, or a code from 4 to 70 (GEOEXPORT_RESULT_CODES). */
GEOEXPORT_API int32_t GEOEXPORT_CALL Load_Geometry(const char *path);

/* ---- Element queries ----------------------------------------------------- */

/* What a host reads back from the database, element by element: after a
 * Load_Geometry, or of what it created itself. Beyond the 26 exports. The
 * queries copy out; they change nothing and allocate nothing.
 *
 * A query names an element by its type (GEO_TYPE_*) and its index in that
 * type's table, 0 to GeoElementCount.count - 1: confirmed and temporary
 * elements alike (GEO_ELEMENT_CONFIRMED says which). frame chooses the
 * coordinates:
 *
 *   GEO_FRAME_STORED  as the record holds them: in the frame of the
 *                     element's model (its attribute block's model).
 *   GEO_FRAME_WORLD   in the world: through the absolute matrix M of that
 *                     model (its chain of parents, composed as at its
 *                     creation). An element of model -1, and every element
 *                     of a type without attribute blocks (poles), is
 *                     already in the world.
 *
 * In the world frame, with R the 3x3 linear part of M:
 *   - points (a point, a segment's ends, centres, a text's position, a
 *     profile's position, an arc's end points, a spline's poles) map as
 *     M * (x, y, z, 1);
 *   - directions that lie in the element (a text's two axes) map by R and
 *     keep the length they had; a normal (a circle's, a profile's) maps by
 *     the cofactor matrix of R, normal to the image of its plane, and keeps
 *     its length; an arc's orientation becomes the right-handed orthonormal
 *     frame whose X axis is R * X and whose plane is the image of its plane,
 *     so that its angles and the sign of its radius keep their meaning;
 *   - lengths (radii, a segment's length, a text's height, a dimension's
 *     text height, arrow length and, for a radius dimension, geom[2]) are
 *     multiplied by GeoElement.scale, the cube root of |det R|. That is the
 *     scale of a model that scales uniformly, exactly. A model that scales
 *     unevenly (or shears) turns a circle into an ellipse that no record
 *     holds: the query then gives the circle of the mean scale, sets
 *     GEO_ELEMENT_UNEVEN, and only the points it gives are exact images;
 *   - boxes (GeoExtents) become the box of the eight transformed corners;
 *   - a dimension's plane values (geom, x, y) and a profile's Z levels and
 *     shape parameters (whose meaning goes by kind: lengths, angles, counts,
 *     indices) stay as stored; their places in the world are given beside
 *     them (GeoDimension.points, text_position, plane_x and plane_y; the
 *     profile's point and normal);
 *   - a model's matrix is its absolute one (its placement in the world)
 *     instead of its placement in its parent's frame.
 *
 * Every struct below has the same size and field offsets on every target
 * and under any #pragma pack: each field lies at a multiple of its own
 * size and each struct's size is a multiple of 8. */

#define GEO_FRAME_STORED 0
#define GEO_FRAME_WORLD 1

/* GeoElement.flags */
#define GEO_ELEMENT_CONFIRMED 0x1u      /* below the type's confirmed count     */
#define GEO_ELEMENT_HAS_ATTRIBUTES 0x2u /* attributes holds the element's block */
#define GEO_ELEMENT_UNEVEN 0x4u         /* world frame, a model not scaling evenly */

/* A type's counts. 8 bytes. */
typedef struct GeoElementCount {
    uint32_t count;     /* 0: records in the table, temporary ones included */
    uint32_t confirmed; /* 4: records 0 to confirmed - 1 are confirmed      */
} GeoElementCount;

/* A box: the minimum corner, then the maximum corner. The record's floats,
 * widened; an empty box (a minimum above its maximum) is given as stored,
 * in either frame. 48 bytes. */
typedef struct GeoExtents {
    double min[3];
    double max[3];
} GeoExtents;

/* GEO_TYPE_POINT and GEO_TYPE_POLE. 24 bytes. */
typedef struct GeoPoint {
    double point[3];
} GeoPoint;

/* GEO_TYPE_SEGMENT. 56 bytes. */
typedef struct GeoSegment {
    double start[3];
    double end[3];
    double length; /* the record's, scaled */
} GeoSegment;

/* GEO_TYPE_CIRCLE. 56 bytes. */
typedef struct GeoCircle {
    double centre[3];
    double radius; /* as the record holds it (the file holds |radius|), scaled */
    double normal[3];
} GeoCircle;

/* GEO_TYPE_ARC. 184 bytes. */
typedef struct GeoArc {
    double centre[3];      /*   0 */
    double radius;         /*  24: signed, the sign is the sense; scaled      */
    double orientation[9]; /*  32: row-major; its columns the plane's X, Y and normal */
    double start_angle;    /* 104: radians, in the plane                      */
    double end_angle;      /* 112 */
    double start_point[3]; /* 120: derived */
    double end_point[3];   /* 144: derived */
    int32_t user_flag;     /* 168: the host's, as stored (a char)             */
    int32_t is_3d;         /* 172: 1 when the stored orientation is not the identity */
    int32_t gap[2];        /* 176: no field */
} GeoArc;

/* GEO_TYPE_TEXT. 360 bytes. */
typedef struct GeoText {
    double position[3]; /*   0: the record's floats, widened */
    double x_axis[3];   /*  24: direction of writing         */
    double y_axis[3];   /*  48: second direction of its plane */
    double height;      /*  72: kind 0; scaled               */
    int32_t plane;      /*  80: axis code of the plane (0, +-1, +-2, +-3), of the given axes */
    int32_t kind;       /*  84: 0, the only kind a creator makes */
    int32_t values[3];  /*  88: a kind other than 0: its two 16-bit values and its 32-bit one */
    uint32_t length;    /* 100: bytes of the stored text, up to its NUL      */
    char text[256];     /* 104: its first 255 bytes at most, NUL-terminated   */
} GeoText;

/* GEO_TYPE_DIMENSION. 336 bytes. Members: DB_Query_Members. */
typedef struct GeoDimension {
    int32_t kind;            /*   0: 0 horizontal ... 6 comment           */
    int32_t is_extern;       /*   4 */
    int32_t nb_decimal;      /*   8 */
    uint32_t nb_members;     /*  12 */
    double geom[8];          /*  16: plane values by kind, as stored (a radius dimension's geom[2] scaled) */
    double x;                /*  80: plane position of its text, as stored */
    double y;                /*  88 */
    double h;                /*  96: text height, scaled */
    double arrows_length;    /* 104: scaled */
    double arrows_angle;     /* 112: radians */
    double points[12];       /* 120: (geom[0], geom[1]), (geom[2], geom[3]), ... as four points
                              *      of its plane (z 0), three doubles each */
    double text_position[3]; /* 216: (x, y) as a point of its plane */
    double plane_x[3];       /* 240: the plane's X direction, unit length */
    double plane_y[3];       /* 264: its Y direction, unit length */
    GeoExtents extents;      /* 288: box of the members, built at creation */
} GeoDimension;

/* GEO_TYPE_PROFILE. 192 bytes. Members: DB_Query_Members. */
typedef struct GeoProfile {
    int32_t kind;        /*   0: the file's 16-bit kind code           */
    int32_t closed;      /*   4: 0 or 1 */
    int32_t mat;         /*   8: 0 or 1 */
    uint32_t nb_members; /*  12 */
    double z_rough;      /*  16: as stored */
    double z_curr;       /*  24 */
    double z_finish;     /*  32 */
    double point[3];     /*  40: position of the parametric shape */
    double normal[3];    /*  64 */
    double shape[6];     /*  88: b, h, a, sx, sy, r, as stored */
    GeoExtents extents;  /* 136 */
    int32_t gap[2];      /* 184: no field */
} GeoProfile;

/* GEO_TYPE_FAMILY and GEO_TYPE_GROUP. 56 bytes. Members: DB_Query_Members. */
typedef struct GeoCollection {
    int32_t member_type; /*  0: a family's one member type; -1 for a group */
    uint32_t nb_members; /*  4 */
    GeoExtents extents;  /*  8 */
} GeoCollection;

/* GEO_TYPE_SPLINE. 64 bytes. Poles: DB_Query_Poles. */
typedef struct GeoSpline {
    int32_t spline_type; /*  0: the host's type code                   */
    int32_t nb_pts;      /*  4: number of poles                        */
    int32_t first_pole;  /*  8: index of the first pole (GEO_TYPE_POLE) */
    int32_t point_index; /* 12: an associated point, or -1             */
    GeoExtents extents;  /* 16: box of the curve                       */
} GeoSpline;

/* GEO_TYPE_MODEL. 136 bytes. */
typedef struct GeoModel {
    int32_t parent;    /*  0: the parent model, -1 for the world */
    int32_t gap;       /*  4: no field */
    double matrix[16]; /*  8: stored: mat_local; world: the absolute matrix */
} GeoModel;

/* One element, as DB_Query_Element copies it. 464 bytes. */
typedef struct GeoElement {
    uint32_t size;                /*   0: bytes of this struct: sizeof (GeoElement) */
    int32_t type;                 /*   4: GEO_TYPE_*: which member of data holds it */
    int32_t index;                /*   8 */
    int32_t frame;                /*  12: GEO_FRAME_* */
    uint32_t flags;               /*  16: GEO_ELEMENT_* */
    int32_t model;                /*  20: the model whose frame it is stored in: -1 for none,
                                    *      for a model (its parent is data.model.parent) and for
                                    *      an attribute block (GEO_TYPE_ATTRIBUTES) */
    double scale;                 /*  24: the factor its lengths were multiplied by: 1 stored */
    ElementAttributes attributes; /*  32: a copy of its block; zero without one */
    union {
        GeoPoint point; /* GEO_TYPE_POINT, GEO_TYPE_POLE */
        GeoSegment segment;
        GeoCircle circle;
        GeoArc arc;
        GeoText text;
        GeoDimension dimension;
        GeoProfile profile;
        GeoCollection collection; /* GEO_TYPE_FAMILY, GEO_TYPE_GROUP */
        GeoSpline spline;
        GeoModel model;
        uint8_t bytes[360]; /* the other types: zero */
    } data;                 /* 104 */
} GeoElement;

/* Copies the counts of type into *out. Returns 0, or a code
 * (GEOEXPORT_RESULT_CODES). */
GEOEXPORT_API int32_t GEOEXPORT_CALL DB_Query_Count(int16_t type, GeoElementCount *out);

/* Copies element (type, index) into *out, in frame (GEO_FRAME_*); out_size
 * is the room at out (sizeof (GeoElement), or more). Returns 0, or a code
 * (GEOEXPORT_RESULT_CODES); *out is written only on 0 and on a dead
 * element (status GEO_STATUS_DEAD in its block), which is copied all the
 * same. A block that DB_Build_Attrib never filled, model 0's included, has
 * status 0 too. */
GEOEXPORT_API int32_t GEOEXPORT_CALL DB_Query_Element(int16_t type, int32_t index, int32_t frame,
                                                      GeoElement *out, uint32_t out_size);

/* The members of a dimension, profile, family or group, in their order (a
 * family's as references of its member type), or the poles of a spline as
 * references of GEO_TYPE_POLE: *count := how many it has (0 for the other
 * types), and the first capacity of them into out (which may be NULL when
 * capacity is 0). Returns 0 when all of them fit, or a code
 * (GEOEXPORT_RESULT_CODES). */
GEOEXPORT_API int32_t GEOEXPORT_CALL DB_Query_Members(int16_t type, int32_t index, ElementRef *out,
                                                      uint32_t capacity, uint32_t *count);

/* The poles of spline index in frame, three doubles each: *count := nb_pts,
 * and the first capacity poles into xyz (NULL when capacity is 0). Returns
 * 0 when all of them fit, or a code (GEOEXPORT_RESULT_CODES). */
GEOEXPORT_API int32_t GEOEXPORT_CALL DB_Query_Poles(int32_t index, int32_t frame, double *xyz,
                                                    uint32_t capacity, uint32_t *count);

/* ---- The export list ----------------------------------------------------- */

/* The 26 exports of the host interface, in this header's order: X(name)
 * for each. A host that loads the library by hand resolves them from this
 * list (#define X(name) ...; GEOEXPORT_EXPORTS(X)). */
#define GEOEXPORT_EXPORTS(X)    \
    X(new_zarn_db)              \
    X(close_zarn_db)            \
    X(DB_Init_Default_Attrib)   \
    X(DB_Set_Pen)               \
    X(DB_Set_Layer)             \
    X(DB_Set_Model)             \
    X(DB_Build_Attrib)          \
    X(DB_Get_Element_Attribute) \
    X(DB_Confirm_All_Tmp)       \
    X(db_mark)                  \
    X(DB_Create_Model_Tmp)      \
    X(Mat4_Set_Ident)           \
    X(DB_Create_Point_Tmp)      \
    X(DB_Create_Segment_Tmp)    \
    X(DB_Create_Circle_3d_Tmp)  \
    X(DB_Create_Arc_3d_Tmp)     \
    X(DB_Create_Text_Tmp)       \
    X(DB_Create_Dimension_Tmp)  \
    X(DB_Create_Profile_Tmp)    \
    X(DB_Create_Family_Tmp)     \
    X(DB_Create_Group_Tmp)      \
    X(db_Create_Pole_C_Tmp)     \
    X(db_Create_C_Spline_Tmp)   \
    X(open_geo)                 \
    X(Save_Geometry)            \
    X(close_geo)

/* The exports beyond the 26, in this header's order. */
#define GEOEXPORT_EXTRA_EXPORTS(X) \
    X(geoexport_version)           \
    X(Load_Geometry)               \
    X(DB_Query_Count)              \
    X(DB_Query_Element)            \
    X(DB_Query_Members)            \
    X(DB_Query_Poles)

/* ---- Result codes -------------------------------------------------------- */

/* What each failure result of an export means: X(export, result, meaning),
 * one row for each result an export gives when it fails; -1 stands for the
 * NULL of the exports that return a pointer (DB_Get_Element_Attribute,
 * open_geo). These rows are the one place the meanings are written:
 * geoexport::Code_Meaning (geoexport/geoexport.hpp), the Python package's
 * geoexport.MEANINGS and docs/file-format.md give the same texts. */
#define GEOEXPORT_RECORDS_LOST_ "its records could not be obtained or stored"
#define GEOEXPORT_MEMBERS_REFUSED_                                                                     \
    "a member type that has no section code in the file (outside 0 to 255, or not registered by this " \
    "process's first new_zarn_db), elems NULL with nb > 0, more members than a record can frame, "     \
    "or " GEOEXPORT_RECORDS_LOST_
#define GEOEXPORT_QUERY_TYPE_ "type is outside 0 to 255 or names no type this process registered"
#define GEOEXPORT_QUERY_INDEX_ "index is negative or not below the type's count"
#define GEOEXPORT_QUERY_FRAME_ "frame is neither GEO_FRAME_STORED nor GEO_FRAME_WORLD"
#define GEOEXPORT_QUERY_MODEL_ "world frame: the element's model names no model"
#define GEOEXPORT_QUERY_SHORT_ "capacity is below *count: the first capacity were copied"
#define GEOEXPORT_QUERY_POLES_ \
    "the spline's poles are not all in their table (nb_pts below 0, or first_pole + nb_pts past the poles)"
#define GEOEXPORT_RESULT_CODES(X)                                                                            \
    X(DB_Get_Element_Attribute, -1, "the type has no attributes or the element does not exist")              \
    X(DB_Create_Model_Tmp, -1,                                                                               \
      "mat is NULL, parent names no existing model (and is not -1), or " GEOEXPORT_RECORDS_LOST_)            \
    X(DB_Create_Point_Tmp, -1, GEOEXPORT_RECORDS_LOST_)                                                      \
    X(DB_Create_Segment_Tmp, -1, GEOEXPORT_RECORDS_LOST_)                                                    \
    X(DB_Create_Circle_3d_Tmp, -1, GEOEXPORT_RECORDS_LOST_)                                                  \
    X(DB_Create_Arc_3d_Tmp, -1, "orientation is NULL, or " GEOEXPORT_RECORDS_LOST_)                          \
    X(DB_Create_Text_Tmp, -1, "position, x_axis or y_axis is NULL, or " GEOEXPORT_RECORDS_LOST_)             \
    X(DB_Create_Dimension_Tmp, -1, GEOEXPORT_MEMBERS_REFUSED_)                                               \
    X(DB_Create_Profile_Tmp, -1, GEOEXPORT_MEMBERS_REFUSED_)                                                 \
    X(DB_Create_Family_Tmp, -1,                                                                              \
      "the member type (member_type) has no section code in the file (outside 0 to 255, or not registered "  \
      "by this process's first new_zarn_db), even with no members; indices NULL with nb > 0, more members "  \
      "than a record can frame, or " GEOEXPORT_RECORDS_LOST_)                                                \
    X(DB_Create_Group_Tmp, -1, GEOEXPORT_MEMBERS_REFUSED_)                                                   \
    X(db_Create_Pole_C_Tmp, -1, "xyz is NULL, or " GEOEXPORT_RECORDS_LOST_)                                  \
    X(db_Create_C_Spline_Tmp, -1,                                                                            \
      "attributes is NULL, nb_pts fewer than 3 or more than 4096, first_pole negative, a pole that does "    \
      "not exist yet (first_pole + nb_pts past the poles created), no database (before new_zarn_db or "      \
      "after close_zarn_db), or " GEOEXPORT_RECORDS_LOST_)                                                   \
    X(open_geo, -1,                                                                                          \
      "no file can be written there: path NULL or empty, a missing folder, a directory, a file the process " \
      "may not write, a missing file in a folder where the process may not create one, or another user's "   \
      "symbolic link in a sticky folder that anyone may write")                                              \
    X(Save_Geometry, 16, "a record that the counts promise is missing")                                      \
    X(Save_Geometry, 61,                                                                                     \
      "no file is open, a write came short, a file position could not be taken or set, the data could not "  \
      "be flushed, synced or renamed over the target, a record would not fit its 16-bit length prefix, a "   \
      "section's length or a directory offset would not fit its 32-bit field (a section longer than 2 GiB "  \
      "- 1 byte, or one starting past that offset), or program_name or program_version is longer than the "  \
      "255 bytes of its field")                                                                              \
    X(close_geo, -1,                                                                                         \
      "no stream is open, or (for a device or FIFO written in place) its flush or close failed")             \
    X(Load_Geometry, 4, "no memory for a record, a member list, a text or the read buffer")                  \
    X(Load_Geometry, 47, "a section code, or the type of a member, that no element type has")                \
    X(Load_Geometry, 62, "a read came short although the file holds the bytes")                              \
    X(Load_Geometry, 63, "path is NULL or names no regular file that can be opened to read")                 \
    X(Load_Geometry, 64,                                                                                     \
      "not a geometry file: no header section with \"GEOMETRY\" first, section 40 or a setup section "       \
      "missing or out of place, or type sections out of ascending type order")                               \
    X(Load_Geometry, 65, "a version other than \"1.00\" to \"2.02\" (four bytes exactly)")                   \
    X(Load_Geometry, 66,                                                                                     \
      "a section header, or a section's length, runs past the end of the file (or is too short for the "     \
      "header itself)")                                                                                      \
    X(Load_Geometry, 67,                                                                                     \
      "no directory before the type sections, a directory of the wrong size, or one whose entries disagree " \
      "with the sections found: a section where the directory places none, an entry naming an offset where " \
      "no section of its type starts, or an entry whose code is not its type's")                             \
    X(Load_Geometry, 68,                                                                                     \
      "records that do not fit their section exactly: more than its length can hold, a record running past " \
      "its end, a length prefix that disagrees with the record's fields, bytes left after the last record, " \
      "a wrong framing flag (a fixed section's too), a fixed section of another count, a type section of "   \
      "no records, or records of a type that keeps none")                                                    \
    X(Load_Geometry, 69, "no database, or a database holding more than model 0")                             \
    X(Load_Geometry, 70, "an element whose attribute index names no block of the file")                      \
    X(DB_Query_Count, 1, GEOEXPORT_QUERY_TYPE_)                                                              \
    X(DB_Query_Count, 5, "out is NULL")                                                                      \
    X(DB_Query_Element, 1, GEOEXPORT_QUERY_TYPE_)                                                            \
    X(DB_Query_Element, 2, GEOEXPORT_QUERY_INDEX_)                                                           \
    X(DB_Query_Element, 3,                                                                                   \
      "the element is dead (status 0 in its attribute block); *out holds its copy all the same")             \
    X(DB_Query_Element, 5, "out is NULL")                                                                    \
    X(DB_Query_Element, 6, "out_size is smaller than sizeof (GeoElement)")                                   \
    X(DB_Query_Element, 7, GEOEXPORT_QUERY_FRAME_)                                                           \
    X(DB_Query_Element, 8, GEOEXPORT_QUERY_MODEL_)                                                           \
    X(DB_Query_Members, 1, GEOEXPORT_QUERY_TYPE_)                                                            \
    X(DB_Query_Members, 2, GEOEXPORT_QUERY_INDEX_)                                                           \
    X(DB_Query_Members, 5, "count is NULL, or out is NULL with capacity above 0")                            \
    X(DB_Query_Members, 9, GEOEXPORT_QUERY_SHORT_)                                                           \
    X(DB_Query_Members, 10, GEOEXPORT_QUERY_POLES_)                                                          \
    X(DB_Query_Poles, 2, GEOEXPORT_QUERY_INDEX_ " (of the splines)")                                         \
    X(DB_Query_Poles, 5, "count is NULL, or xyz is NULL with capacity above 0")                              \
    X(DB_Query_Poles, 7, GEOEXPORT_QUERY_FRAME_)                                                             \
    X(DB_Query_Poles, 8, GEOEXPORT_QUERY_MODEL_)                                                             \
    X(DB_Query_Poles, 9, GEOEXPORT_QUERY_SHORT_)                                                             \
    X(DB_Query_Poles, 10, GEOEXPORT_QUERY_POLES_)

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* GEOEXPORT_H */
