// temp_file.h -- a file under the test temporary folder, named after the
// running test (its source file, suite and name, and a tag), removed when
// the object goes.
#ifndef GEOEXPORT_TESTS_SUPPORT_TEMP_FILE_H
#define GEOEXPORT_TESTS_SUPPORT_TEMP_FILE_H

#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

class TempFile {
public:
    using Bytes = std::vector<uint8_t>;

    explicit TempFile(const char *tag = "") {
        const testing::TestInfo *info = testing::UnitTest::GetInstance()->current_test_info();
        // The source file's stem keeps apart the tests of different files.
        std::string stem = info->file();
        stem = stem.substr(stem.find_last_of("/\\") + 1);
        stem = stem.substr(0, stem.find('.'));
        std::string name = stem + "_" + info->test_suite_name() + "_" + info->name() + "_" + tag + ".bin";
        for (char &c : name) {
            if (std::isalnum(static_cast<unsigned char>(c)) == 0 && c != '.') {
                c = '_';
            }
        }
        path_ = testing::TempDir() + name;
    }
    ~TempFile() { std::remove(path_.c_str()); }
    TempFile(const TempFile &) = delete;
    TempFile &operator=(const TempFile &) = delete;

    const char *path() const { return path_.c_str(); }

    Bytes Contents() const {
        Bytes out;
        std::FILE *fp = std::fopen(path_.c_str(), "rb");
        if (fp == nullptr) {
            ADD_FAILURE() << "cannot read back " << path_;
            return out;
        }
        int c = 0;
        while ((c = std::fgetc(fp)) != EOF) {
            out.push_back(static_cast<uint8_t>(c));
        }
        std::fclose(fp);
        return out;
    }

    void Fill(const Bytes &data) const {
        std::FILE *fp = std::fopen(path_.c_str(), "wb");
        ASSERT_NE(fp, nullptr) << path_;
        if (!data.empty()) {
            ASSERT_EQ(std::fwrite(data.data(), 1, data.size(), fp), data.size());
        }
        ASSERT_EQ(std::fclose(fp), 0);
    }

private:
    std::string path_;
};

#endif
