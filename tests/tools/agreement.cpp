// agreement.cpp -- the two verdicts on one file, and its mutants.
#include "agreement.h"

#include <cstdio>
#include <cstring>
#include <unistd.h>
#include <utility>

#include "db/attributes.h"
#include "db/registry.h"
#include "fault_heap.h"
#include "geoexport.h"
#include "geofmt.h"

namespace agreement {
namespace {

void Fresh_Database() {
    Fault_Heap_Reset();
    Database_Shutdown();
    std::memset(&DefaultAttributes, 0, sizeof DefaultAttributes);
    new_zarn_db(kEveryType);
}

bool Write_File(const std::string &path, const uint8_t *data, size_t size) {
    std::FILE *f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return false;
    const bool ok = size == 0 || std::fwrite(data, 1, size, f) == size;
    return std::fclose(f) == 0 && ok;
}

uint64_t Get(const Bytes &b, size_t at, unsigned n) {
    uint64_t v = 0;
    for (unsigned k = 0; k < n; ++k) v |= static_cast<uint64_t>(b[at + k]) << (8 * k);
    return v;
}

void Put(Bytes &b, size_t at, unsigned n, uint64_t v) {
    for (unsigned k = 0; k < n; ++k) b[at + k] = static_cast<uint8_t>(v >> (8 * k));
}

// The field of n bytes at `at` set to each of its telling values.
void Field_Mutants(const Bytes &file, size_t at, unsigned n, std::vector<Bytes> *out) {
    if (at + n > file.size()) return;
    const uint64_t v = Get(file, at, n);
    const uint64_t ones = n == 8 ? ~uint64_t{0} : (uint64_t{1} << (8 * n)) - 1;
    for (uint64_t w : {uint64_t{0}, (v - 1) & ones, (v + 1) & ones, ones}) {
        if (w == v) continue;
        out->push_back(file);
        Put(out->back(), at, n, w);
    }
}

}  // namespace

std::string Verdicts::Disagreement() const {
    if (Agree()) return std::string();
    if (load != 0) {
        return "Load_Geometry gives " + std::to_string(load) + ", the checker finds no error";
    }
    return "Load_Geometry loads the file, the checker finds " + std::to_string(errors) +
           " errors, the first at " + first_error;
}

// The process's number makes the name its own: test runs of other build
// folders may use the same temporary folder at the same time.
Judge::Judge(std::string path) : path_(std::move(path) + "." + std::to_string(getpid())) {}

Judge::~Judge() {
    std::remove(path_.c_str());
    Fault_Heap_Reset();
    Database_Shutdown();
}

Verdicts Judge::operator()(const uint8_t *data, size_t size) {
    Verdicts v;
    if (!Write_File(path_, data, size)) {
        v.load = -1;
        v.first_error = "(the file could not be written)";
        return v;
    }
    // A load that fails leaves the database as it was: only one that
    // succeeded needs a new one.
    if (!fresh_) Fresh_Database();
    v.load = Load_Geometry(path_.c_str());
    fresh_ = v.load != 0;
    const geofmt::File f = geofmt::Inspect(data, size);
    for (const geofmt::Problem &p : f.problems) {
        if (p.severity != geofmt::Severity::kError) continue;
        if (v.errors++ == 0) v.first_error = "offset " + std::to_string(p.offset) + ": " + p.message;
    }
    return v;
}

std::vector<Bytes> Mutants(const Bytes &file, Depth depth) {
    std::vector<Bytes> out;
    for (size_t k = 0; k < file.size(); ++k) {
        for (uint8_t bit : {uint8_t{0x01}, uint8_t{0x80}}) {
            if (bit == 0x80 && depth != Depth::kAll) break;
            out.push_back(file);
            out.back()[k] ^= bit;
        }
    }
    // The section headers in file order, each at the end of the one before.
    size_t pos = 0;
    while (pos + 16 <= file.size()) {
        const uint16_t code = static_cast<uint16_t>(Get(file, pos, 2));
        const uint64_t length = Get(file, pos + 2, 4);
        for (const std::pair<size_t, unsigned> &f :
             {std::pair<size_t, unsigned>{0, 2}, {2, 4}, {6, 4}, {10, 2}, {12, 4}}) {
            Field_Mutants(file, pos + f.first, f.second, &out);
        }
        if (code == 2 && depth == Depth::kAll) {
            for (size_t e = pos + 16; e + 6 <= pos + 6 + length && e + 6 <= file.size(); e += 6) {
                Field_Mutants(file, e, 2, &out);
                Field_Mutants(file, e + 2, 4, &out);
            }
        }
        if (length < 10) break;
        pos += 6 + length;
    }
    return out;
}

}  // namespace agreement
