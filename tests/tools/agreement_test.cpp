// The loader and the inspector's checker under one set of rules: for the
// files laid out by hand for the loader's tests, their damaged copies and
// every mutant of each, Load_Geometry refuses exactly when the checker
// reports an error.
#include "agreement.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "hand_files.h"
#include "test_files.h"

namespace {

using namespace hand;
struct Fixture {
    std::string name;
    Bytes bytes;
    agreement::Depth depth;
};

// Checks each fixture and its mutants; names the first disagreements.
void Expect_Agreement(const std::vector<Fixture> &fixtures) {
    agreement::Judge judge(Temp_Path("agreement"));
    size_t judged = 0, disagreements = 0;
    for (const Fixture &f : fixtures) {
        std::vector<Bytes> files = agreement::Mutants(f.bytes, f.depth);
        files.insert(files.begin(), f.bytes);
        for (size_t k = 0; k < files.size(); ++k) {
            const agreement::Verdicts v = judge(files[k]);
            ++judged;
            if (v.Agree()) continue;
            if (++disagreements <= 20) {
                ADD_FAILURE() << f.name << (k == 0 ? "" : ", mutant " + std::to_string(k)) << ": "
                              << v.Disagreement();
            }
        }
    }
    EXPECT_EQ(disagreements, 0u) << "of " << judged << " files";
    EXPECT_GT(judged, fixtures.size());
}

TEST(Agreement, TheLoadersDamagedFilesAndTheirMutants) {
    const HandFile base = Damage_Base();
    std::vector<Fixture> fixtures = {{"the damage base", base.bytes, agreement::Depth::kAll}};
    for (const DamageCase &c : kDamages) {
        Bytes damaged = base.bytes;
        c.damage(base, damaged);
        fixtures.push_back({c.name, damaged, agreement::Depth::kQuick});
    }
    Expect_Agreement(fixtures);
}

}  // namespace
