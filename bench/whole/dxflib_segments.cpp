// dxflib_segments.cpp -- the same lines as host_segments.c, written as DXF
// by dxflib: a fresh process that writes `count` lines, segment k from
// (k, 0, 0) to (k + 1, 2, 0), and exits.
//
//   dxflib_segments OUT.dxf COUNT
#include <dxflib/dl_dxf.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

int main(int argc, char **argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: dxflib_segments OUT.dxf COUNT\n");
        return 2;
    }
    char *end = nullptr;
    const long count = std::strtol(argv[2], &end, 10);
    if (*end != '\0' || count < 0) {
        std::fprintf(stderr, "dxflib_segments: COUNT must be a number, not %s\n", argv[2]);
        return 2;
    }
    DL_Dxf dxf;
    std::unique_ptr<DL_WriterA> dw(dxf.out(argv[1], DL_Codes::AC1015));
    if (!dw) {
        std::fprintf(stderr, "dxflib_segments: cannot write %s\n", argv[1]);
        return 1;
    }
    dxf.writeHeader(*dw);
    dw->sectionEnd();
    dw->sectionEntities();
    const DL_Attributes attributes("0", 256, -1, "BYLAYER", 1.0);
    for (long k = 0; k < count; ++k) {
        const double x = static_cast<double>(k);
        dxf.writeLine(*dw, DL_LineData(x, 0.0, 0.0, x + 1.0, 2.0, 0.0), attributes);
    }
    dw->sectionEnd();
    dw->dxfEOF();
    dw->close();
    return 0;
}
