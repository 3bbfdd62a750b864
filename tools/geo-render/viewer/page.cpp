// page.cpp -- the canvas, the packed scene and the viewer's script.
#include "page.h"

#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "pack.h"
#include "report.h"

namespace viewer {

extern const char kViewerScript[];  // viewer.js, embedded by the build

void Write_Canvas(geofmt::Out &out) { out << "<canvas id=\"drawing\" data-state=\"loading\"></canvas>\n"; }

void Write_Scene(geofmt::Source &source, const geofmt::Outline &outline, const scene::Scene &drawing,
                 geofmt::Out &out) {
    // Each attribute record's fields but its name (the element's name,
    // read in the scene's encoding, is packed with the element): records
    // that differ only by name share one text.
    std::vector<std::string> distinct;
    std::vector<uint32_t> of_record;
    if (const geofmt::SectionHead *s = outline.Find_Section(10)) {
        std::unordered_map<std::string, uint32_t> ids;
        std::vector<geofmt::Field> fields;
        geofmt::Read_Records(source, *s, [&](const geofmt::Record &r) {
            fields.clear();
            for (const geofmt::Field &f : r.fields) {
                if (std::strcmp(f.name, "name") != 0) fields.push_back(f);
            }
            const std::string json = geoinspect::Fields_Json(fields);
            auto it = ids.find(json);
            if (it == ids.end()) {
                it = ids.emplace(json, static_cast<uint32_t>(distinct.size())).first;
                distinct.push_back(json);
            }
            of_record.push_back(it->second);
        });
    }
    const Packed packed = Pack(drawing, distinct, of_record);
    out << "<script type=\"application/octet-stream\" id=\"scene\">";
    Base64(packed.bytes, out);
    out << "</script>\n<script>";
    out << kViewerScript;
    out << "</script>\n";
}

}  // namespace viewer
