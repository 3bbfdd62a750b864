// test_files.cpp -- file helpers for the tests.
#include "test_files.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>

std::string Temp_Path(const std::string &stem) {
    // Unique across the test programs CTest runs side by side, not only
    // within this one: a token drawn once per process, then a counter.
    static const std::string process = std::to_string(std::random_device{}());
    static int counter = 0;
    return testing::TempDir() + "geoexport_" + stem + "_" + process + "_" + std::to_string(++counter);
}

Bytes Read_File(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool File_Exists(const std::string &path) {
    std::FILE *f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return false;
    std::fclose(f);
    return true;
}

void Write_Text_File(const std::string &path, const std::string &text) {
    std::ofstream out(path);
    out << text;
}

std::string Read_Text_File(const std::string &path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::map<uint16_t, uint32_t> Section_Counts(const Bytes &file) {
    std::map<uint16_t, uint32_t> counts;
    size_t at = 0;
    while (at + 16 <= file.size()) {
        counts[Le16(file, at)] = Le32(file, at + 6);
        at += 6 + Le32(file, at + 2);
    }
    EXPECT_EQ(at, file.size()) << "the sections do not tile the file";
    return counts;
}
