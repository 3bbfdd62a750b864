// Matrix operations; see matrix.h.
#include "geom/matrix.h"

#include <cmath>

// Below this a sine or cosine is taken as exactly zero, so that quarter
// turns give clean axes instead of 6e-17 residues.
static constexpr double kTrigZero = 1e-15;

// Minor of element (Row, Col): the determinant of what remains of m once
// that row and column are struck out, taken in row order. The indices are
// constants, so each minor is straight-line code.
template <int Row, int Col>
inline double Minor(const double *m) {
    constexpr int r0 = Row == 0 ? 1 : 0, r1 = Row <= 1 ? 2 : 1, r2 = Row <= 2 ? 3 : 2;
    constexpr int c0 = Col == 0 ? 1 : 0, c1 = Col <= 1 ? 2 : 1, c2 = Col <= 2 ? 3 : 2;
    return Det3x3(m[4 * r0 + c0], m[4 * r0 + c1], m[4 * r0 + c2], m[4 * r1 + c0], m[4 * r1 + c1],
                  m[4 * r1 + c2], m[4 * r2 + c0], m[4 * r2 + c1], m[4 * r2 + c2]);
}

// Expansion along column 0, from the minors of that column.
inline double Column0_Det(const double *m, const double *minor) {
    double det = m[0] * minor[0];
    det -= m[4] * minor[4];
    det += m[8] * minor[8];
    det -= m[12] * minor[12];
    return det;
}

// Element (i, j) of the inverse: the transposed cofactor over det.
inline double Inverse_Element(const double *minor, double det, int i, int j) {
    const double q = minor[4 * j + i] / det;
    return ((i + j) % 2 == 0) ? q : -q;
}

void Mat4_Identity(double *m) {
    for (int k = 0; k < 16; ++k) m[k] = 0.0;
    m[0] = m[5] = m[10] = m[15] = 1.0;
}

extern "C" double *Mat4_Set_Ident(double *m) {
    if (m == nullptr) return nullptr;
    Mat4_Identity(m);
    return m;
}

void Mat4_Copy(double *dst, const double *src) {
    for (int k = 0; k < 16; ++k) dst[k] = src[k];
}

void Mat4_Mult(double *dst, const double *a, const double *b) {
    // Built in a temporary so that dst may be a or b.
    double t[16];
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) {
            double sum = a[4 * i + 0] * b[0 + j];
            sum += a[4 * i + 1] * b[4 + j];
            sum += a[4 * i + 2] * b[8 + j];
            sum += a[4 * i + 3] * b[12 + j];
            t[4 * i + j] = sum;
        }
    }
    Mat4_Copy(dst, t);
}

// The minors of row Row in columns 0 to 2, each at its place in minor.
template <int Row>
inline void Row_Minors_012(double *minor, const double *m) {
    minor[4 * Row + 0] = Minor<Row, 0>(m);
    minor[4 * Row + 1] = Minor<Row, 1>(m);
    minor[4 * Row + 2] = Minor<Row, 2>(m);
}

int Mat4_Inverse(double *dst, const double *m) {
    double minor[16];
    Row_Minors_012<0>(minor, m);
    Row_Minors_012<1>(minor, m);
    Row_Minors_012<2>(minor, m);
    Row_Minors_012<3>(minor, m);
    minor[3] = Minor<0, 3>(m);
    minor[7] = Minor<1, 3>(m);
    minor[11] = Minor<2, 3>(m);
    minor[15] = Minor<3, 3>(m);

    const double det = Column0_Det(m, minor);
    if (det == 0.0) return 0;

    // Built aside so that dst may be m.
    double t[16];
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) t[4 * i + j] = Inverse_Element(minor, det, i, j);
    Mat4_Copy(dst, t);
    return 1;
}

int Mat4_Inverse_Linear(double *dst, const double *m) {
    // The minors of rows and columns 0 to 2, and minor (3, 0) for the
    // determinant; the others only reach row 3 and column 3 of the inverse.
    double minor[16];
    Row_Minors_012<0>(minor, m);
    Row_Minors_012<1>(minor, m);
    Row_Minors_012<2>(minor, m);
    minor[12] = Minor<3, 0>(m);

    const double det = Column0_Det(m, minor);
    if (det == 0.0) return 0;

    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) dst[3 * i + j] = Inverse_Element(minor, det, i, j);
    return 1;
}

void Mat4_Set_Axis_Rotation(double *m, int axis, double angle) {
    Mat4_Identity(m);
    double s = std::sin(angle);
    double k = std::cos(angle);
    if (std::fabs(s) < kTrigZero) s = 0.0;
    if (std::fabs(k) < kTrigZero) k = 0.0;
    switch (axis) {
        case 0:
            m[5] = k;
            m[6] = -s;
            m[9] = s;
            m[10] = k;
            break;
        case 1:
            m[0] = k;
            m[2] = s;
            m[8] = -s;
            m[10] = k;
            break;
        case 2:
            m[0] = k;
            m[1] = -s;
            m[4] = s;
            m[5] = k;
            break;
        default:
            break;  // unknown axis: stays the identity
    }
}

void Mat4_Rotate_Axis(double *m, int axis, double angle) {
    Mat4 r;
    Mat4_Set_Axis_Rotation(r, axis, angle);
    Mat4_Mult(m, r, m);
}
