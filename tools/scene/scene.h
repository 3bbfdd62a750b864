// scene.h -- the drawing of a geometry file, computed once for every output.
//
// A Scene reads the decoded records of a file (through geofmt) and hands out
// each element as it is drawn: its shapes in world coordinates, with its
// model applied (rotation, stretch, mirror), arcs and circles in their
// planes, splines as their exact Bezier segments, texts with their plane,
// height, rotation, width and mirroring, and dimensions as a drafter draws
// them (extension lines, dimension lines or arcs, arrowheads, the text, its
// place and the value it shows, and the points a CAD program needs to
// measure them again). The drafting rules are here and nowhere else
// (docs/rendering.md states them); the SVG, HTML, DXF, PNG and PDF outputs
// only translate what the scene gives.
//
// Each element also says what became of it: drawn, hidden (status 2), dead
// (status 0) or left out with a reason (values that are not finite, a
// spline of fewer than 4 poles, an arc of no extent, ...), its layers, its
// colour index and its name. The findings are the checker's one list.
//
// Texts are bytes in the file: the scene reads them in the encoding its
// options name (Windows-1252 unless told otherwise) and gives UTF-8, with
// control characters and bytes the encoding leaves undefined as '?'.
#ifndef GEOEXPORT_TOOLS_SCENE_SCENE_H
#define GEOEXPORT_TOOLS_SCENE_SCENE_H

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "geofmt.h"
#include "space.h"

namespace scene {

using geofmt::M4;
using geofmt::V3;

enum class Encoding { kCp1252, kLatin1, kUtf8 };
// "cp1252", "latin-1", "utf-8": true and *e set, or false.
bool Parse_Encoding(const std::string &name, Encoding *e);
const char *Encoding_Name(Encoding e);
// The bytes of a file text in UTF-8: control characters and bytes that the
// encoding does not define (or, in UTF-8, that form no character) become '?'.
std::string Decode(const std::string &bytes, Encoding e);

// iso: a linear dimension's text aligned with its line; ansi: level.
enum class Dim_Style { kIso, kAnsi };
bool Parse_Dim_Style(const std::string &name, Dim_Style *s);

// How wide a text is: the advance of its characters (UTF-8) at height 1.
class Metrics {
public:
    virtual ~Metrics() = default;
    virtual double Advance(const std::string &utf8) const = 0;
};
// Without fonts: every character 0.56 of the height.
const Metrics &Estimated_Metrics();
// The number of characters of a UTF-8 text.
size_t Characters(const std::string &utf8);

// Where a text's anchor is along its baseline.
enum class Anchor : uint8_t { kStart, kMiddle, kEnd };

// A text: its glyph at text coordinates (u, v) (u along the writing, v up,
// in drawing units of the text's own frame) is at at + u x + v y in the
// world. x and y are the images of the text's unit directions through its
// model: a stretch makes them longer, a mirror turns y over.
struct Text {
    V3 at{0, 0, 0};  // the anchor, on the baseline
    V3 x{1, 0, 0}, y{0, 1, 0};
    double height = 1;
    double width = 0;  // of the characters, in the text's frame (Metrics)
    Anchor anchor = Anchor::kStart;
    std::string chars;  // UTF-8
};

struct Shape {
    enum class Kind : uint8_t {
        kPoint,   // pts[0]
        kLine,    // pts[0] to pts[1]
        kConic,   // pts[0] + cos t u + sin t v, t from start over sweep (radians, negative clockwise)
        kSpline,  // pts: cubic Bezier segments (pts[0], then three a segment); poles: the B-spline's
        kArrow,   // a filled arrowhead: pts[0] its tip, pts[1] and pts[2] the corners of its base
        kText,
    };
    explicit Shape(Kind k) : kind(k) {}
    Kind kind;
    std::vector<V3> pts;
    V3 u{0, 0, 0}, v{0, 0, 0};
    double start = 0, sweep = 0;
    std::vector<V3> poles;  // kSpline: the uniform cubic B-spline's poles, in the world
    Text text;
};

// A dimension as a CAD program records it, in the world. The value shown is
// value rounded to decimals, label its text.
struct Dimension {
    enum class Type : uint8_t { kNone, kLinear, kAligned, kAngular, kRadius, kDiameter, kLeader };
    Type type = Type::kNone;
    int kind = 0;       // the record's
    double value = 0;   // a length, or an angle in degrees
    std::string label;  // UTF-8
    int decimals = 0;
    double h = 0, arrow = 0;  // text height and arrowhead length used
    // The drafting rules' sizes from h: between a feature and its extension
    // line, an extension line past the dimension line, a text and the line
    // broken for it.
    double gap = 0, overshoot = 0, clear = 0;
    V3 normal{0, 0, 1};  // of the dimension's plane
    // kLinear, kAligned: the measured points, the dimension line's point
    // on the second extension line, the measuring direction's angle in the
    // world XY plane (degrees).
    // kAngular: line 1 from p1 to p2, line 2 from p3 to p4, each pointing
    // from the vertex side into the angle shown, which turns
    // counter-clockwise (seen from +Z) from line 1 to line 2; arc a point
    // of the arc.
    // kRadius: p1 the centre, p2 the point on the curve. kDiameter: p1 and
    // p2 the ends of the line across. kLeader: p1 the point annotated, p2
    // the text position.
    V3 p1{0, 0, 0}, p2{0, 0, 0}, p3{0, 0, 0}, p4{0, 0, 0}, line{0, 0, 0}, arc{0, 0, 0};
    double angle = 0;
    V3 text_mid{0, 0, 0};  // the middle of the text
};

// The classes of drawn elements: how the scene builds an element's shapes
// and how the outputs stroke them. The kinds of the file drawn in each, and
// the drawing order, are records.def's (its drawn and order columns).
enum class Class : uint8_t { kPoint, kSegment, kCircle, kArc, kSpline, kText, kDimension };
constexpr size_t kClassCount = 7;
// The name of each class, indexed by it: the names of records.def's drawn
// column.
constexpr const char *kClassNames[kClassCount] = {"point",  "segment", "circle",   "arc",
                                                  "spline", "text",    "dimension"};
// The class of this name: true and *c set, or false for a name no class has.
bool Class_Named(const char *name, Class *c);

// A drawn section: a kind whose drawn class is one of kClassNames.
struct Drawn_Section {
    Class cls;
    uint16_t code;     // its section's
    const char *name;  // its class's, kClassNames[cls]
};
// The drawn sections in drawing order (geofmt::Drawn_Codes()). A kind whose
// drawn class names no class is not among them (a test holds records.def
// to kClassNames).
const std::vector<Drawn_Section> &Drawn_Sections();
// The row of the section of this code, or null for a section not drawn.
const Drawn_Section *Drawn_Of(uint16_t code);

struct Element {
    enum class State : uint8_t { kDrawn, kHidden, kDead, kLeftOut };
    uint16_t code = 0;  // section code
    Class klass = Class::kPoint;
    const char *cls = "";     // kClassNames[klass]
    uint64_t record = 0;      // index in its section
    int64_t attr = -1;        // attribute record, -1 when the file lacks it
    std::string name;         // UTF-8; "" when none
    std::vector<int> layers;  // ascending
    int layer = -1;           // the lowest, -1 for none
    unsigned colour = 0;      // index, not yet taken modulo anything
    State state = State::kDrawn;
    std::string why;  // kLeftOut: the reason
    std::vector<Shape> shapes;
    bool is_dimension = false;  // dim holds it (kind 0 to 5)
    Dimension dim;
};

struct Options {
    int layer = -1;            // only the elements on this layer; -1 all
    bool all_visible = false;  // hidden elements drawn as drawn ones
    Encoding encoding = Encoding::kCp1252;
    Dim_Style style = Dim_Style::kIso;
    const Metrics *metrics = nullptr;  // null: Estimated_Metrics()
};

// The class name of a section's elements, or null for a section not drawn.
const char *Class_Of(uint16_t code);

// The axes of the plane of unit normal n by DXF's arbitrary axis rule: x is
// world Y x n when n is within 1/64 of the world Z axis, else world Z x n
// (of unit length; otherwise when that has none), y is n x x.
void Arbitrary_Axes(V3 n, V3 *x, V3 *y, V3 otherwise = {1, 0, 0});

// A composite (group, family or profile): the drawn elements it gathers.
struct Composite {
    uint16_t code = 0;      // 60 group, 61 family, 120 profile
    const char *what = "";  // its Composite_Sections() row's
    uint64_t record = 0;
    std::string name;   // UTF-8 in the scene's encoding; "" when none
    bool dead = false;  // its attribute record's status is 0
    struct Member {
        uint16_t code;
        int64_t index;
    };
    std::vector<Member> members;  // as the record lists them
};
// The composite sections, in the tools' order (geofmt::Composite_Codes()),
// and what each holds: its kind's name in records.def, in the singular.
struct Composite_Section {
    uint16_t code;
    const char *what;  // "group", "family", "profile"
};
const std::vector<Composite_Section> &Composite_Sections();

// Hands the records of the first section of code, in order, to visit.
using Records_Of =
    std::function<void(uint16_t code, const std::function<void(uint64_t, const geofmt::Record &)> &)>;

class Scene {
public:
    // Reads the attributes, the models and the poles.
    Scene(Records_Of records, const Options &options, std::vector<geofmt::Problem> findings);
    // A file read through an outline (its sections read again, one record
    // at a time, at each pass).
    Scene(geofmt::Source &source, const geofmt::Outline &outline, const Options &options);
    // A file decoded in memory.
    Scene(const geofmt::File &file, const Options &options);

    // Every element of the element sections, in drawing order, each in its
    // state (those off the layer asked for are not visited).
    // Only those of section only, when it is not 0.
    void Each(const std::function<void(const Element &)> &visit, uint16_t only = 0) const;
    // Every composite, section by section in Composite_Sections()' order.
    void Each_Composite(const std::function<void(const Composite &)> &visit) const;
    const std::vector<geofmt::Problem> &Findings() const { return findings_; }
    const Options &Opts() const { return options_; }
    size_t Errors() const { return geofmt::Count(findings_, geofmt::Severity::kError); }
    size_t Warnings() const { return geofmt::Count(findings_, geofmt::Severity::kWarning); }
    // What an element needs of its attribute record.
    struct Attr {
        uint64_t name_at = 0;  // in names_: a length byte, the name, and the
                               // 32 layer bytes when on several layers
        int32_t model = -1;
        uint16_t colour = 0;
        int16_t layer = -1;  // the lowest
        uint8_t status = 1;
        bool several = false;
    };

private:
    void Read_Common();
    void Build(uint64_t k, const geofmt::Record &r, Element &e) const;
    const Attr *Attr_Of(int64_t index) const;
    const M4 &Model_Of(const Attr *a) const;
    std::string Name_Of(const Attr &a) const;
    std::vector<int> Layers_Of(const Attr &a) const;

    Records_Of records_;
    Options options_;
    std::vector<geofmt::Problem> findings_;
    std::vector<Attr> attrs_;
    std::string names_;
    std::vector<M4> models_;
    std::vector<V3> poles_;
};

}  // namespace scene

#endif
