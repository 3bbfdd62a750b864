// Pages_Prefault: a hint that keeps every byte and, on Linux, makes the
// pages present at once.
#include "runtime/pages.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#if defined(__linux__)
#    include <sys/mman.h>
#    include <unistd.h>
#endif

namespace {

TEST(PagesPrefault, KeepsEveryByteOfAnyRange) {
    // Three pages and a bit, the range neither starting nor ending on a
    // page boundary, with bytes set on both sides of each boundary.
    const size_t bytes = 3 * 4096 + 123;
    auto *buffer = static_cast<unsigned char *>(std::calloc(bytes, 1));
    ASSERT_NE(buffer, nullptr);
    std::vector<unsigned char> expected(bytes, 0);
    for (size_t at : {size_t{0}, size_t{1}, size_t{4095}, size_t{4096}, size_t{8191}, bytes - 1}) {
        buffer[at] = expected[at] = static_cast<unsigned char>(0xA0 + at % 7);
    }
    struct Range {
        size_t offset, length;
    };
    for (const Range r : {Range{1, bytes - 2}, Range{0, bytes}, Range{5, 10}, Range{7, 0}}) {
        Pages_Prefault(buffer + r.offset, r.length);
        EXPECT_EQ(std::memcmp(buffer, expected.data(), bytes), 0) << "offset " << r.offset;
    }
    std::free(buffer);
}

#if defined(__linux__) && defined(MADV_POPULATE_WRITE)
// Pages of a fresh mapping, as a large slab from the heap is, that are
// resident: 0 to count.
size_t Resident(void *start, size_t pages, size_t page) {
    std::vector<unsigned char> in_core(pages);
    if (mincore(start, pages * page, in_core.data()) != 0) return static_cast<size_t>(-1);
    size_t n = 0;
    for (unsigned char c : in_core) n += c & 1u;
    return n;
}

TEST(PagesPrefault, MakesTheWholePagesInsideTheRangePresent) {
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    if (page != 4096) GTEST_SKIP() << "pages of " << page << " bytes";
    constexpr size_t kPages = 64;
    void *map = mmap(nullptr, kPages * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(map, MAP_FAILED);
    auto *base = static_cast<unsigned char *>(map);
    if (madvise(base + (kPages - 1) * page, page, MADV_POPULATE_WRITE) != 0) {
        munmap(map, kPages * page);
        GTEST_SKIP() << "this kernel has no MADV_POPULATE_WRITE";
    }
    ASSERT_EQ(Resident(base, kPages - 1, page), 0u);

    // From the middle of page 0 to the middle of page 40: pages 1 to 39
    // are whole inside the range; page 0 and page 40 are not touched.
    Pages_Prefault(base + page / 2, 40 * page);
    EXPECT_EQ(Resident(base, 1, page), 0u);
    EXPECT_EQ(Resident(base + page, 39, page), 39u);
    EXPECT_EQ(Resident(base + 40 * page, kPages - 41, page), 0u);
    for (size_t k = 0; k < kPages * page; k += page / 4) ASSERT_EQ(base[k], 0u) << k;
    munmap(map, kPages * page);
}
#endif

}  // namespace
