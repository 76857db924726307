// End-to-end tests of the launcher: the real Bootrun program, copied with its SetupRes into a bundle
// folder, run in the sandbox against installed (stand-in) TOVR installers, with a stand-in zenity
// first on PATH.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "sandbox.h"
#include "standin_records.h"
#include "test_files.h"

namespace {

namespace fs = std::filesystem;
using Args = std::vector<std::string>;

const std::string kInstallerFolder = "/usr/local/Quorvex/QvTOVR/V1";
const std::string kMetadataFolder = "/var/lib/Quorvex/TOVR";
const std::string kInstallerLog = "/tmp/installer-records";
const std::string kZenityLog = "/tmp/zenity-records";
const std::string kRootLogFile = "/opt/Quorvex/TOVR/Bootrun.log";
const std::string kSupportUrlEnUs = "https://www.quorvex.example/update-bundle-contact-support-en-us";

// Texts of the shipped en-US strings file.
const std::string kShippedHeader = "Unable to install the update";
const std::string kShippedMessage =
    "The update cannot be installed because the Quorvex installer on this computer is missing, damaged "
    "or out of date. Reinstall the Quorvex installer and run the update again.";

// Records of a program started detached may appear after the launcher has already ended. Every
// caller expects them: the bound only ends a hang.
std::vector<qvtest::StandinRecord> WaitForRecords(const std::string& path, size_t count) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    std::vector<qvtest::StandinRecord> records;
    while (true) {
        records = qvtest::ReadStandinRecords(path);
        if (records.size() >= count || std::chrono::steady_clock::now() > deadline)
            return records;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// Installer argument list for the bundle at bundle and the installer in installerFolder.
Args InstallerArgs(const std::string& bundle, const std::string& installerFolder, bool silent,
                   bool hideEula) {
    Args args = {"--install_mode",      "install",        "--manifest",
                 bundle + "/setup.xml", "--manifest_xsd", installerFolder + "/SetupRes/manifest.xsd"};
    if (silent)
        args.push_back("--silent");
    if (hideEula)
        args.push_back("--hide_eula");
    args.push_back("--offline_mode");
    return args;
}

// Zenity arguments of the error box for the given texts.
Args BoxArgs(const std::string& header, const std::string& message, const std::string& codeLine,
             const std::string& url, const std::string& linkText, const std::string& ok) {
    return {"--error",
            "--width=400",
            "--height=170",
            "--title=Quorvex Install",
            "--text=<b>" + header + "</b>\n\n" + message + "\n\n" + codeLine + "\n<a href='" + url + "'>" +
                linkText + "</a>",
            "--ok-label=" + ok};
}

// Lines of a log file, each without the time stamp, thread and level that the layout puts first.
std::vector<std::string> LogMessages(const std::string& path) {
    std::vector<std::string> messages;
    if (!qvtest::PathExists(path))
        return messages;
    const std::string text = qvtest::ReadFile(path);
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        const std::string line = text.substr(start, end - start);
        const size_t marker = line.find(" [Bootrun ");
        if (marker != std::string::npos) {
            const size_t close = line.find("] ", marker);
            messages.push_back(close == std::string::npos ? line : line.substr(close + 2));
        } else if (!messages.empty()) {
            // A message with line feeds continues on the following lines.
            messages.back() += "\n" + line;
        }
        start = end + 1;
    }
    return messages;
}

bool HasMessage(const std::vector<std::string>& messages, const std::string& message) {
    for (const auto& m : messages) {
        if (m == message)
            return true;
    }
    return false;
}

int CountMessages(const std::vector<std::string>& messages, const std::string& prefix) {
    int count = 0;
    for (const auto& m : messages) {
        if (m.compare(0, prefix.size(), prefix) == 0)
            ++count;
    }
    return count;
}

// The first of expected that does not appear in messages after its predecessors (other lines may
// fall in between); empty when all appear in this order.
std::string FirstOutOfOrder(const std::vector<std::string>& messages,
                            const std::vector<std::string>& expected) {
    size_t next = 0;
    for (const auto& message : messages) {
        if (next < expected.size() && message == expected[next])
            ++next;
    }
    return next < expected.size() ? expected[next] : std::string();
}

std::string Joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const auto& line : lines)
        text += line + "\n";
    return text;
}

class BootrunRun : public ::testing::Test {
protected:
    void SetUp() override {
        // The sandbox lasts as long as the test program: what an earlier test left in the fixed
        // folders (a named pipe among them) is cleared first.
        for (const std::string& left :
             {kMetadataFolder, std::string("/usr/local/Quorvex/QvTOVR"), std::string("/opt/Quorvex"),
              kInstallerLog, kZenityLog, std::string("/tmp/planted-zenity-ran")})
            fs::remove_all(left);
        MakeBundle(qvtest::MakeTempDir("/tmp"));
    }

    // The fixed places the launcher and the stand-ins use start empty for the next case.
    void TearDown() override {
        const char* home = std::getenv("HOME");
        for (const std::string& path :
             {kMetadataFolder, std::string("/usr/local/Quorvex"), std::string("/opt/Quorvex"), kInstallerLog,
              kZenityLog, std::string("/tmp/update bundle"), std::string(home ? home : "/nonexistent") + "/.quorvex"})
            qvtest::RemoveTree(path);
    }

    // The launcher with its SetupRes in folder, which becomes the bundle the tests run.
    void MakeBundle(const std::string& folder) {
        bundle_ = folder;
        fs::create_directories(bundle_);
        qvtest::CopyFile(QV_BOOTRUN_PROGRAM, bundle_ + "/Bootrun");
        fs::copy(QV_BOOTRUN_SETUPRES, bundle_ + "/SetupRes", fs::copy_options::recursive);
    }

    // An installer found through "tovr.conf" at the fixed installer folder.
    void InstallThroughConf(const std::string& version, bool withProgram = true) {
        qvtest::WriteFile(kMetadataFolder + "/tovr.conf", "{\"Version\": \"" + version + "\"}\n");
        if (withProgram)
            PlaceInstaller(kInstallerFolder);
    }

    void PlaceInstaller(const std::string& folder) {
        qvtest::WriteFile(folder + "/SetupRes/manifest.xsd", "<schema/>\n");
        qvtest::CopyFile(std::string(QV_STANDIN_DIR) + "/installer", folder + "/Installer");
    }

    void WriteStrings(const std::string& locale, const std::string& json) {
        qvtest::WriteFile(bundle_ + "/SetupRes/locale/" + locale + "/strings.json", json);
    }

    qvtest::ChildResult Run(const Args& args, std::map<std::string, std::optional<std::string>> env = {},
                            std::optional<uid_t> loginUid = std::nullopt,
                            std::optional<uid_t> uid = std::nullopt) {
        qvtest::ChildOptions options;
        options.argv = {bundle_ + "/Bootrun"};
        options.argv.insert(options.argv.end(), args.begin(), args.end());
        const char* path = std::getenv("PATH");
        options.env = {{"PATH", std::string(QV_STANDIN_DIR) + ":" + (path ? path : "/usr/bin:/bin")},
                       {"QV_INSTALLER_LOG", kInstallerLog},
                       {"QV_ZENITY_LOG", kZenityLog},
                       {"LANG", "en_US.UTF-8"},
                       {"LC_ALL", std::nullopt},
                       {"LC_CTYPE", std::nullopt},
                       {"QV_INSTALLER_EXIT", std::nullopt},
                       {"QV_INSTALLER_SIGNAL", std::nullopt},
                       {"QV_INSTALLER_SLEEP_MS", std::nullopt},
                       {"QV_ZENITY_VERSION", std::nullopt},
                       {"QV_ZENITY_EXIT", std::nullopt}};
        for (const auto& [key, value] : env)
            options.env[key] = value;
        options.loginUid = loginUid;
        options.uid = uid;
        options.timeout = std::chrono::seconds(20);
        auto result = qvtest::RunChild(options);
        EXPECT_FALSE(result.timedOut);
        return result;
    }

    std::string bundle_;
};

// ---- Installer command line, working folder and exit code for the option combinations ----

struct LaunchCase {
    const char* name;
    Args args;
    bool waits;
    bool silent;
    bool hideEula;
    const char* minimum;                // minimum version the run compares against
    const char* parameters;             // examined arguments in the parameters line; nullptr: no such line
    const char* unsupported = nullptr;  // the one argument logged as not supported, if any
};

void PrintTo(const LaunchCase& c, std::ostream* os) {
    *os << c.name;
}

class BootrunLaunch : public BootrunRun, public ::testing::WithParamInterface<LaunchCase> {};

TEST_P(BootrunLaunch, InstallerReceivesItsCommandLine) {
    const LaunchCase& c = GetParam();
    InstallThroughConf("1.16");
    // The installer's status reaches the exit code only when the launcher waits for it.
    auto result = Run(c.args, {{"QV_INSTALLER_EXIT", "7"}, {"QV_PROBE", "passed through"}});
    ASSERT_TRUE(result.exited);
    EXPECT_EQ(result.exitCode, c.waits ? 7 : 0) << result.err;

    auto records = WaitForRecords(kInstallerLog, 1);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].Args(), InstallerArgs(bundle_, kInstallerFolder, c.silent, c.hideEula));
    EXPECT_EQ(records[0].Value("cwd"), kInstallerFolder);
    EXPECT_EQ(records[0].Value("env:QV_PROBE"), "passed through");
    EXPECT_TRUE(qvtest::ReadStandinRecords(kZenityLog).empty());
    EXPECT_EQ(result.out, "");

    auto messages = LogMessages(kRootLogFile);
    EXPECT_TRUE(
        HasMessage(messages, "[ main ]   Launching TOVR Installer: " + kInstallerFolder + "/Installer "))
        << Joined(messages);
    EXPECT_TRUE(HasMessage(messages, "[ main ]   Successfully launched TOVR Installer ")) << Joined(messages);
    EXPECT_TRUE(
        HasMessage(messages, std::string("[ main ]   Minimum compatible TOVR Installer: ") + c.minimum + " "))
        << Joined(messages);
    if (c.parameters) {
        EXPECT_TRUE(
            HasMessage(messages, std::string("[ main ]   Printing parameters [\n") + c.parameters + " \n] "))
            << Joined(messages);
    } else {
        EXPECT_EQ(CountMessages(messages, "[ main ]   Printing parameters"), 0) << Joined(messages);
    }
    // A consumed minimum version is never taken for an unsupported argument.
    EXPECT_EQ(CountMessages(messages, "[ main ]   Argument("), c.unsupported ? 1 : 0) << Joined(messages);
    if (c.unsupported) {
        EXPECT_TRUE(HasMessage(
            messages, std::string("[ main ]   Argument( ") + c.unsupported + " ) is not supported. "))
            << Joined(messages);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Options, BootrunLaunch,
    ::testing::Values(LaunchCase{"NoOptions", {}, false, false, true, "1.16", nullptr},
                      LaunchCase{"Wait", {"--wait"}, true, false, true, "1.16", "--wait "},
                      LaunchCase{"Silent", {"--silent"}, true, true, true, "1.16", "--silent "},
                      LaunchCase{"ShowEula", {"--show_eula"}, false, false, false, "1.16", "--show_eula "},
                      LaunchCase{"SilentShowEulaWait",
                                 {"--show_eula", "--silent", "--wait"},
                                 true,
                                 true,
                                 false,
                                 "1.16",
                                 "--show_eula --silent --wait "},
                      LaunchCase{"RepeatedOptions",
                                 {"--wait", "--wait", "--show_eula", "--show_eula"},
                                 true,
                                 false,
                                 false,
                                 "1.16",
                                 "--wait --wait --show_eula --show_eula "},
                      // The consumed value stays out of the parameters line.
                      LaunchCase{"LowerMinimum",
                                 {"--compatible_version", "1.10"},
                                 false,
                                 false,
                                 true,
                                 "1.10",
                                 "--compatible_version "},
                      // The value of --compatible_version is never read as an option.
                      LaunchCase{"ValueLooksLikeOption",
                                 {"--compatible_version", "--wait"},
                                 false,
                                 false,
                                 true,
                                 "--wait",
                                 "--compatible_version "},
                      LaunchCase{"LastMinimumWins",
                                 {"--compatible_version", "9.0", "--compatible_version", "1.16"},
                                 false,
                                 false,
                                 true,
                                 "1.16",
                                 "--compatible_version --compatible_version "},
                      // Without a value the option is not supported, changes nothing and nothing past the end
                      // of the command line is read.
                      LaunchCase{"MinimumWithoutValue",
                                 {"--wait", "--compatible_version"},
                                 true,
                                 false,
                                 true,
                                 "1.16",
                                 "--wait --compatible_version ",
                                 "--compatible_version"}),
    [](const ::testing::TestParamInfo<LaunchCase>& info) { return std::string(info.param.name); });

TEST_F(BootrunRun, EqualVersionWithMoreComponentsPasses) {
    InstallThroughConf("1.16.0");
    auto result = Run({"--wait"});
    ASSERT_TRUE(result.exited);
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(WaitForRecords(kInstallerLog, 1).size(), 1u);
    EXPECT_TRUE(HasMessage(LogMessages(kRootLogFile), "[ main ]   Minimum compatible TOVR Installer: 1.16 "));
}

// Ends and collects the processes this test process adopted as their subreaper.
void EndAdoptedChildren() {
    DIR* tasks = opendir("/proc/self/task");
    std::vector<pid_t> children;
    while (tasks != nullptr) {
        const dirent* task = readdir(tasks);
        if (task == nullptr)
            break;
        std::ifstream list(std::string("/proc/self/task/") + task->d_name + "/children");
        for (long pid = 0; list >> pid;)
            children.push_back(static_cast<pid_t>(pid));
    }
    if (tasks != nullptr)
        closedir(tasks);
    for (const pid_t pid : children) {
        kill(pid, SIGKILL);  // an unreaped child of this process: the pid cannot be another's
        waitpid(pid, nullptr, 0);
    }
}

TEST_F(BootrunRun, DetachedInstallerOutlivesTheLauncher) {
    InstallThroughConf("2.0");
    // The installer, left behind by the launcher, becomes this process's child: it is ended below.
    ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    const auto start = std::chrono::steady_clock::now();
    // The installer runs for two minutes: a launcher that waited for it could not end within one,
    // which leaves room for a slow start of the launcher (a loaded machine, a sanitizer build).
    auto result = Run({}, {{"QV_INSTALLER_SLEEP_MS", "120000"}, {"QV_INSTALLER_EXIT", "9"}});
    const auto elapsed = std::chrono::steady_clock::now() - start;
    ASSERT_TRUE(result.exited);
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_LT(elapsed, std::chrono::seconds(60));
    EXPECT_EQ(WaitForRecords(kInstallerLog, 1).size(), 1u);
    EndAdoptedChildren();
    prctl(PR_SET_CHILD_SUBREAPER, 0);
}

// ---- Exit codes of a waited installer ----

struct WaitCase {
    const char* name;
    Args args;
    std::map<std::string, std::optional<std::string>> env;
    int exitCode;
};

void PrintTo(const WaitCase& c, std::ostream* os) {
    *os << c.name;
}

class BootrunWaitStatus : public BootrunRun, public ::testing::WithParamInterface<WaitCase> {};

TEST_P(BootrunWaitStatus, ExitCodeIsTheInstallersStatusOrSignal) {
    const WaitCase& c = GetParam();
    InstallThroughConf("1.20");
    auto result = Run(c.args, c.env);
    ASSERT_TRUE(result.exited);
    EXPECT_EQ(result.exitCode, c.exitCode);
    EXPECT_EQ(WaitForRecords(kInstallerLog, 1).size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Statuses, BootrunWaitStatus,
    ::testing::Values(WaitCase{"Success", {"--wait"}, {}, 0},
                      WaitCase{"Status7", {"--wait"}, {{"QV_INSTALLER_EXIT", "7"}}, 7},
                      WaitCase{"Status255", {"--silent"}, {{"QV_INSTALLER_EXIT", "255"}}, 255},
                      WaitCase{"KilledBySignal9", {"--wait"}, {{"QV_INSTALLER_SIGNAL", "9"}}, 9},
                      WaitCase{"KilledBySignal15", {"--silent"}, {{"QV_INSTALLER_SIGNAL", "15"}}, 15}),
    [](const ::testing::TestParamInfo<WaitCase>& info) { return std::string(info.param.name); });

// ---- A launch that fails before the installer runs ----

struct FailedLaunchCase {
    const char* name;
    Args args;
    bool installerIsFolder;  // else: a file that cannot be executed
    int status;
    const char* statusName;
};

void PrintTo(const FailedLaunchCase& c, std::ostream* os) {
    *os << c.name;
}

class BootrunFailedLaunch : public BootrunRun, public ::testing::WithParamInterface<FailedLaunchCase> {};

TEST_P(BootrunFailedLaunch, ExitCodeIsTheLaunchStatusWaitingOrNot) {
    const FailedLaunchCase& c = GetParam();
    InstallThroughConf("1.16", false);
    if (c.installerIsFolder) {
        fs::create_directories(kInstallerFolder + "/Installer");
    } else {
        qvtest::WriteFile(kInstallerFolder + "/Installer", "not a program\n", 0644);
    }
    auto result = Run(c.args);
    ASSERT_TRUE(result.exited);
    // Even a waiting caller learns that the installer never ran.
    EXPECT_EQ(result.exitCode, c.status);
    EXPECT_TRUE(qvtest::ReadStandinRecords(kZenityLog).empty()) << "a failed launch shows no dialog";
    auto messages = LogMessages(kRootLogFile);
    EXPECT_TRUE(HasMessage(
        messages,
        std::string("[ LaunchInstalledTOVR ]   Failed to launch TOVR installer: ") + c.statusName + " "))
        << Joined(messages);
    EXPECT_FALSE(HasMessage(messages, "[ main ]   Successfully launched TOVR Installer "));
}

INSTANTIATE_TEST_SUITE_P(
    Failures, BootrunFailedLaunch,
    ::testing::Values(FailedLaunchCase{"FolderDetached", {}, true, 23, "HXP_STATUS_PATH_IS_DIRECTORY"},
                      FailedLaunchCase{"FolderWaited", {"--wait"}, true, 23, "HXP_STATUS_PATH_IS_DIRECTORY"},
                      FailedLaunchCase{
                          "FolderSilent", {"--silent"}, true, 23, "HXP_STATUS_PATH_IS_DIRECTORY"},
                      FailedLaunchCase{"NotExecutableDetached", {}, false, 2, "HXP_STATUS_FAILED"},
                      FailedLaunchCase{"NotExecutableWaited", {"--wait"}, false, 2, "HXP_STATUS_FAILED"}),
    [](const ::testing::TestParamInfo<FailedLaunchCase>& info) { return std::string(info.param.name); });

// ---- Installer discovery through the version file ----

TEST_F(BootrunRun, InstallerFoundThroughVersionFile) {
    // Blanks in either folder never split an argument.
    MakeBundle("/tmp/update bundle");
    const std::string folder = "/usr/local/Quorvex/Else where/TOVR";
    PlaceInstaller(folder);
    qvtest::WriteFile(kMetadataFolder + "/tovrver.xml",
                      "<?xml version=\"1.0\"?>\n<model><delivery><hxp location=\"" + folder +
                          "/\"><version>1.17</version></hxp></delivery></model>\n");
    auto result = Run({"--wait"}, {{"QV_INSTALLER_EXIT", "4"}});
    ASSERT_TRUE(result.exited);
    EXPECT_EQ(result.exitCode, 4);
    auto records = WaitForRecords(kInstallerLog, 1);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].Args(), InstallerArgs(bundle_, folder, false, true));
    EXPECT_EQ(records[0].Value("cwd"), folder);
}

TEST_F(BootrunRun, VersionFileNamingAnOldInstallerIsRefused) {
    const std::string folder = "/usr/local/Quorvex/Elsewhere/TOVR";
    PlaceInstaller(folder);
    qvtest::WriteFile(kMetadataFolder + "/tovrver.xml",
                      "<model><delivery><hxp><location>" + folder +
                          "</location><version>1.9</version></hxp></delivery></model>");
    auto result = Run({"--silent"});
    ASSERT_TRUE(result.exited);
    EXPECT_EQ(result.exitCode, 3050 & 0xff);
    EXPECT_TRUE(qvtest::ReadStandinRecords(kInstallerLog).empty());
}

// ---- Installer missing or too old: exit code, log and error box ----

struct RefusalCase {
    const char* name;
    const char* confVersion;  // nullptr: no installer at all
    bool withProgram;
    Args args;
    int exitCode;  // as a parent process sees it
    std::string fatalLine;
    const char* minimum;  // minimum version logged before the refusal; nullptr: no version gate
};

void PrintTo(const RefusalCase& c, std::ostream* os) {
    *os << c.name;
}

class BootrunRefusal : public BootrunRun, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(BootrunRefusal, ExitCodeLogAndBox) {
    const RefusalCase& c = GetParam();
    if (c.confVersion)
        InstallThroughConf(c.confVersion, c.withProgram);
    auto result = Run(c.args, {{"QV_INSTALLER_EXIT", "0"}});
    ASSERT_TRUE(result.exited);
    EXPECT_EQ(result.exitCode, c.exitCode);
    EXPECT_TRUE(qvtest::ReadStandinRecords(kInstallerLog).empty()) << "the installer must not start";
    EXPECT_EQ(result.out, "");

    // The gate's line (when the version was compared), the refusal, then the box's texts.
    auto messages = LogMessages(kRootLogFile);
    std::vector<std::string> expected;
    if (c.minimum)
        expected.push_back(std::string("[ main ]   Minimum compatible TOVR Installer: ") + c.minimum + " ");
    else
        EXPECT_EQ(CountMessages(messages, "[ main ]   Minimum compatible"), 0) << Joined(messages);
    expected.push_back(c.fatalLine);
    expected.push_back("[ Initialize ]   Configuration loaded successfully ");
    EXPECT_EQ(FirstOutOfOrder(messages, expected), "") << Joined(messages);
    EXPECT_EQ(CountMessages(messages, "[ main ]   Launching"), 0) << Joined(messages);

    const std::string code = c.exitCode == 235 ? "3051" : "3050";
    auto zenity = qvtest::ReadStandinRecords(kZenityLog);
    ASSERT_EQ(zenity.size(), 2u);
    EXPECT_EQ(zenity[0].Args(), Args{"--version"});
    EXPECT_EQ(zenity[1].Args(), BoxArgs(kShippedHeader, kShippedMessage, "Error code: " + code,
                                        kSupportUrlEnUs, "How to fix this problem", "OK"));
}

INSTANTIATE_TEST_SUITE_P(
    Refusals, BootrunRefusal,
    ::testing::Values(
        RefusalCase{"NothingInstalled",
                    nullptr,
                    false,
                    {},
                    235,
                    "[ main ]   TOVR installer is either missing or corrupted. ErrorCode:  3051 ",
                    nullptr},
        RefusalCase{"ConfWithoutProgram",
                    "1.20",
                    false,
                    {"--wait"},
                    235,
                    "[ main ]   TOVR installer is either missing or corrupted. ErrorCode:  3051 ",
                    nullptr},
        RefusalCase{
            "OlderThanDefaultMinimum",
            "1.15.9",
            true,
            {},
            234,
            "[ main ]   The installed TOVR version: 1.15.9 is not able to support the installation of "
            "this update. ErrorCode:  3050 ",
            "1.16"},
        // A --compatible_version without a value keeps the default minimum.
        RefusalCase{"MinimumWithoutValueKeepsDefault",
                    "1.15",
                    true,
                    {"--compatible_version"},
                    234,
                    "[ main ]   The installed TOVR version: 1.15 is not able to support the installation of "
                    "this update. ErrorCode:  3050 ",
                    "1.16"},
        RefusalCase{"OlderThanGivenMinimum",
                    "1.16",
                    true,
                    {"--compatible_version", "1.20", "--wait"},
                    234,
                    "[ main ]   The installed TOVR version: 1.16 is not able to support the installation of "
                    "this update. ErrorCode:  3050 ",
                    "1.20"}),
    [](const ::testing::TestParamInfo<RefusalCase>& info) { return std::string(info.param.name); });

TEST_F(BootrunRun, SilentRefusalShowsNothing) {
    InstallThroughConf("1.0");
    auto tooOld = Run({"--silent"});
    ASSERT_TRUE(tooOld.exited);
    EXPECT_EQ(tooOld.exitCode, 234);
    fs::remove(kMetadataFolder + "/tovr.conf");
    auto missing = Run({"--silent"});
    ASSERT_TRUE(missing.exited);
    EXPECT_EQ(missing.exitCode, 235);

    EXPECT_TRUE(qvtest::ReadStandinRecords(kZenityLog).empty());
    EXPECT_EQ(tooOld.out + missing.out, "");
}

TEST_F(BootrunRun, TextsGoToStandardOutputWhenZenityDoesNotAnswer) {
    auto result = Run({}, {{"QV_ZENITY_VERSION", ""}});
    ASSERT_TRUE(result.exited);
    EXPECT_EQ(result.exitCode, 235);
    EXPECT_EQ(result.out, kShippedHeader + "\n" + kShippedMessage + "\n" + kSupportUrlEnUs + "\n");
    auto zenity = qvtest::ReadStandinRecords(kZenityLog);
    ASSERT_EQ(zenity.size(), 1u) << "only the probe may run";
    EXPECT_EQ(zenity[0].Args(), Args{"--version"});
}

TEST_F(BootrunRun, TextsGoToStandardOutputWithoutZenity) {
    // PATH without the stand-in folder: no zenity at all.
    auto result = Run({}, {{"PATH", "/nonexistent"}});
    ASSERT_TRUE(result.exited);
    EXPECT_EQ(result.exitCode, 235);
    EXPECT_EQ(result.out, kShippedHeader + "\n" + kShippedMessage + "\n" + kSupportUrlEnUs + "\n");
}

TEST_F(BootrunRun, BoxClosedWithoutItsButtonChangesNothing) {
    auto result = Run({}, {{"QV_ZENITY_EXIT", "1"}});
    ASSERT_TRUE(result.exited);
    EXPECT_EQ(result.exitCode, 235);
    EXPECT_EQ(qvtest::ReadStandinRecords(kZenityLog).size(), 2u);
    EXPECT_EQ(result.out, "");
}

// ---- Localised texts ----

struct LocaleCase {
    const char* name;
    const char* lang;
    std::string header;
    std::string codeLine;
    std::string urlLocale;
};

void PrintTo(const LocaleCase& c, std::ostream* os) {
    *os << c.name;
}

class BootrunLocale : public BootrunRun, public ::testing::WithParamInterface<LocaleCase> {};

TEST_P(BootrunLocale, BoxUsesTheUsersLocaleOrEnUs) {
    const LocaleCase& c = GetParam();
    auto result = Run({}, {{"LANG", std::string(c.lang)}});
    ASSERT_TRUE(result.exited);
    EXPECT_EQ(result.exitCode, 235);
    auto zenity = qvtest::ReadStandinRecords(kZenityLog);
    ASSERT_EQ(zenity.size(), 2u);
    const Args box = zenity[1].Args();
    ASSERT_EQ(box.size(), 6u);
    EXPECT_EQ(box[4].rfind("--text=<b>" + c.header + "</b>\n\n", 0), 0u) << box[4];
    EXPECT_NE(box[4].find("\n\n" + c.codeLine +
                          "\n<a href='https://www.quorvex.example/update-bundle-contact-"
                          "support-" +
                          c.urlLocale + "'>"),
              std::string::npos)
        << box[4];
}

INSTANTIATE_TEST_SUITE_P(
    Locales, BootrunLocale,
    ::testing::Values(LocaleCase{"German", "de_DE.UTF-8", "Das Update kann nicht installiert werden",
                                 "Fehlercode: 3051", "de-de"},
                      LocaleCase{"FrenchFallsBackToEnUs", "fr_FR.UTF-8", kShippedHeader, "Error code: 3051",
                                 "en-us"},
                      LocaleCase{"PosixFallsBackToEnUs", "C", kShippedHeader, "Error code: 3051", "en-us"}),
    [](const ::testing::TestParamInfo<LocaleCase>& info) { return std::string(info.param.name); });

TEST_F(BootrunRun, BoxTextsComeFromTheStringsFile) {
    // Characters that a shell would read reach zenity unchanged; "%0" stands for the code each time.
    WriteStrings("en-US", R"({"Unable_Install_Update": "Head \"quoted\" $HOME `x`",
                              "Ok": "Fine",
                              "Installer_Error_Message": "Body\\path & 'more'",
                              "HowToFixLink": "Help",
                              "ErrorCode": "%0 / %0",
                              "Unused": true})");
    auto result = Run({});
    ASSERT_TRUE(result.exited);
    EXPECT_EQ(result.exitCode, 235);
    auto zenity = qvtest::ReadStandinRecords(kZenityLog);
    ASSERT_EQ(zenity.size(), 2u);
    EXPECT_EQ(zenity[1].Args(), BoxArgs("Head \"quoted\" $HOME `x`", "Body\\path & 'more'", "3051 / 3051",
                                        kSupportUrlEnUs, "Help", "Fine"));
    auto messages = LogMessages(kRootLogFile);
    EXPECT_TRUE(HasMessage(messages, "[ Initialize ]   Configuration loaded successfully "))
        << Joined(messages);
}

TEST_F(BootrunRun, BoxOpensWithEmptyTextsWhenTheStringsFileHasNone) {
    WriteStrings("en-US", "{}");
    auto result = Run({});
    ASSERT_TRUE(result.exited);
    EXPECT_EQ(result.exitCode, 235);
    auto zenity = qvtest::ReadStandinRecords(kZenityLog);
    ASSERT_EQ(zenity.size(), 2u);
    EXPECT_EQ(zenity[1].Args(), BoxArgs("", "", "", kSupportUrlEnUs, "", ""));
    // One line per key, in the order the box asks for them.
    std::vector<std::string> missing;
    for (const auto& message : LogMessages(kRootLogFile)) {
        if (message.rfind("[ GetLocalizedString ]", 0) == 0)
            missing.push_back(message);
    }
    const std::string prefix = "[ GetLocalizedString ]   Unable to find string value for key: ";
    EXPECT_EQ(missing, (std::vector<std::string>{prefix + "Unable_Install_Update ", prefix + "Ok ",
                                                 prefix + "Installer_Error_Message ",
                                                 prefix + "HowToFixLink ", prefix + "ErrorCode "}));
}

TEST_F(BootrunRun, BrokenStringsFileForTheLocaleDoesNotFallBack) {
    WriteStrings("de-DE", "{ not json");
    auto result = Run({}, {{"LANG", "de_DE.UTF-8"}});
    ASSERT_TRUE(result.exited);
    EXPECT_EQ(result.exitCode, 235);
    auto zenity = qvtest::ReadStandinRecords(kZenityLog);
    ASSERT_EQ(zenity.size(), 2u);
    const std::string deUrl = "https://www.quorvex.example/update-bundle-contact-support-de-de";
    EXPECT_EQ(zenity[1].Args(), BoxArgs("", "", "", deUrl, "", ""));
    auto messages = LogMessages(kRootLogFile);
    EXPECT_EQ(CountMessages(messages, "[ Initialize ]   Unable to parse strings json: { not json . Error: "),
              1)
        << Joined(messages);
}

TEST_F(BootrunRun, FolderNamedLikeTheStringsFileDoesNotFallBack) {
    const std::string folder = bundle_ + "/SetupRes/locale/de-DE/strings.json";
    fs::remove(folder);
    fs::create_directories(folder);
    auto result = Run({}, {{"LANG", "de_DE.UTF-8"}, {"QV_ZENITY_VERSION", ""}});
    ASSERT_TRUE(result.exited);
    EXPECT_EQ(result.exitCode, 235);
    EXPECT_EQ(result.out, "\n\nhttps://www.quorvex.example/update-bundle-contact-support-de-de\n");
    auto messages = LogMessages(kRootLogFile);
    EXPECT_TRUE(
        HasMessage(messages, "[ Initialize ]   Unable to read strings file from location: " + folder + " "))
        << Joined(messages);
}

TEST_F(BootrunRun, MissingStringsFilesLeaveTheBoxEmpty) {
    fs::remove_all(bundle_ + "/SetupRes/locale");
    auto result = Run({}, {{"QV_ZENITY_VERSION", ""}});
    ASSERT_TRUE(result.exited);
    EXPECT_EQ(result.exitCode, 235);
    EXPECT_EQ(result.out, "\n\n" + kSupportUrlEnUs + "\n");
    auto messages = LogMessages(kRootLogFile);
    EXPECT_TRUE(HasMessage(messages, "[ Initialize ]   Unable to read strings file from location: " +
                                         bundle_ + "/SetupRes/locale/en-US/strings.json "))
        << Joined(messages);
}

TEST_F(BootrunRun, ArrayRootStoresTextsUnderTheirIndex) {
    WriteStrings("en-US", R"(["zero", "one"])");
    auto result = Run({});
    ASSERT_TRUE(result.exited);
    auto messages = LogMessages(kRootLogFile);
    EXPECT_TRUE(HasMessage(messages, "[ Initialize ]   Configuration loaded successfully "))
        << Joined(messages);
    EXPECT_EQ(CountMessages(messages, "[ GetLocalizedString ]   Unable to find string value for key: "), 5);
}

// Plain values other than texts read as their JSON text (null as an empty text); a nested value is
// left out and the rest still loads.
TEST_F(BootrunRun, NonTextValuesInTheStringsFile) {
    WriteStrings("en-US", R"({"Ok": true, "Nested": {"a": 1}, "HowToFixLink": 12,
                              "Unable_Install_Update": null, "ErrorCode": "%0"})");
    auto result = Run({});
    ASSERT_TRUE(result.exited);
    EXPECT_EQ(result.exitCode, 235);
    auto zenity = qvtest::ReadStandinRecords(kZenityLog);
    ASSERT_EQ(zenity.size(), 2u);
    EXPECT_EQ(zenity[1].Args(), BoxArgs("", "", "3051", kSupportUrlEnUs, "12", "true"));
    auto messages = LogMessages(kRootLogFile);
    EXPECT_TRUE(HasMessage(messages, "[ Initialize ]   Configuration loaded successfully "))
        << Joined(messages);
    EXPECT_EQ(CountMessages(messages, "[ GetLocalizedString ]"), 1) << Joined(messages);
    EXPECT_TRUE(HasMessage(
        messages, "[ GetLocalizedString ]   Unable to find string value for key: Installer_Error_Message "))
        << Joined(messages);
}

// ---- Arguments and the log file ----

TEST_F(BootrunRun, UnsupportedArgumentsAreLoggedAndIgnored) {
    InstallThroughConf("1.16");
    const Args odd = {"--hide_eula", "--WAIT", "--wait=1", "-wait", "", "--Silent"};
    auto result = Run(odd, {{"QV_INSTALLER_EXIT", "5"}});
    ASSERT_TRUE(result.exited);
    EXPECT_EQ(result.exitCode, 0) << "none of them switches waiting on";
    auto records = WaitForRecords(kInstallerLog, 1);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].Args(), InstallerArgs(bundle_, kInstallerFolder, false, true));

    auto messages = LogMessages(kRootLogFile);
    for (const auto& arg : odd) {
        EXPECT_TRUE(HasMessage(messages, "[ main ]   Argument( " + arg + " ) is not supported. "))
            << arg << "\n"
            << Joined(messages);
    }
    EXPECT_TRUE(HasMessage(messages,
                           "[ main ]   Printing parameters [\n--hide_eula --WAIT --wait=1 -wait  "
                           "--Silent  \n] "))
        << Joined(messages);
}

TEST_F(BootrunRun, LogFileOfARunWithoutArguments) {
    InstallThroughConf("1.16");
    auto result = Run({});
    ASSERT_TRUE(result.exited);
    ASSERT_TRUE(qvtest::PathExists(kRootLogFile));
    EXPECT_TRUE(qvtest::PathExists(kRootLogFile + ".lock"));
    auto messages = LogMessages(kRootLogFile);
    EXPECT_EQ(CountMessages(messages, "[ main ]   Printing parameters"), 0) << Joined(messages);
    const std::vector<std::string> expected = {
        "[ main ]   Minimum compatible TOVR Installer: 1.16 ",
        "[ main ]   Launching TOVR Installer: " + kInstallerFolder + "/Installer ",
        "[ LaunchInstalledTOVR ]   Executable: " + kInstallerFolder + "/Installer ",
        "[ LaunchInstalledTOVR ]   Arguments: ",
        "[ LaunchInstalledTOVR ]   --install_mode ",
        "[ LaunchInstalledTOVR ]   install ",
        "[ LaunchInstalledTOVR ]   --manifest ",
        "[ LaunchInstalledTOVR ]   " + bundle_ + "/setup.xml ",
        "[ LaunchInstalledTOVR ]   --manifest_xsd ",
        "[ LaunchInstalledTOVR ]   " + kInstallerFolder + "/SetupRes/manifest.xsd ",
        "[ LaunchInstalledTOVR ]   --hide_eula ",
        "[ LaunchInstalledTOVR ]   --offline_mode ",
        "[ main ]   Successfully launched TOVR Installer ",
    };
    // The launcher's own lines appear in this order (the library's lines may fall in between).
    EXPECT_EQ(FirstOutOfOrder(messages, expected), "") << Joined(messages);
}

TEST_F(BootrunRun, LogFileLivesInTheLoginUsersHome) {
    const std::string home = "/tmp/users/qvlogin";
    qvtest::AddSandboxUser("qvlogin", 4321, 4321, home);
    InstallThroughConf("1.16");
    auto result = Run({"--wait"}, {}, 4321);
    ASSERT_TRUE(result.exited);
    EXPECT_EQ(result.exitCode, 0) << result.err;
    const std::string logFile = home + "/.quorvex/TOVR/Bootrun.log";
    auto messages = LogMessages(logFile);
    EXPECT_TRUE(HasMessage(messages, "[ main ]   Printing parameters [\n--wait  \n] ")) << Joined(messages);
    EXPECT_TRUE(HasMessage(messages, "[ main ]   Successfully launched TOVR Installer "));
    EXPECT_FALSE(qvtest::PathExists(kRootLogFile));
}

TEST_F(BootrunRun, OrdinaryUserStartsTheInstallerAsThemselves) {
    const std::string home = "/tmp/users/qvuser";
    qvtest::AddSandboxUser("qvuser", 4322, 4322, home);
    fs::permissions(bundle_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                 fs::perms::others_read | fs::perms::others_exec);
    InstallThroughConf("1.16");
    auto result = Run({"--wait"}, {{"QV_INSTALLER_EXIT", "3"}}, 4322, 4322);
    ASSERT_TRUE(result.exited);
    EXPECT_EQ(result.exitCode, 3) << result.err;
    auto records = WaitForRecords(kInstallerLog, 1);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].Value("uid"), "4322");
    EXPECT_TRUE(HasMessage(LogMessages(home + "/.quorvex/TOVR/Bootrun.log"),
                           "[ main ]   Successfully launched TOVR Installer "));
}

// ---- Odd files where the launcher reads ----

struct FifoCase {
    const char* name;
    bool installed;    // a working installer found through "tovr.conf"
    std::string fifo;  // relative paths lie in the bundle
    int exitCode;      // as a parent process sees it, with --wait
    bool launched;     // the installer ran
};

void PrintTo(const FifoCase& c, std::ostream* os) {
    *os << c.name;
}

class BootrunFifo : public BootrunRun, public ::testing::WithParamInterface<FifoCase> {
protected:
    // The path of the case's file, its folder made and nothing left in its place.
    std::string PrepareOddFile(const FifoCase& c) {
        if (c.installed)
            InstallThroughConf("1.16");
        const std::string path = c.fifo[0] == '/' ? c.fifo : bundle_ + "/" + c.fifo;
        fs::create_directories(fs::path(path).parent_path());
        fs::remove(path);
        return path;
    }

    // Runs the launcher with --wait; it ends with its usual status and starts the installer when
    // the case has one.
    void ExpectUsualEnd(const FifoCase& c) {
        qvtest::ChildOptions options;
        options.argv = {bundle_ + "/Bootrun", "--wait"};
        const char* envPath = std::getenv("PATH");
        options.env = {{"PATH", std::string(QV_STANDIN_DIR) + ":" + (envPath ? envPath : "/usr/bin:/bin")},
                       {"QV_INSTALLER_LOG", kInstallerLog},
                       {"QV_ZENITY_LOG", kZenityLog},
                       {"LANG", "en_US.UTF-8"}};
        // A hang shows as a kill after this generous bound; a normal run ends long before it.
        options.timeout = std::chrono::seconds(30);
        const qvtest::ChildResult result = qvtest::RunChild(options);
        EXPECT_FALSE(result.timedOut);
        ASSERT_TRUE(result.exited) << "signal " << result.termSignal;
        EXPECT_EQ(result.exitCode, c.exitCode) << result.err;
        EXPECT_EQ(qvtest::ReadStandinRecords(kInstallerLog).size(), c.launched ? 1u : 0u);
    }
};

// A named pipe that nobody writes to, in place of a file the launcher reads, counts as an
// unreadable file: the launcher goes on and ends with its usual status instead of waiting for ever.
TEST_P(BootrunFifo, NamedPipeCountsAsUnreadable) {
    const FifoCase& c = GetParam();
    const std::string path = PrepareOddFile(c);
    ASSERT_EQ(mkfifo(path.c_str(), 0644), 0);
    ExpectUsualEnd(c);
}

// A sparse file of 30 GB in place of a file the launcher reads counts as unreadable as well: it is
// never taken into memory, and the launcher ends as usual instead of being killed for lack of it.
TEST_P(BootrunFifo, HugeFileCountsAsUnreadable) {
    const FifoCase& c = GetParam();
    const std::string path = PrepareOddFile(c);
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, 30LL * 1024 * 1024 * 1024), 0);
    ASSERT_EQ(pwrite(fd, "{", 1, 0), 1);
    close(fd);
    ExpectUsualEnd(c);
}

INSTANTIATE_TEST_SUITE_P(
    Fifos, BootrunFifo,
    ::testing::Values(
        FifoCase{"InstallerConfiguration", false, kMetadataFolder + "/tovr.conf", 3051 & 0xff, false},
        FifoCase{"VersionFile", false, kMetadataFolder + "/tovrver.xml", 3051 & 0xff, false},
        FifoCase{"StringsFile", false, "SetupRes/locale/en-US/strings.json", 3051 & 0xff, false},
        FifoCase{"Manifest", true, "setup.xml", 0, true},
        FifoCase{"LogConfiguration", true, "SetupRes/qv.logconfig", 0, true}),
    [](const ::testing::TestParamInfo<FifoCase>& info) { return std::string(info.param.name); });

// ---- Log folders that others may change ----

constexpr uid_t kNoLogin = static_cast<uid_t>(-1);

// The names inside folder.
std::vector<std::string> Entries(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Root without a login name logs in /opt/Quorvex/TOVR. Where a user holds that folder, or the one
// above it, or where others may write it, root writes nothing there: the installer still starts,
// and standard error tells why there is no log.
TEST_F(BootrunRun, LogFolderThatOthersHoldIsNotUsed) {
    const uid_t mallory = 4400;
    qvtest::AddSandboxUser("mallory", mallory, mallory, "/tmp/users/mallory");
    struct Case {
        const char* name;
        uid_t quorvexOwner;
        mode_t quorvexMode;
        bool tovr;  // "TOVR" is there before the run
        uid_t tovrOwner;
        mode_t tovrMode;
        std::string watched;  // the folder in which nothing may appear
    };
    const Case cases[] = {
        {"user's TOVR under an open /opt/Quorvex", 0, 01777, true, mallory, 0755, "/opt/Quorvex/TOVR"},
        {"user's /opt/Quorvex", mallory, 0755, false, 0, 0, "/opt/Quorvex"},
        {"root's TOVR that others may write", 0, 0755, true, 0, 0777, "/opt/Quorvex/TOVR"},
        {"root's TOVR that a user's group may write", 0, 0755, true, 0, 0775, "/opt/Quorvex/TOVR"},
    };
    InstallThroughConf("1.16");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all("/opt/Quorvex");
        fs::remove(kInstallerLog);
        ASSERT_EQ(mkdir("/opt/Quorvex", 0700), 0);
        ASSERT_EQ(chown("/opt/Quorvex", c.quorvexOwner, c.quorvexOwner), 0);
        ASSERT_EQ(chmod("/opt/Quorvex", c.quorvexMode), 0);
        if (c.tovr) {
            ASSERT_EQ(mkdir("/opt/Quorvex/TOVR", 0700), 0);
            ASSERT_EQ(chown("/opt/Quorvex/TOVR", c.tovrOwner, mallory), 0);
            ASSERT_EQ(chmod("/opt/Quorvex/TOVR", c.tovrMode), 0);
        }
        auto result = Run({"--wait"}, {}, kNoLogin);
        ASSERT_TRUE(result.exited);
        EXPECT_EQ(result.exitCode, 0) << result.err;
        EXPECT_EQ(WaitForRecords(kInstallerLog, 1).size(), 1u);
        EXPECT_EQ(Entries(c.watched), std::vector<std::string>{});
        EXPECT_NE(result.err.find("Bootrun: log file not used, others may change the folder"),
                  std::string::npos)
            << result.err;
    }
}

// The owner of the log folder holds the log's lock and never lets it go. The launcher waits for it
// only briefly, starts the installer and writes its lines all the same; the lock stays the user's.
TEST_F(BootrunRun, LockHeldForEverByTheLogFolderOwnerHoldsNothingUp) {
    const uid_t holder = 4401;
    const std::string home = "/tmp/users/holder";
    qvtest::AddSandboxUser("holder", holder, holder, home);
    const std::string folder = home + "/.quorvex/TOVR";
    fs::create_directories(folder);
    for (const std::string& made : {home + "/.quorvex", folder})
        ASSERT_EQ(chown(made.c_str(), holder, holder), 0);
    const std::string lockFile = folder + "/Bootrun.log.lock";
    qvtest::WriteFile(lockFile, "");
    ASSERT_EQ(chown(lockFile.c_str(), holder, holder), 0);
    InstallThroughConf("1.16");

    int locked[2];
    int release[2];
    ASSERT_EQ(pipe2(locked, O_CLOEXEC), 0);
    ASSERT_EQ(pipe2(release, O_CLOEXEC), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(locked[0]);
        close(release[1]);
        const int fd = open(lockFile.c_str(), O_RDWR | O_CLOEXEC);
        if (setgid(holder) != 0 || setuid(holder) != 0 || fd < 0 || lockf(fd, F_LOCK, 0) != 0)
            _exit(1);
        (void)!write(locked[1], "l", 1);
        char byte;
        (void)!read(release[0], &byte, 1);  // until the test closes its end
        _exit(0);
    }
    close(locked[1]);
    close(release[0]);
    char byte = 0;
    ASSERT_EQ(read(locked[0], &byte, 1), 1) << "the holder could not lock";
    close(locked[0]);

    auto result = Run({"--wait"}, {}, holder);
    EXPECT_TRUE(result.exited);
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(WaitForRecords(kInstallerLog, 1).size(), 1u);
    EXPECT_TRUE(
        HasMessage(LogMessages(folder + "/Bootrun.log"), "[ main ]   Successfully launched TOVR Installer "));

    // The lock is still the holder's.
    EXPECT_EQ(qvtest::WriteLockHolder(lockFile), child);

    close(release[1]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// ---- Programs found on PATH only ----

// Empty and relative PATH entries stand for the working folder (or folders below it), which a
// user may own: a "zenity" there never runs; the one in PATH's absolute folder shows the box.
TEST_F(BootrunRun, ZenityInTheWorkingFolderNeverRuns) {
    const std::string working = qvtest::MakeTempDir("/tmp");
    const std::string marker = "/tmp/planted-zenity-ran";
    const std::string planted = "#!/bin/sh\necho ran >> " + marker + "\n";
    qvtest::WriteFile(working + "/zenity", planted, 0755);
    qvtest::WriteFile(working + "/bin/zenity", planted, 0755);
    for (const std::string& path : {std::string(":") + QV_STANDIN_DIR, std::string("bin:.:") + QV_STANDIN_DIR,
                                    std::string(QV_STANDIN_DIR) + "::", std::string(":")}) {
        SCOPED_TRACE("PATH=" + path);
        fs::remove(kZenityLog);
        qvtest::ChildOptions options;
        options.argv = {bundle_ + "/Bootrun"};
        options.workingDir = working;
        options.env = {{"PATH", path}, {"QV_ZENITY_LOG", kZenityLog}, {"LANG", "en_US.UTF-8"}};
        options.timeout = std::chrono::seconds(20);
        const qvtest::ChildResult result = qvtest::RunChild(options);
        ASSERT_TRUE(result.exited);
        EXPECT_EQ(result.exitCode, 235);
        EXPECT_FALSE(qvtest::PathExists(marker));
        if (path == ":") {
            // No zenity at all: the texts go to standard output.
            EXPECT_EQ(qvtest::ReadStandinRecords(kZenityLog).size(), 0u);
            EXPECT_EQ(result.out, kShippedHeader + "\n" + kShippedMessage + "\n" + kSupportUrlEnUs + "\n");
        } else {
            EXPECT_EQ(qvtest::ReadStandinRecords(kZenityLog).size(), 2u);
        }
    }
}

// ---- Texts too long for the box ----

// An error text of a million "%0" is replaced in full, and a box text too long to be handed to
// zenity in one argument is cut, keeping its start (a character is never split): the box still
// opens.
TEST_F(BootrunRun, LongTextsAreCutAndTheBoxStillOpens) {
    std::string placeholders;
    for (int i = 0; i < 1000000; ++i)
        placeholders += "%0";
    std::string accented;
    for (int i = 0; i < 70000; ++i)
        accented += "\u00e9";
    const struct {
        const char* name;
        std::string message;
        std::string errorCode;
    } cases[] = {
        {"a million placeholders", "Body", placeholders},
        {"a message of two-byte characters", accented, "Code %0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(kZenityLog);
        WriteStrings(
            "en-US",
            "{\"Unable_Install_Update\": \"Head\", \"Ok\": \"Fine\", \"Installer_Error_Message\": \"" +
                c.message + "\", \"HowToFixLink\": \"Help\", \"ErrorCode\": \"" + c.errorCode + "\"}");
        std::string codeLine;
        for (size_t at = 0; at < c.errorCode.size(); ++at) {
            if (c.errorCode.compare(at, 2, "%0") == 0) {
                codeLine += "3051";
                ++at;
            } else {
                codeLine += c.errorCode[at];
            }
        }
        const std::string full = BoxArgs("Head", c.message, codeLine, kSupportUrlEnUs, "Help", "Fine")[4];
        ASSERT_GT(full.size(), 128u * 1024);

        auto result = Run({});
        ASSERT_TRUE(result.exited);
        EXPECT_EQ(result.exitCode, 235);
        auto zenity = qvtest::ReadStandinRecords(kZenityLog);
        ASSERT_EQ(zenity.size(), 2u) << "the box did not open";
        const Args args = zenity[1].Args();
        ASSERT_EQ(args.size(), 6u);
        const std::string& text = args[4];
        EXPECT_LT(text.size(), 128u * 1024);
        EXPECT_GT(text.size(), 128u * 1024 - 4);
        EXPECT_EQ(full.compare(0, text.size(), text), 0) << "not the start of the text";
        EXPECT_NE(static_cast<unsigned char>(full[text.size()]) & 0xC0, 0x80) << "a character was split";
        EXPECT_EQ(args[5], "--ok-label=Fine");
        EXPECT_EQ(result.out, "");
    }
}

// ---- Descriptors ----

// The descriptors of this process that the launcher (and so what it starts) inherits, with
// standard input, output and error.
std::vector<std::string> PassedOnDescriptors() {
    std::set<int> numbers = {0, 1, 2};
    for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
        const int fd = std::stoi(entry.path().filename().string());
        const int flags = fcntl(fd, F_GETFD);
        if (flags != -1 && (flags & FD_CLOEXEC) == 0)
            numbers.insert(fd);
    }
    std::vector<std::string> names;
    for (int fd : numbers)
        names.push_back(std::to_string(fd));
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<std::string> Sorted(std::vector<std::string> values) {
    std::sort(values.begin(), values.end());
    return values;
}

// The installer and zenity start with no descriptor of the launcher's own: its log file and
// whatever else it opened are closed on exec.
TEST_F(BootrunRun, StartedProgramsInheritNoDescriptors) {
    const std::vector<std::string> passedOn = PassedOnDescriptors();
    InstallThroughConf("1.16");
    for (const Args& args : {Args{"--wait"}, Args{}}) {
        fs::remove(kInstallerLog);
        auto result = Run(args);
        ASSERT_TRUE(result.exited);
        EXPECT_EQ(result.exitCode, 0) << result.err;
        auto records = WaitForRecords(kInstallerLog, 1);
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(Sorted(records[0].Values("fd")), passedOn);
    }
    // With the installer missing, zenity shows the error box.
    fs::remove_all(kInstallerFolder);
    auto result = Run({"--wait"});
    ASSERT_TRUE(result.exited);
    EXPECT_EQ(result.exitCode, 3051 & 0xff);
    const auto boxes = qvtest::ReadStandinRecords(kZenityLog);
    ASSERT_FALSE(boxes.empty());
    for (const auto& box : boxes)
        EXPECT_EQ(Sorted(box.Values("fd")), passedOn);
    EXPECT_TRUE(qvtest::PathExists(kRootLogFile));
}

// ---- The program file ----

TEST_F(BootrunRun, ProgramCarriesItsVersionText) {
    const std::string program = qvtest::ReadFile(bundle_ + "/Bootrun");
    const std::string prefix = "$Id: Bootrun, v3.8.0.22 ";
    const size_t at = program.find(prefix);
    ASSERT_NE(at, std::string::npos);
    const size_t end = program.find('\0', at);
    ASSERT_NE(end, std::string::npos);
    const std::string text = program.substr(at, end - at);
    // "$Id: Bootrun, v3.8.0.22 Mmm dd yyyy hh:mm:ss Quorvex Co Ltd $"
    EXPECT_EQ(text.size(), prefix.size() + 11 + 1 + 8 + 1 + 14 + 2) << text;
    EXPECT_EQ(text.substr(text.size() - 17), " Quorvex Co Ltd $") << text;
    // The symbol stays in the unstripped program.
    EXPECT_NE(program.find("_ZL7version"), std::string::npos);
}

}  // namespace
