// Tests of how a save reaches its path: through a temporary file that
// replaces the earlier file only once the new one is complete, a failed save
// that leaves the earlier file as it was, links, modes and extended
// attributes kept, several saves into one stream, temporary names that
// nothing planted can catch and that fit any path, open_geo failures that
// close the earlier stream, and a save once the heap is exhausted.
#include <gtest/gtest.h>
#ifndef _WIN32
#    include <sys/stat.h>
#    include <sys/xattr.h>
#    include <unistd.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <system_error>
#include <vector>

#include "database.h"
#include "elements/element_types.h"
#include "fault_heap.h"
#include "fileio/geometry_file.h"
#include "fileio/geostream.h"
#include "test_files.h"

namespace fs = std::filesystem;

namespace {

const Bytes kEarlier = {'e', 'a', 'r', 'l', 'i', 'e', 'r', ' ', 'f', 'i', 'l', 'e'};

// The file of a fresh database saved with "prog", "1.0", no setup: header
// 47, section 40 18, directory 1552, models 148, attributes 74.
constexpr size_t kFreshFileBytes = 47 + 18 + 1552 + 148 + 74;

// Each test works in a folder of its own, so that what a save leaves behind
// can be listed.
class ReplacedSaveTest : public FreshDatabase {
protected:
    void SetUp() override {
        FreshDatabase::SetUp();
        dir_ = fs::path(Temp_Path("replace"));
        fs::create_directories(dir_);
        path_ = (dir_ / "part.geo").string();
    }
    void TearDown() override {
        close_geo();
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
        FreshDatabase::TearDown();
    }
    void Write(const std::string &path, const Bytes &bytes) {
        std::FILE *f = std::fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
        ASSERT_EQ(std::fclose(f), 0);
    }
    // The names in the folder: a save leaves nothing but its target.
    std::vector<std::string> Listing() const {
        std::vector<std::string> names;
        for (const auto &e : fs::directory_iterator(dir_)) names.push_back(e.path().filename().string());
        return names;
    }
    fs::path dir_;
    std::string path_;
};

TEST_F(ReplacedSaveTest, TheEarlierFileStaysUntilTheNewOneIsCompleteThenIsReplaced) {
    Write(path_, kEarlier);
    ASSERT_NE(open_geo(path_.c_str()), nullptr);
    EXPECT_EQ(Read_File(path_), kEarlier) << "open_geo must not empty the earlier file";
    ASSERT_EQ(Save_Geometry(0, "prog", "1.0", 0, 0), 0);
    // The host need not close: the file is complete once the save returns.
    const Bytes saved = Read_File(path_);
    EXPECT_EQ(saved.size(), kFreshFileBytes);
    EXPECT_EQ(Le16(saved, 0), 1);
    EXPECT_EQ(Listing(), std::vector<std::string>{"part.geo"});
    EXPECT_EQ(close_geo(), 0);
    EXPECT_EQ(Read_File(path_), saved);
}

TEST_F(ReplacedSaveTest, AFailedSaveLeavesTheEarlierFileAndNoTemporaryFile) {
    const std::string long_name(300, 'n');  // cut by its text field: 61
    struct Case {
        const char *what;
        const char *name;
        uint32_t model_count;  // confirmed models: beyond the table's 1 gives 16
        int32_t expected;
    };
    const Case cases[] = {
        {"a name over 255 bytes", long_name.c_str(), 1, 61},
        {"a record the counts promise is missing", "prog", 2, 16},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Write(path_, kEarlier);
        ASSERT_NE(open_geo(path_.c_str()), nullptr);
        TypeDescriptors[kTypeModel].confirmed = c.model_count;
        EXPECT_EQ(Save_Geometry(0, c.name, "1.0", 0, 1), c.expected);
        TypeDescriptors[kTypeModel].confirmed = 1;
        EXPECT_EQ(Read_File(path_), kEarlier);
        EXPECT_EQ(Listing(), std::vector<std::string>{"part.geo"});
        // The stream is usable again: the next save replaces the file.
        EXPECT_EQ(Save_Geometry(0, "prog", "1.0", 0, 0), 0);
        EXPECT_EQ(Read_File(path_).size(), kFreshFileBytes);
        EXPECT_EQ(close_geo(), 0);
    }
}

TEST_F(ReplacedSaveTest, SeveralSavesIntoOneStreamFollowEachOther) {
    ASSERT_NE(open_geo(path_.c_str()), nullptr);
    ASSERT_EQ(Save_Geometry(0, "prog", "1.0", 0, 0), 0);
    const Bytes first = Read_File(path_);
    ASSERT_EQ(first.size(), kFreshFileBytes);
    ASSERT_EQ(Save_Geometry(0, "prog", "1.0", 0, 0), 0);
    const Bytes both = Read_File(path_);
    ASSERT_EQ(both.size(), 2 * kFreshFileBytes);
    EXPECT_TRUE(std::equal(first.begin(), first.end(), both.begin()));
    // The second copy is framed from its own start: its header section and
    // its directory entries count from the start of the file.
    EXPECT_EQ(Le16(both, kFreshFileBytes), 1);
    const size_t directory = kFreshFileBytes + 47 + 18;
    const size_t first_entry = directory + 16;
    EXPECT_EQ(Le32(both, first_entry + 6 * 8 + 2), directory + 1552) << "model section offset";
    EXPECT_EQ(close_geo(), 0);
    EXPECT_EQ(Listing(), std::vector<std::string>{"part.geo"});
}

TEST_F(ReplacedSaveTest, AFailedOpenClosesTheEarlierStream) {
    const std::string missing_folder = (dir_ / "no" / "such" / "x.geo").string();
    const char *const paths[] = {nullptr, "", missing_folder.c_str()};
    for (const char *bad : paths) {
        SCOPED_TRACE(bad != nullptr ? bad : "NULL");
        Write(path_, kEarlier);
        ASSERT_NE(open_geo(path_.c_str()), nullptr);
        EXPECT_EQ(open_geo(bad), nullptr);
        // Nothing is open: a save writes nowhere, and the earlier target
        // keeps its file.
        EXPECT_EQ(Save_Geometry(0, "prog", "1.0", 0, 0), 61);
        EXPECT_EQ(close_geo(), -1);
        EXPECT_EQ(Read_File(path_), kEarlier);
    }
}

TEST_F(ReplacedSaveTest, ADirectoryIsNoTarget) {
    EXPECT_EQ(open_geo(dir_.string().c_str()), nullptr);
    EXPECT_TRUE(fs::is_directory(dir_));
}

TEST_F(ReplacedSaveTest, ALinkStaysALinkAndItsTargetIsReplaced) {
    const fs::path real = dir_ / "real.geo";
    Write(real.string(), kEarlier);
    const fs::path link = dir_ / "link.geo";
    std::error_code ec;
    fs::create_symlink("real.geo", link, ec);  // relative, as users make them
    if (ec) GTEST_SKIP() << "no symbolic links here: " << ec.message();
    ASSERT_NE(open_geo(link.string().c_str()), nullptr);
    ASSERT_EQ(Save_Geometry(0, "prog", "1.0", 0, 0), 0);
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(fs::read_symlink(link), fs::path("real.geo"));
    EXPECT_EQ(Read_File(real.string()).size(), kFreshFileBytes);
    EXPECT_EQ(close_geo(), 0);
}

TEST_F(ReplacedSaveTest, TheReplacedFileKeepsItsMode) {
    Write(path_, kEarlier);
    const fs::perms mode = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read;
    std::error_code ec;
    fs::permissions(path_, mode, ec);
    if (ec || (fs::status(path_).permissions() & fs::perms::all) != mode) {
        GTEST_SKIP() << "this file system keeps no POSIX modes";
    }
    ASSERT_NE(open_geo(path_.c_str()), nullptr);
    ASSERT_EQ(Save_Geometry(0, "prog", "1.0", 0, 0), 0);
    EXPECT_EQ(fs::status(path_).permissions() & fs::perms::all, mode);
    EXPECT_EQ(close_geo(), 0);
}

TEST_F(ReplacedSaveTest, ALaterSaveAppendsToWhatThisStreamWroteNotToWhatThePathHoldsNow) {
    // Between the two saves another program puts a file of its own at the
    // path, or takes the path away: the second save follows the first
    // save's bytes all the same, and nothing of the other program's.
    const Bytes intruder = {'o', 't', 'h', 'e', 'r', ' ', 'p', 'r', 'o', 'g', 'r', 'a', 'm'};
    struct Case {
        const char *what;
        bool replace;  // a new file renamed over the path; else the path removed
    };
    for (const Case c : {Case{"replaced", true}, Case{"removed", false}}) {
        SCOPED_TRACE(c.what);
        ASSERT_NE(open_geo(path_.c_str()), nullptr);
        ASSERT_EQ(Save_Geometry(0, "prog", "1.0", 0, 0), 0);
        const Bytes first = Read_File(path_);
        ASSERT_EQ(first.size(), kFreshFileBytes);
        // Windows refuses both while the stream holds the file open: the
        // other program's bytes then never reach the path at all.
        std::error_code refused;
        const std::string other = (dir_ / "other.tmp").string();
        if (c.replace) {
            Write(other, intruder);
            fs::rename(other, path_, refused);
        } else {
            fs::remove(path_, refused);
        }
        if (refused) fs::remove(other, refused);
        ASSERT_EQ(Save_Geometry(0, "prog", "1.0", 0, 0), 0);
        const Bytes both = Read_File(path_);
        ASSERT_EQ(both.size(), 2 * kFreshFileBytes);
        EXPECT_TRUE(std::equal(first.begin(), first.end(), both.begin())) << "the first save's bytes";
        EXPECT_EQ(Le16(both, kFreshFileBytes), 1) << "the second save's header section";
        EXPECT_EQ(Le32(both, kFreshFileBytes + 2), 47u - 6u);
        EXPECT_EQ(std::search(both.begin(), both.end(), intruder.begin(), intruder.end()), both.end());
        EXPECT_EQ(close_geo(), 0);
        EXPECT_EQ(Listing(), std::vector<std::string>{"part.geo"});
        fs::remove(path_);
    }
}

#ifndef _WIN32
TEST_F(ReplacedSaveTest, NothingPlantedAtATemporaryNameIsFollowedOrStopsTheSave) {
    // Names a save might take, planted before it: a link to a file of
    // somebody else's, and a hundred stale files. Among them are the names
    // a save would have taken when they were made of the process number
    // and a count.
    const fs::path victim = dir_ / "victim";
    const std::string pid = std::to_string(getpid());
    struct Case {
        const char *what;
        bool link;
        int count;
    };
    for (const Case c : {Case{"a dangling link", true, 1}, Case{"stale files", false, 100}}) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> planted;
        for (int n = 1; n <= c.count; ++n) {
            const std::string name = ".part.geo." + pid + "-" + std::to_string(n) + ".incomplete";
            planted.push_back(name);
            if (c.link) {
                fs::create_symlink(victim, dir_ / name);
            } else {
                Write((dir_ / name).string(), kEarlier);
            }
        }
        ASSERT_NE(open_geo(path_.c_str()), nullptr);
        ASSERT_EQ(Save_Geometry(0, "prog", "1.0", 0, 0), 0);
        EXPECT_EQ(close_geo(), 0);
        EXPECT_EQ(Read_File(path_).size(), kFreshFileBytes);
        EXPECT_FALSE(fs::exists(victim)) << "a save wrote through a planted link";
        std::vector<std::string> expected = planted;
        expected.push_back("part.geo");
        std::vector<std::string> names = Listing();
        std::sort(names.begin(), names.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(names, expected) << "the planted names are left as they were, and nothing else";
        for (const std::string &name : planted) fs::remove(dir_ / name);
        fs::remove(path_);
    }
}

TEST_F(ReplacedSaveTest, TheLongestNamesAndPathsTheSystemTakesAreSaved) {
    // A name as long as the folder allows, and paths up to the system's
    // limit of 4095 bytes: the temporary name is cut to fit, and made
    // inside the folder whatever the length of the path to it.
    const long name_max = pathconf(dir_.c_str(), _PC_NAME_MAX);
    ASSERT_GT(name_max, 16);
    // Folders of 200-byte names down to the depth that leaves room for a
    // file name of the length asked.
    const auto deep_path = [this](size_t total, const char *tail) {
        fs::path folder = dir_;
        const std::string step(200, 'd');
        while (folder.string().size() + 1 + step.size() + 1 + std::strlen(tail) < total - 20) {
            folder /= step;
        }
        fs::create_directories(folder);
        const size_t rest = total - folder.string().size() - 1;
        return (folder / std::string(rest, 'p')).string();
    };
    struct Case {
        const char *what;
        std::string path;
    };
    const Case cases[] = {
        {"a name of the longest length", (dir_ / std::string(static_cast<size_t>(name_max), 'n')).string()},
        {"a path of 4076 bytes", deep_path(4076, "")},
        {"a path of 4095 bytes", deep_path(4095, "")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Write(c.path, kEarlier);
        ASSERT_NE(open_geo(c.path.c_str()), nullptr);
        ASSERT_EQ(Save_Geometry(0, "prog", "1.0", 0, 0), 0);
        EXPECT_EQ(close_geo(), 0);
        EXPECT_EQ(Read_File(c.path).size(), kFreshFileBytes);
        // Nothing else is left beside it.
        size_t others = 0;
        for (const auto &e : fs::directory_iterator(fs::path(c.path).parent_path())) {
            others += e.path() != fs::path(c.path) && !e.is_directory();
        }
        EXPECT_EQ(others, 0u);
        fs::remove(c.path);
    }
}

TEST_F(ReplacedSaveTest, TheReplacedFileKeepsItsExtendedAttributes) {
    Write(path_, kEarlier);
    const char kName[] = "user.geoexport.origin";
    const std::string value = "drawing office, sheet 4";
    if (setxattr(path_.c_str(), kName, value.data(), value.size(), 0) != 0) {
        GTEST_SKIP() << "this file system keeps no user extended attributes: " << std::strerror(errno);
    }
    ASSERT_NE(open_geo(path_.c_str()), nullptr);
    for (int save = 1; save <= 2; ++save) {
        SCOPED_TRACE(save == 1 ? "the first save" : "a later save");
        ASSERT_EQ(Save_Geometry(0, "prog", "1.0", 0, 0), 0);
        ASSERT_EQ(Read_File(path_).size(), save * kFreshFileBytes);
        char got[64] = {};
        const ssize_t n = getxattr(path_.c_str(), kName, got, sizeof got);
        ASSERT_GE(n, 0) << std::strerror(errno);
        EXPECT_EQ(std::string(got, static_cast<size_t>(n)), value);
    }
    EXPECT_EQ(close_geo(), 0);
}

TEST_F(ReplacedSaveTest, ASaveReplacesTheNameItWasGivenAndTheOtherNamesKeepTheEarlierFile) {
    // A file with two names (a hard link) is replaced under the name given,
    // as every replacing save does; the other name keeps the earlier file
    // whole, never a part of either.
    Write(path_, kEarlier);
    const fs::path other = dir_ / "other-name.geo";
    fs::create_hard_link(path_, other);
    ASSERT_EQ(fs::hard_link_count(path_), 2u);
    ASSERT_NE(open_geo(path_.c_str()), nullptr);
    ASSERT_EQ(Save_Geometry(0, "prog", "1.0", 0, 0), 0);
    EXPECT_EQ(close_geo(), 0);
    EXPECT_EQ(Read_File(path_).size(), kFreshFileBytes);
    EXPECT_EQ(Read_File(other.string()), kEarlier);
    EXPECT_EQ(fs::hard_link_count(path_), 1u);
    EXPECT_EQ(fs::hard_link_count(other), 1u);
}
#endif

TEST_F(ReplacedSaveTest, ASaveNeedsNoHeapOnceTheDatabaseExists) {
    // The database takes the heap until creation fails, as a host's would
    // under a memory limit; then open, save and close must still work, and
    // the file must hold every element created.
    int32_t created = 0;
    uint64_t write_calls = 0;
    for (; created < 50000; ++created) {
        ASSERT_EQ(DB_Create_Segment_Tmp(0, 0, 0, created, 1, 0), created);
        DB_Build_Attrib(kTypeSegment, created);
    }
    {
        // From here the heap gives nothing: creation goes on while the
        // tables' storage lasts, then fails.
        FaultHeapScope no_more_heap;
        while (DB_Create_Segment_Tmp(0, 0, 0, created, 1, 0) >= 0) {
            DB_Build_Attrib(kTypeSegment, created);
            ++created;
        }
        DB_Confirm_All_Tmp();
        const long refused = Fault_Heap_Failures();
        ASSERT_GT(refused, 0) << "creation ran until the heap refused";
        ASSERT_NE(open_geo(path_.c_str()), nullptr);
        ASSERT_EQ(Save_Geometry(0, "prog", "1.0", 0, 1), 0);
        write_calls = GeoFile_Get_Stats(Geometry_File_Current()).write_calls;
        ASSERT_EQ(close_geo(), 0);
        EXPECT_EQ(Fault_Heap_Failures(), refused) << "the save asked the heap for nothing";
    }
    const Bytes file = Read_File(path_);
    const std::map<uint16_t, uint32_t> counts = Section_Counts(file);
    EXPECT_EQ(counts.at(103), static_cast<uint32_t>(created));     // segments
    EXPECT_EQ(counts.at(10), static_cast<uint32_t>(created) + 1);  // and model 0's block
    // The save's buffers are its own: without a heap it still writes a
    // megabyte at a time, as it does with one, and a write or two for each
    // section length patched behind its buffers.
    ASSERT_GT(file.size(), size_t{4} << 20);
    EXPECT_LE(write_calls, file.size() / kGeoFileDefaultBuffer + 8);
}

}  // namespace
