// Matrix operations; see matrix.h.
#include "geom/matrix.h"

#include <cmath>

// Below this a sine or cosine is taken as exactly zero, so that quarter
// turns give clean axes instead of 6e-17 residues.
static constexpr double kTrigZero = 1e-15;

// Minor of element (row, col): the determinant of what remains of m once
// that row and column are struck out, taken in row order.
static double Minor(const double *m, int row, int col) {
    double r[9];
    int n = 0;
    for (int i = 0; i < 4; ++i) {
        if (i == row) continue;
        for (int j = 0; j < 4; ++j) {
            if (j == col) continue;
            r[n++] = m[4 * i + j];
        }
    }
    return Det3x3(r[0], r[1], r[2], r[3], r[4], r[5], r[6], r[7], r[8]);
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

void Mat4_Apply_Point(Vect3d *out, const double *m, const Vect3d *p) {
    // All three read the untouched input before out is written.
    const double v[3] = {p->x, p->y, p->z};
    const double x = Vect3d_Dot(&m[0], v) + m[3];
    const double y = Vect3d_Dot(&m[4], v) + m[7];
    const double z = Vect3d_Dot(&m[8], v) + m[11];
    out->x = x;
    out->y = y;
    out->z = z;
}

void Mat4_Apply_Vector(Vect3d *out, const double *m, const Vect3d *v) {
    const double w[3] = {v->x, v->y, v->z};
    const double x = Vect3d_Dot(&m[0], w);
    const double y = Vect3d_Dot(&m[4], w);
    const double z = Vect3d_Dot(&m[8], w);
    out->x = x;
    out->y = y;
    out->z = z;
}

double Det3x3(double a, double b, double c, double d, double e, double f, double g, double h, double i) {
    return a * (e * i - f * h) - b * (d * i - f * g) + c * (d * h - e * g);
}

int Mat4_Inverse(double *dst, const double *m) {
    double minor[16];
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) minor[4 * i + j] = Minor(m, i, j);

    // Expansion along column 0.
    double det = m[0] * minor[0];
    det -= m[4] * minor[4];
    det += m[8] * minor[8];
    det -= m[12] * minor[12];
    if (det == 0.0) return 0;

    // Transposed cofactors over det; built aside so that dst may be m.
    double t[16];
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) {
            const double q = minor[4 * j + i] / det;
            t[4 * i + j] = ((i + j) % 2 == 0) ? q : -q;
        }
    }
    Mat4_Copy(dst, t);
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

double *Mat3_Set_Ident(double *m3) {
    for (int k = 0; k < 9; ++k) m3[k] = 0.0;
    m3[0] = m3[4] = m3[8] = 1.0;
    return m3;
}

void Mat3_Apply(Vect3d *out, const double *m3, const Vect3d *v) {
    const double w[3] = {v->x, v->y, v->z};
    const double x = Vect3d_Dot(&m3[0], w);
    const double y = Vect3d_Dot(&m3[3], w);
    const double z = Vect3d_Dot(&m3[6], w);
    out->x = x;
    out->y = y;
    out->z = z;
}

void Mat4_From_Mat3(double *m, const double *m3, const Vect3d *t) {
    const double tv[3] = {t->x, t->y, t->z};
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) m[4 * i + j] = m3[3 * i + j];
        m[4 * i + 3] = tv[i];
    }
    m[12] = 0.0;
    m[13] = 0.0;
    m[14] = 0.0;
    m[15] = 1.0;
}
