// dxflib_writer.cpp -- a DXF drawing written by dxflib, for the importer's
// tests: a point, a line, a circle, a quarter arc and a text.
//
//   dxflib_writer OUT.dxf
#include <dxflib/dl_dxf.h>

#include <cstdio>
#include <memory>

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: dxflib_writer OUT.dxf\n");
        return 2;
    }
    DL_Dxf dxf;
    std::unique_ptr<DL_WriterA> dw(dxf.out(argv[1], DL_Codes::AC1015));
    if (!dw) {
        std::fprintf(stderr, "dxflib_writer: cannot write %s\n", argv[1]);
        return 1;
    }
    dxf.writeHeader(*dw);
    dw->sectionEnd();
    dw->sectionEntities();
    const DL_Attributes attributes("0", 256, -1, "BYLAYER", 1.0);
    dxf.writePoint(*dw, DL_PointData(1.0, 2.0, 0.0), attributes);
    dxf.writeLine(*dw, DL_LineData(0.0, 0.0, 0.0, 10.0, 5.0, 0.0), attributes);
    dxf.writeCircle(*dw, DL_CircleData(5.0, 5.0, 0.0, 2.5), attributes);
    dxf.writeArc(*dw, DL_ArcData(0.0, 0.0, 0.0, 3.0, 0.0, 90.0), attributes);
    dxf.writeText(*dw,
                  DL_TextData(1.0, 1.0, 0.0, 0.0, 0.0, 0.0, 2.0, 1.0, 0, 0, 0, "dxflib", "STANDARD", 0.0),
                  attributes);
    dw->sectionEnd();
    dw->dxfEOF();
    dw->close();
    return 0;
}
