// test_files.cpp -- file helpers for the tests.
#include "test_files.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>

#ifdef _WIN32
#    include <process.h>
#else
#    include <unistd.h>
#endif

std::string Temp_Path(const std::string &stem) {
    // The process id keeps apart the files of test programs that run at the
    // same time, in this build or another.
#ifdef _WIN32
    const long pid = _getpid();
#else
    const long pid = static_cast<long>(getpid());
#endif
    static int counter = 0;
    return testing::TempDir() + "geoexport_" + stem + "_" + std::to_string(pid) + "_" +
           std::to_string(++counter);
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
