// same_bytes.cpp -- geo_same_bytes FOLDER: saves two drawings into FOLDER,
// so that two builds of the library (an earlier commit's, the 32-bit DLL)
// can be checked to write the same bytes for the same calls
// (scripts/bench-compare.sh compares them):
//
//   mixed.geo   the mixed benchmark drawing of drawing.h
//   random.geo  pseudo-random arcs in every kind of plane (the identity, a
//               mirrored one, a degenerate one, NaN in the axes, nearly
//               horizontal, arbitrary frames), with negative, zero, huge and
//               tiny radii, equal angles and full turns; circles, segments,
//               texts and models on the same frames; groups, profiles and
//               dimensions over them
//
// The inputs are made without trigonometry (frames by Gram-Schmidt, which
// needs only correctly rounded operations), so that they are the same bits
// on every target whatever its maths library. The saves pass a fixed
// program date; the time written (4 bytes at offset 30) is the only part of
// the files that differs from run to run. Exit status 0, or 1 with a line
// on stderr when a call fails.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <string>

#include "drawing.h"
#include "geoexport.h"

namespace {

using namespace bench;

// xorshift64: the same sequence on every target.
class Random {
public:
    double Unit() {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 7;
        state_ ^= state_ << 17;
        return static_cast<double>(state_ >> 11) / 9007199254740992.0;
    }
    double In(double lo, double hi) { return lo + (hi - lo) * Unit(); }
    int32_t Below(int32_t n) { return static_cast<int32_t>(Unit() * n); }

private:
    uint64_t state_ = 88172645463325252ull;
};

// A right-handed orthonormal frame, its axes the columns of m (row-major).
void Random_Frame(Random &random, double *m) {
    double a[3], b[3];
    for (double &x : a) x = random.In(-1, 1);
    for (double &x : b) x = random.In(-1, 1);
    const double na = std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]);
    for (double &x : a) x /= na;
    const double d = a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
    for (int i = 0; i < 3; ++i) b[i] -= d * a[i];
    const double nb = std::sqrt(b[0] * b[0] + b[1] * b[1] + b[2] * b[2]);
    for (double &x : b) x /= nb;
    const double c[3] = {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
    for (int i = 0; i < 3; ++i) {
        m[3 * i] = a[i];
        m[3 * i + 1] = b[i];
        m[3 * i + 2] = c[i];
    }
}

// The plane of arc i: every eighth of one kind in turn.
void Plane(Random &random, int i, double *m) {
    static const double kIdentity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    static const double kMirrored[9] = {1, 0, 0, 0, -1, 0, 0, 0, -1};
    switch (i % 8) {
        case 0:
            for (int k = 0; k < 9; ++k) m[k] = kIdentity[k];
            break;
        case 1:
            for (int k = 0; k < 9; ++k) m[k] = kMirrored[k];
            break;
        case 2:
            for (int k = 0; k < 9; ++k) m[k] = 0.0;
            break;
        case 3:
            Random_Frame(random, m);
            m[4] = std::numeric_limits<double>::quiet_NaN();
            break;
        case 4:
            Random_Frame(random, m);
            m[2] = m[5] = 0.0;
            m[8] = 1e-300;
            break;
        default:
            Random_Frame(random, m);
    }
}

void Build_Random_Drawing(int arcs) {
    Random random;
    ElementRef refs[8];
    int32_t arc_count = 0, segment_count = 0;
    for (int i = 0; i < arcs; ++i) {
        double m[9];
        Plane(random, i, m);
        double r = random.In(1e-9, 1e6);
        if (i % 13 == 0) r = 0.0;
        if (i % 17 == 0) r = -random.In(0.001, 50);
        const double a1 = random.In(-10, 10);
        double a2 = (i % 11 == 0) ? a1 : random.In(-10, 10);
        if (i % 19 == 0) a2 = a1 + 6.283185307179586;
        const int32_t arc =
            DB_Create_Arc_3d_Tmp(random.In(-1e5, 1e5), random.In(-1e5, 1e5), random.In(-1e3, 1e3), r, m, a1,
                                 a2, static_cast<char>(i & 3));
        if (arc >= 0) {
            DB_Build_Attrib(kArc, arc);
            ++arc_count;
        }
        const int32_t circle =
            DB_Create_Circle_3d_Tmp(random.In(-1e5, 1e5), random.In(-1e5, 1e5), random.In(-10, 10),
                                    random.In(-5, 5), m[2], m[5], m[8]);
        if (circle >= 0) DB_Build_Attrib(kCircle, circle);
        const int32_t segment = DB_Create_Segment_Tmp(random.In(-1, 1), random.In(-1, 1), random.In(-1, 1),
                                                      random.In(-1, 1), random.In(-1, 1), random.In(-1, 1));
        if (segment >= 0) {
            DB_Build_Attrib(kSegment, segment);
            ++segment_count;
        }
        if (i % 50 == 0) {
            const double position[3] = {random.In(-1e4, 1e4), random.In(-1e4, 1e4), random.In(-1, 1)};
            const double x_axis[3] = {m[0], m[3], m[6]}, y_axis[3] = {m[1], m[4], m[7]};
            const int32_t text = DB_Create_Text_Tmp(position, x_axis, y_axis, "abc", random.In(0.1, 10));
            if (text >= 0) DB_Build_Attrib(kText, text);
            double placement[16];
            Mat4_Set_Ident(placement);
            for (int row = 0; row < 3; ++row) {
                for (int col = 0; col < 3; ++col) placement[4 * row + col] = m[3 * row + col];
                placement[4 * row + 3] = random.In(-100, 100);
            }
            if (i % 200 == 0) placement[0] *= 3.0;  // a stretching model
            const int32_t model = DB_Create_Model_Tmp(placement, -1);
            if (model >= 0) DB_Build_Attrib(kModel, model);
        }
        if (i % 40 == 39 && arc_count > 4 && segment_count > 4) {
            for (int k = 0; k < 4; ++k) {
                refs[2 * k] = ElementRef{kArc, random.Below(arc_count)};
                refs[2 * k + 1] = ElementRef{kSegment, random.Below(segment_count)};
            }
            const int32_t group = DB_Create_Group_Tmp(8, refs);
            if (group >= 0) DB_Build_Attrib(kGroup, group);
            const int32_t profile = DB_Create_Profile_Tmp(0, 8, refs, 1, 2, 3, random.Unit(), random.Unit(),
                                                          random.Unit(), 1, 2, 3, 4, 5, 6, 1, 0);
            if (profile >= 0) DB_Build_Attrib(kProfile, profile);
            const int32_t dimension = DB_Create_Dimension_Tmp(
                static_cast<char>(i % 7), 0, 2, refs, random.Unit(), random.Unit(), random.Unit(),
                random.Unit(), random.Unit(), random.Unit(), random.Unit(), random.Unit(), random.Unit(),
                random.Unit(), random.Unit(), 3, 0.3, 2);
            if (dimension >= 0) DB_Build_Attrib(kDimension, dimension);
        }
    }
    DB_Confirm_All_Tmp();
}

bool Save(const std::string &path) {
    if (open_geo(path.c_str()) == nullptr) {
        std::fprintf(stderr, "geo_same_bytes: cannot open %s\n", path.c_str());
        return false;
    }
    const int32_t rc = Save_Geometry(0, "geo_same_bytes", "1", 20261222, 1);
    close_geo();
    if (rc != 0) std::fprintf(stderr, "geo_same_bytes: saving %s gave %d\n", path.c_str(), rc);
    return rc == 0;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: geo_same_bytes FOLDER\n");
        return 2;
    }
    const std::string folder = argv[1];
    Open_Database();
    Build_Mixed_Drawing();
    if (!Save(folder + "/mixed.geo")) return 1;
    close_zarn_db();
    Open_Database();
    Build_Random_Drawing(50000);
    if (!Save(folder + "/random.geo")) return 1;
    close_zarn_db();
    return 0;
}
