/*
 * Tests how FileUtils decides whether the installer is present and how it reads the installer and
 * harbor package configuration, by writing real files under fixed system folders inside a sandbox.
 * InstallerDetectionTest wipes those folders and routes the library's log lines into all. It calls
 * IsTOVRInstalledOnMachine through Detect with the tag "tag". The cases follow the library's
 * order: a Version in tovr.conf points detection at the fixed installer folder; without one, the
 * version XML file supplies location and version; then an Installer file must exist at that
 * location. Log lines are compared as exact level and text pairs, so message wording and order are
 * part of what is tested.
 */
#include "file_utils.h"

#include <gtest/gtest.h>

#include <boost/filesystem/operations.hpp>
#include <string>
#include <utility>
#include <vector>

#include "log_utils.h"
#include "sandbox.h"
#include "test_files.h"

namespace {

using Quorvex::HXPUtils::FileUtils;
namespace LogUtils = Quorvex::HXPUtils::LogUtils;

// The fixed metadata folder and the files under it that the library reads. The FixedFolders test
// pins these same paths, so the constants and the library must change together.
const std::string kMetaData = "/var/lib/Quorvex/TOVR";
const std::string kConf = kMetaData + "/tovr.conf";
const std::string kHarborConf = kMetaData + "/harbor.conf";
const std::string kVersionXml = kMetaData + "/tovrver.xml";
// The installer folder used when tovr.conf names a version. The configured Location is not
// consulted in that case, as the first test shows.
const std::string kFixedFolder = "/usr/local/Quorvex/QvTOVR/V1";

// Expected log text is the function name in brackets, two blanks, the tag, a blank, then the
// message, which itself ends with a blank. For example, kInstalled is "[ IsTOVRInstalledOnMachine
// ]  tag TOVR is Installed in machine ".
const std::string kDetect = "[ IsTOVRInstalledOnMachine ]  tag ";
const std::string kRead = "[ ReadTOVRVersionXml ]  tag ";
const std::pair<int, std::string> kInstalled{LOGLEVEL_DEBUG, kDetect + "TOVR is Installed in machine "};
const std::pair<int, std::string> kNotInstalled{LOGLEVEL_DEBUG,
                                                kDetect + "TOVR is not Installed in machine "};
// Logged at debug level whenever detection falls back to the version XML file, whether or not that
// file exists (see NothingInstalled).
const std::pair<int, std::string> kConsulted{LOGLEVEL_DEBUG,
                                             kDetect + "InstalledTOVRVerFile: " + kVersionXml + " "};
// Logged at error level when the version file is present but gives no usable location and version.
// A missing file produces no such line.
const std::pair<int, std::string> kReadError{LOGLEVEL_ERROR,
                                             kDetect + "Error reading the file: " + kVersionXml + " "};

// Wraps an hxp element in model and delivery, the nesting the reader requires. The no delivery
// case shows that an hxp placed directly under model is refused.
std::string VersionXml(const std::string& hxp) {
    return "<model><delivery>" + hxp + "</delivery></model>";
}

// Detection looks for a file named Installer in the location folder, as the File not found message
// shows. Mode 0755 makes it executable.
void MakeInstaller(const std::string& folder) {
    qvtest::WriteFile(folder + "/Installer", "#!/bin/sh\n", 0755);
}

// The installer's folders start empty in every test; the library's log lines are collected.
class InstallerDetectionTest : public testing::Test {
protected:
    // The sandbox check comes first because the next lines delete fixed system folders. A failed
    // ASSERT here returns before anything is removed.
    void SetUp() override {
        ASSERT_TRUE(qvtest::InSandbox());
        boost::filesystem::remove_all(kMetaData);
        boost::filesystem::remove_all("/usr/local/Quorvex/QvTOVR");
        boost::filesystem::remove_all("/opt/tovr");
        // The callback captures this, so TearDown clears it before the fixture is destroyed and
        // later log calls no longer reach this object.
        LogUtils::kLogMessageCallbackFn = [this](int level, const char* text) {
            all.emplace_back(level, text);
        };
    }
    void TearDown() override { LogUtils::kLogMessageCallbackFn = nullptr; }

    // location and version are output arguments. Their starting values let tests see whether a
    // failing detection leaves them unchanged.
    bool Detect() { return FileUtils::IsTOVRInstalledOnMachine(location, version, "tag"); }

    // The lines of the detection itself (other modules' lines left out).
    std::vector<std::pair<int, std::string>> DetectionLines() const {
        std::vector<std::pair<int, std::string>> lines;
        for (const auto& line : all) {
            // rfind from position 0 can only match at the start, so this is a prefix test against
            // the detection and version-reading prefixes.
            if (line.second.rfind(kDetect, 0) == 0 || line.second.rfind(kRead, 0) == 0)
                lines.push_back(line);
        }
        return lines;
    }

    // Each captured line as its level and text, in arrival order.
    std::vector<std::pair<int, std::string>> all;
    // A sentinel that a successful detection overwrites and a failed one keeps.
    std::string location = "previous location";
    std::string version;
};

using Lines = std::vector<std::pair<int, std::string>>;

// With a configured Version and the Installer at the fixed folder, location becomes the fixed
// folder rather than the configured /elsewhere. The version file is not consulted: only one line
// is logged.
TEST_F(InstallerDetectionTest, ConfiguredVersionWithTheInstallerAtItsFixedPlace) {
    qvtest::WriteFile(kConf, R"({"Version": "1.20", "Location": "/elsewhere"})");
    MakeInstaller(kFixedFolder);
    EXPECT_TRUE(Detect());
    EXPECT_EQ(location, kFixedFolder);
    EXPECT_EQ(version, "1.20");
    EXPECT_EQ(all, Lines{kInstalled});
}

// A configured Version commits detection to the fixed folder, so it fails without an Installer
// there, even though the version file names a folder that has one. The version output is still set
// to 1.20, while location keeps its old value.
TEST_F(InstallerDetectionTest, ConfiguredVersionWithoutTheFixedInstallerIgnoresTheVersionFile) {
    qvtest::WriteFile(kConf, R"({"Version": "1.20"})");
    qvtest::WriteFile(kVersionXml, VersionXml(R"(<hxp location="/opt/tovr" version="1.30"/>)"));
    MakeInstaller("/opt/tovr");
    EXPECT_FALSE(Detect());
    EXPECT_EQ(location, "previous location");
    EXPECT_EQ(version, "1.20");
    EXPECT_EQ(all, Lines{kNotInstalled});
}

// A JSON number is turned into text with six decimals, so 1.2 comes back as 1.200000 rather than
// 1.2.
TEST_F(InstallerDetectionTest, NumericVersionIsReadAsText) {
    qvtest::WriteFile(kConf, R"({"Version": 1.2})");
    MakeInstaller(kFixedFolder);
    EXPECT_TRUE(Detect());
    EXPECT_EQ(version, "1.200000");
}

// None of these conf cases gives a usable Version, so each falls back to the version file. The
// elements and mixed forms give the location with a trailing slash, which comes back without it as
// /opt/tovr.
TEST_F(InstallerDetectionTest, WithoutAConfiguredVersionTheVersionFileDecides) {
    struct Case {
        const char* name;
        bool writeConf;
        const char* conf;
    };
    const Case cases[] = {
        {"no tovr.conf", false, ""},
        {"empty Version", true, R"({"Version": ""})"},
        {"null Version", true, R"({"Version": null})"},
        {"no Version member", true, R"({"Other": "1.20"})"},
        {"top level is an array", true, R"(["1.20"])"},
        {"empty file", true, ""},
        // The reader fills in "Version" before it fails: a broken document still gives no value.
        {"malformed JSON", true, R"({"Version": "1.20", "Location": )"},
    };
    const struct {
        const char* form;
        std::string xml;
    } forms[] = {
        {"elements", VersionXml("<hxp><location>/opt/tovr/</location><version>1.18</version></hxp>")},
        {"attributes", VersionXml(R"(<hxp location="/opt/tovr" version="1.18"/>)")},
        {"mixed",
         "<?xml version=\"1.0\"?><model><other/><delivery><hxp location=\"/opt/tovr/\" x=\"y\">"
         "<version>1.18</version><extra>z</extra></hxp></delivery></model>"},
    };
    MakeInstaller("/opt/tovr");
    for (const Case& c : cases) {
        for (const auto& form : forms) {
            SCOPED_TRACE(std::string(c.name) + ", " + form.form);
            // Wiping the metadata folder each round keeps a tovr.conf from an earlier case out of
            // a case that writes none. The outputs and the captured lines are reset for the same
            // reason.
            boost::filesystem::remove_all(kMetaData);
            if (c.writeConf)
                qvtest::WriteFile(kConf, c.conf);
            qvtest::WriteFile(kVersionXml, form.xml);
            all.clear();
            location = "previous location";
            version = "previous version";

            EXPECT_TRUE(Detect());
            EXPECT_EQ(location, "/opt/tovr");
            EXPECT_EQ(version, "1.18");
            // Compared through DetectionLines, so only lines carrying the detection or
            // version-reading prefixes count here.
            EXPECT_EQ(DetectionLines(), (Lines{kConsulted, kInstalled}));
        }
    }
}

// With neither tovr.conf nor the version file, detection logs the consulted line, logs no read
// error for the absent file, and leaves both outputs as they were.
TEST_F(InstallerDetectionTest, NothingInstalled) {
    version = "previous version";
    EXPECT_FALSE(Detect());
    EXPECT_EQ(location, "previous location");
    EXPECT_EQ(version, "previous version");
    EXPECT_EQ(all, (Lines{kConsulted, kNotInstalled}));

    // The same lines without a log tag: three blanks after the prefix.
    all.clear();
    EXPECT_FALSE(FileUtils::IsTOVRInstalledOnMachine(location, version, ""));
    ASSERT_EQ(all.size(), 2u);
    // With an empty tag, the two blanks before it and the one after it remain, giving three in a
    // row.
    EXPECT_EQ(all[1].second, "[ IsTOVRInstalledOnMachine ]   TOVR is not Installed in machine ");
}

// The location keeps its trailing slash when joined with Installer, giving /opt/none/Installer
// with no doubled slash. The missing file is logged as an error between the consulted and not
// installed lines.
TEST_F(InstallerDetectionTest, InstallerNamedByTheVersionFileIsMissing) {
    qvtest::WriteFile(kVersionXml, VersionXml(R"(<hxp location="/opt/none/" version="1.18"/>)"));
    EXPECT_FALSE(Detect());
    EXPECT_EQ(location, "previous location");
    EXPECT_EQ(all, (Lines{kConsulted,
                          {LOGLEVEL_ERROR, kDetect + "File not found: /opt/none/Installer "},
                          kNotInstalled}));
}

TEST_F(InstallerDetectionTest, UnusableVersionFilesAreReadErrors) {
    // Three hundred nested a elements placed inside hxp, used by the nesting too deep case.
    std::string deep;
    for (int i = 0; i < 300; ++i)
        deep += "<a>";
    for (int i = 0; i < 300; ++i)
        deep += "</a>";
    const struct {
        const char* name;
        std::string xml;
        Lines readLines;
    } cases[] = {
        {"empty location and version",
         VersionXml("<hxp><location></location><version></version></hxp>"),
         {{LOGLEVEL_WARNING, kRead + "TOVR Install location is missing. "}}},
        {"no location",
         VersionXml(R"(<hxp version="1.18"/>)"),
         {{LOGLEVEL_WARNING, kRead + "TOVR Install location is missing. "}}},
        {"no version",
         VersionXml(R"(<hxp location="/opt/tovr"/>)"),
         {{LOGLEVEL_WARNING, kRead + "TOVR Installer version is missing. "}}},
        {"no hxp", VersionXml(""), {}},
        {"no delivery", "<model><hxp location=\"/opt/tovr\" version=\"1\"/></model>", {}},
        {"other document element", "<other/>", {}},
        {"hxp is plain text", VersionXml("<hxp>/opt/tovr</hxp>"), {}},
        {"hxp repeated",
         VersionXml(
             R"(<hxp location="/opt/tovr" version="1.18"/><hxp location="/opt/tovr" version="1.19"/>)"),
         {}},
        {"malformed XML", "<model><delivery><hxp location=\"/opt/tovr\" version=\"1\">", {}},
        {"not XML", R"({"model": {}})", {}},
        // An empty document converts to an empty object.
        {"empty file",
         "",
         {{LOGLEVEL_WARNING, kRead + "Unable to create Json object. Current json string: {} "}}},
        {"nesting too deep",
         VersionXml("<hxp location=\"/opt/tovr\" version=\"1.18\">" + deep + "</hxp>"),
         {}},
        // The installer is started from the location: it never depends on the working folder.
        {"relative location",
         VersionXml(R"(<hxp location="opt/tovr" version="1.18"/>)"),
         {{LOGLEVEL_WARNING, kRead + "TOVR Install location is not absolute: opt/tovr "}}},
        {"location of one dot",
         VersionXml(R"(<hxp location="." version="1.18"/>)"),
         {{LOGLEVEL_WARNING, kRead + "TOVR Install location is not absolute: . "}}},
        {"location attribute twice",
         VersionXml(R"(<hxp location="/opt/elsewhere" location="/opt/tovr" version="1.18"/>)"),
         {{LOGLEVEL_WARNING, kRead + "Duplicated value in the version file. "}}},
        {"location as attribute and as element",
         VersionXml(R"(<hxp location="/opt/elsewhere" version="1.18"><location>/opt/tovr</location></hxp>)"),
         {{LOGLEVEL_WARNING, kRead + "Duplicated value in the version file. "}}},
        {"version as attribute and as element",
         VersionXml(R"(<hxp location="/opt/tovr" version="1.18"><version>9</version></hxp>)"),
         {{LOGLEVEL_WARNING, kRead + "Duplicated value in the version file. "}}},
    };
    // The Installer exists at /opt/tovr, so each failure in this loop comes from the version file
    // alone.
    MakeInstaller("/opt/tovr");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        qvtest::WriteFile(kVersionXml, c.xml);
        all.clear();
        EXPECT_FALSE(Detect());
        EXPECT_EQ(location, "previous location");
        // Each case logs kConsulted, then its own warnings if any, then kReadError and
        // kNotInstalled, in that order.
        Lines expected{kConsulted};
        expected.insert(expected.end(), c.readLines.begin(), c.readLines.end());
        expected.push_back(kReadError);
        expected.push_back(kNotInstalled);
        EXPECT_EQ(all, expected);
    }
}

TEST_F(InstallerDetectionTest, FolderInTheVersionFilesPlaceIsAReadError) {
    MakeInstaller("/opt/tovr");
    // Writing a file beneath the version file's path creates that path as a folder.
    qvtest::WriteFile(kVersionXml + "/inside", "");  // makes the version file a folder
    all.clear();
    EXPECT_FALSE(Detect());
    EXPECT_EQ(location, "previous location");
    EXPECT_EQ(all, (Lines{kConsulted, kReadError, kNotInstalled}));
}

// Non-text JSON values are returned as their JSON text, such as true and 3. An empty string, null
// or missing key returns false and clears value to empty.
TEST_F(InstallerDetectionTest, PackagePropertiesAreNonEmptyTexts) {
    qvtest::WriteFile(kConf, R"({"Version": "1.16", "Location": "/opt/tovr", "Flag": true, "Count": 3,
                                 "Empty": "", "Nothing": null})");
    qvtest::WriteFile(kHarborConf, R"({"Version": "2.0", "Location": "/opt/harbor"})");

    std::string value = "untouched";
    EXPECT_TRUE(FileUtils::GetTOVRPackageProperty("Flag", value));
    EXPECT_EQ(value, "true");
    EXPECT_TRUE(FileUtils::GetTOVRPackageProperty("Count", value));
    EXPECT_EQ(value, "3");
    for (const char* key : {"Empty", "Nothing", "Missing"}) {
        value = "untouched";
        EXPECT_FALSE(FileUtils::GetTOVRPackageProperty(key, value)) << key;
        EXPECT_EQ(value, "") << key;
    }
    // Only the installer and harbor packages have a configuration file here.
    for (const auto type : {QvConst::UIFRAMEWORK, QvConst::MONOLITHIC}) {
        // For package types other than the installer and harbor, the lookup fails and leaves value
        // as it was, unlike the missing key above, which clears it.
        value = "untouched";
        EXPECT_FALSE(FileUtils::GetPropertyOfAnTOVRPackage(type, "Version", value));
        EXPECT_EQ(value, "untouched");
    }

    std::string text;
    EXPECT_TRUE(FileUtils::GetTOVRPackageInstalledVersion(text, ""));
    EXPECT_EQ(text, "1.16");
    EXPECT_TRUE(FileUtils::GetTOVRPackageInstalledLocation(text, ""));
    EXPECT_EQ(text, "/opt/tovr");
    EXPECT_TRUE(FileUtils::GetHarborPackageInstalledVersion(text, ""));
    EXPECT_EQ(text, "2.0");
    EXPECT_TRUE(FileUtils::GetHarborPackageInstalledLocation(text, ""));
    EXPECT_EQ(text, "/opt/harbor");
    EXPECT_TRUE(FileUtils::IsHarborPackageInstalledOnMachine(""));
    // The setup folder is the configured Location with /Setup appended.
    EXPECT_EQ(FileUtils::GetTOVRPackageSetupDirPath(""), "/opt/tovr/Setup");
    // None of these lookups logs anything when the files are well formed.
    EXPECT_TRUE(all.empty());
}

TEST_F(InstallerDetectionTest, MissingConfigurationLeavesValuesAlone) {
    std::string value = "untouched";
    // Without a configuration file the lookups fail and leave value untouched, so it is still
    // untouched after all three calls.
    EXPECT_FALSE(FileUtils::GetTOVRPackageProperty("Version", value));
    EXPECT_FALSE(FileUtils::GetHarborPackageProperty("Version", value));
    EXPECT_FALSE(FileUtils::GetHarborPackageInstalledLocation(value, ""));
    EXPECT_EQ(value, "untouched");
    EXPECT_FALSE(FileUtils::IsHarborPackageInstalledOnMachine(""));
    // With no Location, the setup path reduces to the bare relative name Setup.
    EXPECT_EQ(FileUtils::GetTOVRPackageSetupDirPath(""), "Setup");

    // A harbor conf with an empty Version still counts as not installed.
    qvtest::WriteFile(kHarborConf, R"({"Version": ""})");
    EXPECT_FALSE(FileUtils::IsHarborPackageInstalledOnMachine(""));
}

// These are fixed paths that need no files, so this test runs without the sandbox fixture.
TEST(InstallerLocations, FixedFolders) {
    EXPECT_EQ(FileUtils::GetVarLibDirectory(""), "/var/lib");
    EXPECT_EQ(FileUtils::GetUsrLocalDirectory(""), "/usr/local");
    EXPECT_EQ(FileUtils::GetTOVRInstallerLocation(""), kFixedFolder);
    EXPECT_EQ(FileUtils::GetTOVRSetupDirPath(""), kFixedFolder + "/Setup");
    EXPECT_EQ(FileUtils::GetTOVRMetaDataLocation(""), kMetaData);
    EXPECT_EQ(FileUtils::GetTOVRPackageConfPath(""), kConf);
    EXPECT_EQ(FileUtils::GetHarborPackageConfPath(""), kHarborConf);
}

}  // namespace
