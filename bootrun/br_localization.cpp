#include "br_localization.h"

#include <json/value.h>
#include <boost/filesystem/path.hpp>

#include <cctype>
#include <iterator>

#include "file_system_util.h"
#include "json_utils.h"
#include "launcher_log.h"
#include "os_utils.h"
#include "process_utils.h"
#include "qv_constants.h"
#include "qvlog.h"
#include "read_regular_file.h"

namespace {

using Quorvex::Log::Logger;
using Quorvex::Log::LogLevel;

// The maker's support page for update bundles; the lower-cased locale is appended.
const char kSupportBaseUrl[] = "https://www.quorvex.example/update-bundle-contact-support-";
// Texts of this locale are shipped with every launcher and stand in for missing locales.
const char kFallbackLocale[] = "en-US";

}  // namespace

BRLocalization::BRLocalization() : supportBaseUrl(kSupportBaseUrl) {
    Initialize();
}

BRLocalization::~BRLocalization() {}

void BRLocalization::Initialize() {
    namespace fs = boost::filesystem;
    using namespace Quorvex::HXPUtils;

    locale = OSUtils::GetLocale("");
    const fs::path folder =
        fs::path(ProcessUtils::GetAppParentPath("")) / QvSetup::kSetupResourceDir / "locale";
    fs::path file = folder / locale / "strings.json";
    if (!FileSystemUtil::IsFileExists(file.string(), "")) {
        file = folder / kFallbackLocale / "strings.json";
        locale = kFallbackLocale;
    }

    // A file that cannot be read (a folder or a named pipe of that name, a read error) yields no
    // texts: the error box is still shown, only empty.
    std::string content;
    ReadRegularFile(file.string(), content);
    if (content.empty()) {
        LauncherLog(LogLevel::Error, "Initialize",
                    "Unable to read strings file from location:", file.string());
        return;
    }

    Json::Value root;
    std::string errors;
    if (!JsonUtils::QvuString2Json(content, root, errors, "")) {
        LauncherLog(LogLevel::Error, "Initialize", "Unable to parse strings json:", content,
                    ". Error:", errors);
        return;
    }

    for (auto it = root.begin(); it != root.end(); ++it) {
        const std::string key = root.isArray() ? std::to_string(it.index()) : it.name();
        // A member holding an object or an array has no text: it is left out, the rest still loads.
        if (it->isObject() || it->isArray()) {
            continue;
        }
        texts.emplace(key, it->asString());
    }
    LauncherLog(LogLevel::Info, "Initialize", "Configuration loaded successfully");
}

std::string BRLocalization::GetLocalizedString(const std::string& key) {
    const auto found = texts.find(key);
    if (found != texts.end()) {
        return found->second;
    }
    LauncherLog(LogLevel::Error, "GetLocalizedString", "Unable to find string value for key:", key);
    return std::string();
}

std::string BRLocalization::GetLocalizedSupportMUrl() {
    std::string lowered = locale;
    for (char& c : lowered) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return supportBaseUrl + lowered;
}
