// Gives one component of the delivery framework a working log: places and creates its log file,
// has the facade read the component's log configuration, writes the start banner and connects the
// utility library's messages to the same log.
#pragma once

#include <boost/filesystem/path.hpp>

#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "log_component.h"
#include "qvlog.h"

class HXPLogHelper {
public:
    // How a masked keyword's value is found in a text.
    // Compared as int: any other value given by a caller is valid and changes nothing.
    enum FormatType : int {
        JsonString = 0,   // "keyword": value
        CommandLine = 1,  // keyword: value
    };

    struct LogSettings {
        std::string logFilePath;
        std::string extraPath;
        std::string appName;
        Quorvex::PlimUtils::LogComponent component;
        std::string logConfigFilePath;
    };

    static const std::string kDefaultLogConfigFileName;     // "qv.logconfig"
    static const std::string kDeploymentLogConfigFileName;  // "qvd.logconfig"
    static const std::string kDefaultLogBaseDirectory;      // "TOVR"
    static const std::unordered_map<std::string, Quorvex::Log::LogLevel> kLogLevelStringMap;
    static std::mutex logMutex;

    HXPLogHelper();

    static Quorvex::Log::LogLevel GetLogLevel();
    static void SetLogLevel(Quorvex::Log::LogLevel level);
    // Exact, case-sensitive names of kLogLevelStringMap; throws std::out_of_range for others.
    static void SetLogLevel(const std::string& level);
    // The default log location + "TOVR".
    static std::string GetLogLocation();
    static std::string GetLogLocationByHomeEnv();
    // The utility library's callback: maps a LOGLEVEL onto the facade's levels and writes text.
    static void LogMessage(int level, const char* text);

    std::string GetJsonStringKeyToMask(const std::string& keyword);
    std::string GetCommandLineKeyToMask(const std::string& keyword);
    // Hides the keyword's value in every later log line; takes effect for the next set-up.
    void InsertKeywordsToMask(const std::string& keyword, const HXPLogHelper::FormatType& format);

    // Nothing of the log is opened to other users: what the set-up makes gets its mode when it is
    // made (folders 0755, files 0644) and existing entries keep theirs. A process run as root
    // makes and opens the log as the login user inside that user's own home folder, and as root
    // everywhere else; a folder on the way that someone else could change is not used (the
    // program then runs without its log file and says so on standard error). These examine the
    // path without following a link and warn about a symbolic link or a file with several hard
    // links standing there.
    void SetPermissionsToPath(boost::filesystem::path& path);
    // Examines the log file and its ".lock" companion, reached through the log folders.
    void SetLogFolderFilePermissions(const std::string& logFilePath);
    // Creates a companion log file (empty) when its folder exists, then opens its permissions.
    void CreateAndSetPermissionForLogFilePath(boost::filesystem::path& path);
    // Creates the log file's folders, the empty log file and its ".lock" companion unless the log
    // file exists. False when the log file cannot be created or a symbolic link stands where a log
    // folder or the log file goes; throws boost::filesystem::filesystem_error when a folder cannot
    // be made.
    bool CreateLogFilePath(const std::string& logFilePath);
    // logFilePath = default log location / folder / fileName; creates it and opens permissions.
    bool CreateAndSetLogFilePathPermissions(const std::string& fileName, const std::string& folder,
                                            std::string& logFilePath);
    bool CreateAndSetLogFilePathPermissionsWithBasePath(const std::string& basePath,
                                                        const std::string& fileName,
                                                        const std::string& folder, std::string& logFilePath);
    // Appends the six items of the detailed start banner when the component wants them.
    void PopulateLogHeader(Quorvex::PlimUtils::LogComponent& component);
    // Configures the facade from the settings and installs the utility library's callback.
    bool LogSetup();

    bool BootrunLogSetup(const std::string& componentName, const bool& detailedHeader,
                         const std::string& subFolder);
    bool ComponentLogSetup(const std::string& componentName, const std::string& appName,
                           const std::string& logConfigDirectory);
    bool InstallerLogSetup(const std::string& componentName, const bool& detailedHeader,
                           const std::string& subFolder);
    bool GenericLogSetup(const std::string& componentName, const bool& detailedHeader,
                         const std::string& subFolder, const bool& useUserLogLocation);
    bool ProcessManagerLogSetup(const std::string& componentName, const bool& detailedHeader,
                                const std::string& subFolder);
    bool LogAnalyzerLogSetup(const std::string& componentName, const bool& detailedHeader,
                             const std::string& subFolder);
    bool WBNLogSetup(const std::string& componentName, const bool& detailedHeader,
                     const std::string& subFolder);
    bool HXPLogSetupWithBasePath(const std::string& basePath, const std::string& componentName,
                                 const bool& detailedHeader, const std::string& subFolder,
                                 const std::string& configFileName);
    bool HXPLogSetup(const std::string& componentName, const bool& detailedHeader,
                     const std::string& subFolder, const std::string& configFileName);
    bool HXPDelegateLogSetup(const std::string& componentName, const bool& detailedHeader,
                             const std::string& subFolder, const std::string& configFileName);
    bool TestAppLogSetup(const std::string& componentName, const bool& detailedHeader,
                         const std::string& subFolder);
    bool BSLogSetup(const std::string& componentName, const bool& detailedHeader,
                    const std::string& subFolder);
    bool DesktopServiceLogSetup(const std::string& componentName, const bool& detailedHeader,
                                const std::string& subFolder);
    bool OZKLogSetup(const std::string& componentName, const bool& detailedHeader,
                     const std::string& subFolder);
    bool ScheduledInstallerLogSetup(const std::string& componentName, const bool& detailedHeader,
                                    const std::string& subFolder);

    LogSettings settings;
    std::unordered_map<int, std::string> maskTerminators;

private:
    // The steps shared by the set-ups that differ only in their values.
    bool CommonLogSetup(const std::string& logFileName, const std::string& folder, const std::string& appName,
                        const std::string& componentName, const bool& detailedHeader,
                        const std::string& subFolder, const std::string& configFileName, bool inSetupRes,
                        const std::vector<std::string>& companions);
    // Creates the companion log files beside settings.logFilePath.
    void CreateCompanions(const std::vector<std::string>& companions);
    // logConfigFilePath = program folder [/ subFolder] [/ "SetupRes"] / configFileName.
    void SetConfigFilePath(const std::string& subFolder, const std::string& configFileName, bool inSetupRes);
    // The program folder, with "/" + subFolder appended as plain text when it is not empty.
    static std::string ProgramFolder(const std::string& subFolder);
};
