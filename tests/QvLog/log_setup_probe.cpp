// Runs the launcher's log set-up the way the launcher does, then writes a fixed set of lines
// through the facade and through the utility library's bridge, and reports on standard output
// what the set-up left behind. The tests copy it next to their own "SetupRes/qv.logconfig". It refuses
// to set up a log whose location does not lie inside the test sandbox (exit code 3).
//
//   log_setup_probe location
//   log_setup_probe setup [--mask-json KEY] [--mask-cmd KEY]
#include <cstdlib>
#include <iostream>
#include <string>

#include "log_statement_manager.h"
#include "log_test_guard.h"
#include "log_utils.h"
#include "plim_file_utils.h"
#include "qvlog.h"
#include "xplat_hxp_log_helper.h"

namespace {

using Quorvex::Log::Logger;
using Quorvex::Log::LogLevel;

std::string Variable(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? std::string("=") + value : std::string(" unset");
}

int Location() {
    std::cout << "default=" << Quorvex::PlimUtils::FileUtils::GetDefaultLogLocation() << "\n"
              << "user=" << Quorvex::PlimUtils::FileUtils::GetUserDefaultLogLocation() << "\n"
              << "logLocation=" << HXPLogHelper::GetLogLocation() << "\n";
    return 0;
}

int Setup(int argc, char** argv) {
    // The set-up creates folders and files below the default log location and opens them to
    // everyone; started outside the test sandbox it would do that on the machine itself.
    const std::string location = Quorvex::PlimUtils::FileUtils::GetDefaultLogLocation();
    if (!location.empty() && !qvlogtest::OnSandboxMount(location)) {
        std::cerr << "log_setup_probe: the log location " << location
                  << " is not inside the test sandbox; nothing was done\n";
        return 3;
    }
    HXPLogHelper helper;
    for (int i = 2; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        if (option == "--mask-json") {
            helper.InsertKeywordsToMask(argv[i + 1], HXPLogHelper::JsonString);
        } else if (option == "--mask-cmd") {
            helper.InsertKeywordsToMask(argv[i + 1], HXPLogHelper::CommandLine);
        }
    }
    const bool result = helper.BootrunLogSetup("Bootrun", true, "");
    std::cout << "result=" << result << "\n"
              << "logFilePath=" << helper.settings.logFilePath << "\n"
              << "LogPath" << Variable("LogPath") << "\n"
              << "AppName" << Variable("AppName") << "\n"
              << "level=" << static_cast<int>(Logger::GetLogLevel()) << "\n";

    Logger::GenericLog(
        LogStatementManager::LogStatement("[", "main", "]", " ", "Launcher line", "value", 3051).c_str(),
        LogLevel::Info);
    Logger::GenericLog("fatal line", LogLevel::Fatal);
    Logger::GenericLog("error line", LogLevel::Error);
    Logger::GenericLog("warn line", LogLevel::Warn);
    Logger::GenericLog("info line", LogLevel::Info);
    Logger::GenericLog("debug line", LogLevel::Debug);
    Logger::GenericLog("trace line", LogLevel::Trace);

    using Quorvex::HXPUtils::UtilsLogStatementManager;
    using Quorvex::HXPUtils::LogUtils::Logging;
    const std::string prefix = UtilsLogStatementManager::LogStatement("[", "Probe", "]");
    Logging(LOGLEVEL_WARNING, prefix, std::string("tag"), "Bridge line", std::string("value"), 7u, true);
    Logging(LOGLEVEL_INFO, prefix, std::string(), "Untagged line");
    Logging(LOGLEVEL_TRACE, prefix, std::string(), "Bridge trace line");

    Logger::GenericLog("{\"password\":\"secret\",\"user\":\"ann\"}", LogLevel::Info);
    Logger::GenericLog("--token:abc,next --token:", LogLevel::Info);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string command = argc > 1 ? argv[1] : "";
    if (command == "location") {
        return Location();
    }
    if (command == "setup") {
        return Setup(argc, argv);
    }
    std::cerr << "usage: log_setup_probe location | setup [--mask-json KEY] [--mask-cmd KEY]\n";
    return 2;
}
