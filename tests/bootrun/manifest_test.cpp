// The launcher class's manifest readers: the bundle manifest's JSON form and its update flag.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "bootrun.h"
#include "test_files.h"

namespace {

std::string WriteManifest(const std::string& xml) {
    const std::string path = qvtest::MakeTempDir("/tmp") + "/setup.xml";
    qvtest::WriteFile(path, xml);
    return path;
}

TEST(GetJsonFromXml, ConvertsTheDocument) {
    Bootrun bootrun;
    Json::Value json;
    const std::string path = WriteManifest("<Bundle name=\"b\"><Configuration/></Bundle>");
    EXPECT_EQ(bootrun.GetJsonFromXml(path, json), 0);
    ASSERT_TRUE(json.isObject());
    EXPECT_EQ(json["Bundle"]["name"].asString(), "b");
}

TEST(GetJsonFromXml, MissingOrMalformedFileLeavesTheValueAlone) {
    Bootrun bootrun;
    Json::Value json("untouched");
    EXPECT_EQ(bootrun.GetJsonFromXml("/tmp/no-such-folder/setup.xml", json), 5);
    EXPECT_EQ(bootrun.GetJsonFromXml(WriteManifest("<Bundle><open></Bundle>"), json), 2);
    EXPECT_EQ(json, Json::Value("untouched"));
}

struct UpdateCase {
    const char* name;
    std::string xml;
    int result;
    bool isUpdate;
};

void PrintTo(const UpdateCase& c, std::ostream* os) {
    *os << c.name;
}

class IsUpdateMode : public ::testing::TestWithParam<UpdateCase> {};

TEST_P(IsUpdateMode, ReadsTheFlagUnderBundleConfigurationAttributes) {
    const UpdateCase& c = GetParam();
    Bootrun bootrun;
    bool isUpdate = !c.isUpdate;  // must be overwritten
    EXPECT_EQ(bootrun.IsUpdateMode(WriteManifest(c.xml), isUpdate), c.result);
    EXPECT_EQ(isUpdate, c.isUpdate);
}

INSTANTIATE_TEST_SUITE_P(
    Manifests, IsUpdateMode,
    ::testing::Values(
        UpdateCase{"Attribute",
                   "<Bundle><Configuration><Attributes update=\"true\"/></Configuration></Bundle>", 0, true},
        UpdateCase{
            "ElementAnyCase",
            "<Bundle><Configuration><Attributes><update>TRUE</update></Attributes></Configuration></Bundle>",
            0, true},
        UpdateCase{"False", "<Bundle><Configuration><Attributes update=\"false\"/></Configuration></Bundle>",
                   0, false},
        UpdateCase{"NotABoolean",
                   "<Bundle><Configuration><Attributes update=\"yes\"/></Configuration></Bundle>", 0, false},
        UpdateCase{"NoFlag", "<Bundle><Configuration><Attributes other=\"true\"/></Configuration></Bundle>",
                   0, false},
        UpdateCase{"NoAttributes", "<Bundle><Configuration/></Bundle>", 0, false},
        UpdateCase{"AttributesIsText",
                   "<Bundle><Configuration><Attributes>true</Attributes></Configuration></Bundle>", 0, false},
        UpdateCase{
            "FlagWithMembers",
            "<Bundle><Configuration><Attributes><update on=\"1\">true</update></Attributes></Configuration>"
            "</Bundle>",
            0, false},
        UpdateCase{"Malformed", "<Bundle><Configuration>", 2, false},
        // An empty document converts to an empty object, which holds no manifest.
        UpdateCase{"Empty", "", 2, false}),
    [](const ::testing::TestParamInfo<UpdateCase>& info) { return std::string(info.param.name); });

TEST(IsUpdateModeFile, MissingManifest) {
    Bootrun bootrun;
    bool isUpdate = true;
    EXPECT_EQ(bootrun.IsUpdateMode("/tmp/no-such-folder/setup.xml", isUpdate), 2);
    EXPECT_FALSE(isUpdate);
}

}  // namespace
