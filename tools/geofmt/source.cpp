// source.cpp -- a geometry file on disk, read in chunks.
//
// The window holds a few megabytes of the file; a span that runs past it
// moves the window on, keeping the bytes it already holds. Reads use 64-bit
// offsets on every target, so files past 2 GB are read on 32-bit Windows
// too.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "geofmt.h"

namespace geofmt {

File_Source::File_Source(const std::string &path) : path_(path) {
    errno = 0;
    file_ = std::fopen(path.c_str(), "rb");
    if (file_ == nullptr) throw Io_Error("cannot open " + path + ": " + std::strerror(errno));
    const auto size = fseeko64(file_, 0, SEEK_END) == 0 ? ftello64(file_) : -1;
    if (size < 0) {
        const int err = errno;
        std::fclose(file_);
        file_ = nullptr;
        errno = err;
        Fail("cannot find its size");
    }
    size_ = static_cast<uint64_t>(size);
    position_ = size_;
    // The window is the only buffer: reads go straight into it.
    std::setvbuf(file_, nullptr, _IONBF, 0);
}

File_Source::~File_Source() {
    if (file_ != nullptr) std::fclose(file_);
}

void File_Source::Fail(const char *why) const {
    const int err = errno;
    std::string what = "cannot read " + path_ + ": " + why;
    if (err != 0) what += std::string(" (") + std::strerror(err) + ")";
    throw Io_Error(what);
}

const uint8_t *File_Source::Span(uint64_t pos, size_t want, size_t *avail) {
    const uint64_t left = size_ - pos;
    const uint64_t need = want < left ? want : left;
    if (pos >= start_ && pos + need <= start_ + length_) {
        *avail = static_cast<size_t>(start_ + length_ - pos);
        return window_.data() + (pos - start_);
    }
    if (window_.size() < kWindowBytes || window_.size() < need) {
        window_.resize(need > kWindowBytes ? static_cast<size_t>(need) : kWindowBytes);
    }
    // Keep what the window already holds from pos on.
    size_t kept = 0;
    if (pos >= start_ && pos < start_ + length_) {
        kept = static_cast<size_t>(start_ + length_ - pos);
        std::memmove(window_.data(), window_.data() + (pos - start_), kept);
    }
    start_ = pos;
    length_ = kept;
    const uint64_t fill = std::min<uint64_t>(window_.size(), left);
    if (length_ < fill) {
        errno = 0;
        const uint64_t from = pos + length_;
        if (from != position_ && fseeko64(file_, static_cast<long long>(from), SEEK_SET) != 0) {
            position_ = kUnknown;
            Fail("cannot seek");
        }
        position_ = kUnknown;
        const size_t n = static_cast<size_t>(fill - length_);
        const size_t got = std::fread(window_.data() + length_, 1, n, file_);
        length_ += got;
        position_ = from + got;
        if (got != n) {
            length_ = 0;
            position_ = kUnknown;
            const bool error = std::ferror(file_) != 0;
            std::clearerr(file_);
            Fail(error ? "read error" : "the file is shorter than it was");
        }
    }
    *avail = length_;
    return window_.data();
}

}  // namespace geofmt
