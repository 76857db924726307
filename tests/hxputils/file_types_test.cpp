#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "file_utils.h"

namespace {

using Quorvex::HXPUtils::FileUtils;

TEST(InsensitiveCompare, OrdersByLowerCaseCopies) {
    InsensitiveCompare less;
    EXPECT_TRUE(less("ABC", "abd"));
    EXPECT_FALSE(less("abd", "ABC"));
    EXPECT_FALSE(less(".ICC", ".icc"));
    EXPECT_FALSE(less(".icc", ".ICC"));
    EXPECT_TRUE(less("ab", "abc"));      // shorter text first
    EXPECT_TRUE(less("z", "\xC3\xA9"));  // bytes compare unsigned
    EXPECT_TRUE(less("[", "a"));         // "A".."Z" lowered before comparing: "[" < "a"
    EXPECT_FALSE(less("a", "["));

    std::set<std::string, InsensitiveCompare> set = {".icm", ".csf", ".icc", ".pf"};
    EXPECT_EQ(std::vector<std::string>(set.begin(), set.end()),
              (std::vector<std::string>{".csf", ".icc", ".icm", ".pf"}));
    EXPECT_FALSE(set.insert(".ICC").second);
    EXPECT_EQ(set.size(), 4u);
}

TEST(FileTypes, ColorProfileByExtensionInAnyCase) {
    const struct {
        const char* path;
        bool profile;
    } cases[] = {
        {"/usr/share/color/sRGB.icc", true},
        {"/x/Profile.ICM", true},
        {"/x/p.Csf", true},
        {"/x/p.pf", true},
        {"/x/.icc", true},        // a name that begins with its only dot is its own extension
        {"/x/p.icmx", false},     // a longer extension that begins with one
        {"/x/icm", false},        // no dot
        {"/x/p.icc.bak", false},  // only the last extension counts
        {"/x/p.", false},
        {"", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FileUtils::IsFileTypeColorProfile(c.path, ""), c.profile) << c.path;
    }
}

}  // namespace
