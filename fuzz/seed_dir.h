// seed_dir.h -- the folder a seed writer fills, shared by the fuzzers' seed
// writers: emptied when it is opened, then one file per seed; and, for the
// writers of geometry files, the confirmed database saved into it.
#ifndef GEOEXPORT_FUZZ_SEED_DIR_H
#define GEOEXPORT_FUZZ_SEED_DIR_H

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

#include "geoexport.h"

namespace seeds {

using Bytes = std::vector<uint8_t>;

struct SeedDir {
    std::string path;
    int written = 0;
};
inline SeedDir g_seeds;

// Takes the one argument, the folder, and empties it. False, with the
// message printed, when the command line is wrong or the folder cannot be
// made: the program then exits 2.
inline bool Open(int argc, char **argv, const char *program) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s DIR\n", program);
        return false;
    }
    g_seeds.path = argv[1];
    std::error_code ec;
    std::filesystem::remove_all(g_seeds.path, ec);
    std::filesystem::create_directories(g_seeds.path, ec);
    if (ec) {
        std::fprintf(stderr, "%s: cannot create %s\n", program, g_seeds.path.c_str());
        return false;
    }
    return true;
}

inline void Put(const std::string &name, const Bytes &b) {
    std::ofstream out(g_seeds.path + "/" + name, std::ios::binary);
    out.write(reinterpret_cast<const char *>(b.data()), static_cast<std::streamsize>(b.size()));
    ++g_seeds.written;
}

// The bytes of the file at path, which is then removed.
inline Bytes Take(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    Bytes b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    in.close();
    std::remove(path.c_str());
    return b;
}

// Saves the confirmed database into the folder and returns the file's bytes.
inline Bytes Save(int32_t setup) {
    const std::string path = g_seeds.path + "/.scratch";
    DB_Confirm_All_Tmp();
    if (open_geo(path.c_str()) == nullptr) return {};
    Save_Geometry(0, "seeds", "1", 1, setup);
    close_geo();
    return Take(path);
}

// Little-endian fields of a file image.
inline uint16_t Le16(const Bytes &b, size_t at) { return static_cast<uint16_t>(b[at] | b[at + 1] << 8); }
inline uint32_t Le32(const Bytes &b, size_t at) {
    return static_cast<uint32_t>(b[at]) | static_cast<uint32_t>(b[at + 1]) << 8 |
           static_cast<uint32_t>(b[at + 2]) << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}

// The damage every file seed gets: the file cut at twelve points, and 24
// copies with one byte flipped each, spread over the file.
inline void Put_Cut_And_Flipped(const std::string &stem, const Bytes &good) {
    for (int k = 1; k <= 12; ++k) {
        Put(stem + "-cut" + std::to_string(k),
            Bytes(good.begin(), good.begin() + static_cast<long>(good.size() * k / 13)));
    }
    for (int k = 0; k < 24; ++k) {
        Bytes b = good;
        b[(b.size() * k) / 24] ^= static_cast<uint8_t>(0x55 + k);
        Put(stem + "-flip" + std::to_string(k), b);
    }
}

inline void Report(const char *program) {
    std::printf("%s: %d files in %s\n", program, g_seeds.written, g_seeds.path.c_str());
}

}  // namespace seeds

#endif
