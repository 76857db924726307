// Fuzz target for the configuration files the identity SDK reads: the client configuration
// "QvxIdentitySDK.config" and the version-compatibility list "IDSDKVersionCompatibility.config".
// The input is the client configuration, then a line "----", then the version-compatibility list.
// Each input is read by a fresh core, as an SDK initialisation does.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <IdStdUtil/StdVersionUtil.h>

#include "SSOPathResolver.h"

using namespace Quorvex::IdentityServices;

namespace {

// Swallows the SDK's log messages (they would otherwise wait in memory and errors be printed).
class QuietLogger : public ISSOLogger {
public:
    void Log(const wchar_t*, Quorvex::IDSDKLog::LogLevel) override {}
};

std::string g_folder;

void WriteFile(const std::string& path, const std::string& content) {
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        std::abort();
    std::fwrite(content.data(), 1, content.size(), file);
    std::fclose(file);
}

std::wstring Wide(const std::string& text) {
    return std::wstring(text.begin(), text.end());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    static QuietLogger logger;
    SetPluginLogger(&logger);
    // A private folder below the working folder of the run.
    char pattern[] = "idsdk_config_fuzz.XXXXXX";
    const char* folder = mkdtemp(pattern);
    if (!folder)
        std::abort();
    char absolute[4096];
    if (!realpath(folder, absolute))
        std::abort();
    g_folder = absolute;
    std::atexit([] {
        unlink((g_folder + "/QvxIdentitySDK.config").c_str());
        unlink((g_folder + "/IDSDKVersionCompatibility.config").c_str());
        rmdir(g_folder.c_str());
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    const size_t separator = input.find("\n----\n");
    const std::string clientConfig = input.substr(0, separator);
    const std::string compatibility =
        separator == std::string::npos ? std::string() : input.substr(separator + 6);
    const std::string configPath = g_folder + "/QvxIdentitySDK.config";
    const std::string compatibilityPath = g_folder + "/IDSDKVersionCompatibility.config";
    WriteFile(configPath, clientConfig);
    WriteFile(compatibilityPath, compatibility);

    SSOPathResolver* core = SSOPathResolver::GetInstance();
    core->SetSSOClientConfigFileOverride(Wide(configPath));
    core->LoadClientConfig();
    std::vector<VersionCompatibilityEntry> entries;
    core->ReadVersionCompatibility(Wide(compatibilityPath), "ssoClientPlugin", entries);
    const auto own = Quorvex::StdUtil::StdVersionUtil::FromString(SSOPathResolver::kSdkVersion);
    for (const VersionCompatibilityEntry& entry : entries) {
        for (const auto& range : entry.compatibleRanges)
            range.IsInRange(own);
    }
    SSOPathResolver::ReleaseInstance();
    return 0;
}
