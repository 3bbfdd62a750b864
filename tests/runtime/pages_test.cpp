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

#    include <climits>
#    include <fstream>
#    include <sstream>
#    include <string>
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

// The flags of the mapping that holds address (VmFlags of
// /proc/self/smaps, e.g. "hg" asks for huge pages, "nh" refuses them),
// each with a space on both sides; empty when none holds it.
std::string Vm_Flags(const void *address) {
    const auto at = reinterpret_cast<uintptr_t>(address);
    std::ifstream smaps("/proc/self/smaps");
    std::string line;
    bool inside = false;
    while (std::getline(smaps, line)) {
        unsigned long start = 0, end = 0;
        char dash = 0;
        std::istringstream head(line);
        if (head >> std::hex >> start >> dash >> end && dash == '-') {
            inside = start <= at && at < end;
        } else if (inside && line.rfind("VmFlags:", 0) == 0) {
            return line.substr(8) + " ";
        }
    }
    return "";
}

bool Has_Flag(const void *address, const char *flag) {
    return Vm_Flags(address).find(std::string(" ") + flag + " ") != std::string::npos;
}

bool All_Zero(const unsigned char *p, size_t bytes) {
    for (size_t k = 0; k < bytes; k += 512) {
        if (p[k] != 0) return false;
    }
    return true;
}

// Two huge pages slow to come make every mapping ask for ordinary pages
// from then on, those made before included; a range that holds no whole huge
// page of such a mapping is not timed. The threshold is set by the test:
// below any processor time (slow), or above all (never slow).
TEST(PagesHugeWatch, ASlowHugePageTurnsTheHintOffForEveryMapping) {
    constexpr long kNeverSlow = LONG_MAX / 64;
    Pages_Watch_Huge_Pages(kNeverSlow);
    auto *first = static_cast<unsigned char *>(Pages_Map(2 * kPagesAlign));
    ASSERT_NE(first, nullptr);
    if (!Has_Flag(first, "hg")) {
        Pages_Unmap(first, 2 * kPagesAlign);
        Pages_Watch_Huge_Pages(kSlowHugePageNs);
        GTEST_SKIP() << "the system takes no huge page hint (VmFlags" << Vm_Flags(first) << ")";
    }
    Pages_Prefault(first, 2 * kPagesAlign);
    EXPECT_TRUE(Pages_Huge_Wanted());
    EXPECT_TRUE(Has_Flag(first, "hg"));

    Pages_Watch_Huge_Pages(-1);  // every huge page made present is slow now
    auto *second = static_cast<unsigned char *>(Pages_Map(kPagesAlign));
    ASSERT_NE(second, nullptr);
    EXPECT_TRUE(Has_Flag(second, "hg"));
    struct Untimed {
        const char *what;
        void *at;
        size_t bytes;
    };
    std::vector<unsigned char> heap(4 * kPagesAlign);
    for (const Untimed &u : {Untimed{"less than a huge page", second, kPagesAlign - 4096},
                             Untimed{"a block of the heap", heap.data(), heap.size()}}) {
        Pages_Prefault(u.at, u.bytes);
        EXPECT_TRUE(Pages_Huge_Wanted()) << u.what;
    }
    // One slow huge page is not enough (a process's first may be slow
    // whichever way); the second is.
    Pages_Prefault(second, kPagesAlign);
    EXPECT_TRUE(Pages_Huge_Wanted());
    Pages_Prefault(second, kPagesAlign);
    EXPECT_FALSE(Pages_Huge_Wanted());
    for (const unsigned char *map : {first, second}) {
        EXPECT_TRUE(Has_Flag(map, "nh")) << Vm_Flags(map);
        EXPECT_FALSE(Has_Flag(map, "hg")) << Vm_Flags(map);
    }
    auto *third = static_cast<unsigned char *>(Pages_Map(kPagesAlign));
    ASSERT_NE(third, nullptr);
    EXPECT_FALSE(Has_Flag(third, "hg")) << Vm_Flags(third);
    Pages_Prefault(third, kPagesAlign);
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    EXPECT_EQ(Resident(third, kPagesAlign / page, page), kPagesAlign / page);
    EXPECT_TRUE(All_Zero(first, 2 * kPagesAlign) && All_Zero(second, kPagesAlign) &&
                All_Zero(third, kPagesAlign));

    Pages_Unmap(first, 2 * kPagesAlign);
    Pages_Unmap(second, kPagesAlign);
    Pages_Unmap(third, kPagesAlign);
    Pages_Watch_Huge_Pages(kSlowHugePageNs);
    EXPECT_TRUE(Pages_Huge_Wanted());
}
#endif

}  // namespace
