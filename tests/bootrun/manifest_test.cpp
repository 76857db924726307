// The launcher class's manifest readers: the bundle manifest's JSON form and its update flag.
#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "bootrun.h"
#include "log_component.h"
#include "qv_constants.h"
#include "qvlog.h"
#include "test_files.h"

namespace {

using Quorvex::Log::LogConfigurator;
using Quorvex::Log::Logger;
using Quorvex::Log::LogLevel;

// The launcher's log lines of one test, each as "<level> <text>".
class LoggedTest : public ::testing::Test {
protected:
    // Each test logs to a file in a fresh temporary folder at Trace level, so DEBUG lines are
    // kept. The pattern "%p %m%n" makes every line the level, a space, then the message, which is
    // the "<level> <text>" form that the expected vectors below spell out.
    void SetUp() override {
        logFile_ = qvtest::MakeTempDir("/tmp") + "/manifest.log";
        ASSERT_TRUE(LogConfigurator::AddRollingFileAppender("ManifestTest", logFile_.c_str(), LogLevel::Trace,
                                                            1048576, 1, "%p %m%n", false));
        // The appender is registered before the logger instance is set up, and both use the same
        // component name "ManifestTest".
        Logger::InitInstance(Quorvex::PlimUtils::LogComponent{"ManifestTest", false, {}, {}});
    }

    // Lines that the launcher's code wrote (the facade's start banner left out).
    std::vector<std::string> Lines() const {
        // Splits the file on '\n' and keeps only lines that contain " [ ", the "[ Function ]"
        // marker the launcher's lines carry. For example, "DEBUG [ IsUpdateMode ]   x \nbanner\n"
        // gives one line. A final '\n' adds no empty line, because the loop stops once start
        // reaches the text's size.
        std::vector<std::string> lines;
        const std::string text = qvtest::ReadFile(logFile_);
        size_t start = 0;
        while (start < text.size()) {
            size_t end = text.find('\n', start);
            if (end == std::string::npos)
                end = text.size();
            const std::string line = text.substr(start, end - start);
            if (line.find(" [ ") != std::string::npos)
                lines.push_back(line);
            start = end + 1;
        }
        return lines;
    }

    // Set in SetUp. Every test of a derived fixture reads its own file.
    std::string logFile_;
};

// Each call makes a new temporary folder, so manifests written by different cases never overwrite
// one another. The file is always named setup.xml.
std::string WriteManifest(const std::string& xml) {
    const std::string path = qvtest::MakeTempDir("/tmp") + "/setup.xml";
    qvtest::WriteFile(path, xml);
    return path;
}

TEST(GetJsonFromXml, ConvertsTheDocument) {
    Bootrun bootrun;
    Json::Value json;
    const std::string path = WriteManifest("<Bundle name=\"b\"><Configuration/></Bundle>");
    // An XML attribute becomes a member under its element's name, so name="b" on Bundle is read
    // back as json["Bundle"]["name"].
    EXPECT_EQ(bootrun.GetJsonFromXml(path, json), HXP_STATUS_SUCCESS);
    ASSERT_TRUE(json.isObject());
    EXPECT_EQ(json["Bundle"]["name"].asString(), "b");
}

// The two failures report different statuses: FILE_NOT_FOUND for a missing path and FAILED for XML
// that does not parse. In both cases the output value keeps its earlier content.
TEST(GetJsonFromXml, MissingOrMalformedFileLeavesTheValueAlone) {
    Bootrun bootrun;
    Json::Value json("untouched");
    EXPECT_EQ(bootrun.GetJsonFromXml("/tmp/no-such-folder/setup.xml", json), HXP_STATUS_FILE_NOT_FOUND);
    EXPECT_EQ(bootrun.GetJsonFromXml(WriteManifest("<Bundle><open></Bundle>"), json), HXP_STATUS_FAILED);
    EXPECT_EQ(json, Json::Value("untouched"));
}

// name becomes the test's name and printed form; result is the expected status and isUpdate the
// expected flag.
struct UpdateCase {
    const char* name;
    std::string xml;
    int result;
    bool isUpdate;
};

// Lets gtest print a failing case by its name rather than as raw bytes.
void PrintTo(const UpdateCase& c, std::ostream* os) {
    *os << c.name;
}

class IsUpdateMode : public ::testing::TestWithParam<UpdateCase> {};

TEST_P(IsUpdateMode, ReadsTheFlagUnderBundleConfigurationAttributes) {
    const UpdateCase& c = GetParam();
    Bootrun bootrun;
    // Starting from the opposite of the expected value proves that IsUpdateMode wrote the flag
    // rather than leaving it as it was.
    bool isUpdate = !c.isUpdate;  // must be overwritten
    EXPECT_EQ(bootrun.IsUpdateMode(WriteManifest(c.xml), isUpdate), c.result);
    EXPECT_EQ(isUpdate, c.isUpdate);
}

// The flag is read both as an attribute and as a child element, and "TRUE" counts as well as
// "true". A text that is not a boolean, a missing flag, or an update element with attributes of
// its own all give false with success. Only unparsable or empty documents give FAILED.
INSTANTIATE_TEST_SUITE_P(
    Manifests, IsUpdateMode,
    ::testing::Values(
        UpdateCase{"Attribute",
                   "<Bundle><Configuration><Attributes update=\"true\"/></Configuration></Bundle>",
                   HXP_STATUS_SUCCESS, true},
        UpdateCase{
            "ElementAnyCase",
            "<Bundle><Configuration><Attributes><update>TRUE</update></Attributes></Configuration></Bundle>",
            HXP_STATUS_SUCCESS, true},
        UpdateCase{"False", "<Bundle><Configuration><Attributes update=\"false\"/></Configuration></Bundle>",
                   HXP_STATUS_SUCCESS, false},
        UpdateCase{"NotABoolean",
                   "<Bundle><Configuration><Attributes update=\"yes\"/></Configuration></Bundle>",
                   HXP_STATUS_SUCCESS, false},
        UpdateCase{"NoFlag", "<Bundle><Configuration><Attributes other=\"true\"/></Configuration></Bundle>",
                   HXP_STATUS_SUCCESS, false},
        UpdateCase{"NoAttributes", "<Bundle><Configuration/></Bundle>", HXP_STATUS_SUCCESS, false},
        UpdateCase{"AttributesIsText",
                   "<Bundle><Configuration><Attributes>true</Attributes></Configuration></Bundle>",
                   HXP_STATUS_SUCCESS, false},
        UpdateCase{
            "FlagWithMembers",
            "<Bundle><Configuration><Attributes><update on=\"1\">true</update></Attributes></Configuration>"
            "</Bundle>",
            HXP_STATUS_SUCCESS, false},
        UpdateCase{"Malformed", "<Bundle><Configuration>", HXP_STATUS_FAILED, false},
        // An empty document converts to an empty object, which holds no manifest.
        UpdateCase{"Empty", "", HXP_STATUS_FAILED, false}),
    [](const ::testing::TestParamInfo<UpdateCase>& info) { return std::string(info.param.name); });

class IsUpdateModeLog : public LoggedTest {};

// A missing file yields two lines: the conversion's ERROR, then IsUpdateMode's DEBUG. Each line
// ends in a space after the path. The flag is reset to false even though the call fails.
TEST_F(IsUpdateModeLog, MissingManifest) {
    Bootrun bootrun;
    bool isUpdate = true;
    const std::string path = "/tmp/no-such-folder/setup.xml";
    EXPECT_EQ(bootrun.IsUpdateMode(path, isUpdate), HXP_STATUS_FAILED);
    EXPECT_FALSE(isUpdate);
    EXPECT_EQ(Lines(), (std::vector<std::string>{
                           "ERROR [ GetJsonFromXml ]   Path does not exist: " + path + " ",
                           "DEBUG [ IsUpdateMode ]   Failed to convert manifest xml to json: " + path + " ",
                       }));
}

// Unlike a missing file, a parse failure leaves no line from GetJsonFromXml itself.
TEST_F(IsUpdateModeLog, MalformedManifestLogsOnlyTheConversion) {
    Bootrun bootrun;
    bool isUpdate = true;
    const std::string path = WriteManifest("<Bundle><Configuration>");
    EXPECT_EQ(bootrun.IsUpdateMode(path, isUpdate), HXP_STATUS_FAILED);
    EXPECT_FALSE(isUpdate);
    EXPECT_EQ(Lines(), (std::vector<std::string>{
                           "DEBUG [ IsUpdateMode ]   Failed to convert manifest xml to json: " + path + " ",
                       }));
}

// A folder in the manifest's place reads as an empty document instead of ending the program.
TEST_F(IsUpdateModeLog, FolderInTheManifestsPlace) {
    Bootrun bootrun;
    const std::string path = qvtest::MakeTempDir("/tmp") + "/setup.xml";
    std::filesystem::create_directory(path);
    Json::Value json("untouched");
    // Conversion of a folder succeeds and yields an empty object. IsUpdateMode still fails and
    // logs the same line as for a failed conversion.
    EXPECT_EQ(bootrun.GetJsonFromXml(path, json), HXP_STATUS_SUCCESS);
    EXPECT_EQ(json, Json::Value(Json::objectValue));
    bool isUpdate = true;
    EXPECT_EQ(bootrun.IsUpdateMode(path, isUpdate), HXP_STATUS_FAILED);
    EXPECT_FALSE(isUpdate);
    EXPECT_EQ(Lines(), (std::vector<std::string>{
                           "DEBUG [ IsUpdateMode ]   Failed to convert manifest xml to json: " + path + " ",
                       }));
}

TEST_F(IsUpdateModeLog, ReadableManifestLogsNothing) {
    Bootrun bootrun;
    bool isUpdate = false;
    EXPECT_EQ(
        bootrun.IsUpdateMode(
            WriteManifest("<Bundle><Configuration><Attributes update=\"true\"/></Configuration></Bundle>"),
            isUpdate),
        0);
    EXPECT_TRUE(isUpdate);
    // A successful read writes no line at all, not even at DEBUG.
    EXPECT_TRUE(Lines().empty());
}

}  // namespace
