// The core's choice, check and loading of the client plug-in module, and the interfaces it hands
// out.
#include <dlfcn.h>
#include <fcntl.h>
#include <json/json.h>
#include <link.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <fstream>
#include <string>
#include <vector>

#include <IdStdUtil/BinaryTrust.h>
#include <IdStdUtil/StdGeneralUtil.h>
#include <IdStdUtil/StdStringUtil.h>
#include <IdStdUtil/UniqueFd.h>

#include "SSOPathResolver.h"

namespace Quorvex {
namespace IdentityServices {

using StdUtil::StdGeneralUtil;
using StdUtil::StdStringUtil;
using StdUtil::StdVersionUtil;

namespace {

const char kFactorySymbol[] = "_Z19GetSSOClientFactoryv";
const char kPluginKey[] = "ssoClientPlugin";
const wchar_t kLoggerName[] = L"QvxIdentitySDK";

// The interfaces of the loaded module, guarded by the core mutex.
struct Interfaces {
    ISSOClientModule* module = nullptr;
    ISSOServerManager* serverManager = nullptr;
    ISSOClient* client = nullptr;
    ISSOClientPrivate* clientPrivate = nullptr;
};

Interfaces g_interfaces;

std::string DlError() {
    const char* text = dlerror();
    return text && *text ? text : "Unkown";
}

std::wstring Canonical(const std::wstring& path) {
    try {
        return StdGeneralUtil::GetCanonicalPath(path);
    } catch (const std::exception&) {
        return path;
    }
}

std::wstring JoinPath(const std::wstring& folder, const std::wstring& name) {
    if (folder.empty() || folder.back() == L'/' || (!name.empty() && name[0] == L'/'))
        return folder + name;
    return folder + L"/" + name;
}

// The device and inode of the file mapped at an address of this process, as the kernel lists it:
// the file the loader actually mapped, whatever its name now leads to.
bool MappedFileAt(const void* address, dev_t& device, ino_t& inode) {
    std::ifstream maps("/proc/self/maps");
    const auto wanted = reinterpret_cast<uintptr_t>(address);
    for (std::string line; std::getline(maps, line);) {
        unsigned long long start = 0, end = 0, offset = 0, node = 0;
        unsigned int major = 0, minor = 0;
        char permissions[8] = {};
        if (std::sscanf(line.c_str(), "%llx-%llx %7s %llx %x:%x %llu", &start, &end, permissions, &offset,
                        &major, &minor, &node) != 7)
            continue;
        if (wanted >= start && wanted < end) {
            device = makedev(major, minor);
            inode = static_cast<ino_t>(node);
            return node != 0;
        }
    }
    return false;
}

// A file as the kernel names it in /proc/self/maps. That name, not the one stat() gives, is what
// the loaded object is known by; the two differ on btrfs and on overlays whose layers lie on
// different filesystems, so files are compared by this name alone.
struct MappedIdentity {
    dev_t device = 0;
    ino_t inode = 0;
};

// The name the kernel gives the checked file when it is mapped: a page of it is mapped read-only
// through a descriptor of that very file (still the one the check walked to) and looked up.
bool MappedIdentityOf(const StdUtil::BinaryPathCheck& checked, MappedIdentity& identity,
                      std::string& problem) {
    StdUtil::UniqueFd fd(open(checked.realPath.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat status {};
    if (!fd.Valid() || fstat(fd.Get(), &status) != 0 || !S_ISREG(status.st_mode) ||
        status.st_dev != checked.device || status.st_ino != checked.inode) {
        problem = "the checked file " + checked.realPath + " changed before it was loaded";
        return false;
    }
    void* page = mmap(nullptr, 1, PROT_READ, MAP_PRIVATE, fd.Get(), 0);
    if (page == MAP_FAILED) {
        problem = "the checked file " + checked.realPath + " cannot be mapped";
        return false;
    }
    const bool named = MappedFileAt(page, identity.device, identity.inode);
    munmap(page, 1);
    if (!named)
        problem = "the checked file " + checked.realPath + " cannot be identified";
    return named;
}

// The modules this process loaded after checking them, each by its loader record and the file it
// was mapped from; guarded by the core mutex. Modules are never unloaded, so a record stays valid.
struct AcceptedModule {
    const void* map;
    dev_t device;
    ino_t inode;
};
std::vector<AcceptedModule> g_acceptedModules;

// Whether the object the loader answered with is the file that was checked. The loader answers
// with an object it already holds when the name, or the name the object gave itself, matches,
// without opening the file again: the object's own mapped file must be the checked one, or the
// object must be a module checked and accepted earlier (its file since replaced by an update).
bool IsCheckedObject(void* handle, const StdUtil::BinaryPathCheck& checked, const MappedIdentity& file,
                     std::string& problem) {
    struct link_map* map = nullptr;
    dev_t device = 0;
    ino_t inode = 0;
    if (dlinfo(handle, RTLD_DI_LINKMAP, &map) != 0 || !map || !map->l_name || !*map->l_name ||
        !MappedFileAt(map->l_ld, device, inode)) {
        problem = "the loaded object cannot be identified";
        return false;
    }
    for (const AcceptedModule& accepted : g_acceptedModules) {
        if (accepted.map == map && accepted.device == device && accepted.inode == inode)
            return true;
    }
    if (device != file.device || inode != file.inode) {
        problem =
            std::string("the loaded object ") + map->l_name + " is not the checked file " + checked.realPath;
        return false;
    }
    g_acceptedModules.push_back(AcceptedModule{map, device, inode});
    return true;
}

}  // namespace

bool VersionCompatibilityEntry::IsNewerThan(const VersionCompatibilityEntry& a,
                                            const VersionCompatibilityEntry& b) {
    return StdVersionUtil::CompareVersions(a.version, b.version, -1) > 0;
}

bool SSOPathResolver::ReadVersionCompatibility(const std::wstring& file, const std::string& key,
                                               std::vector<VersionCompatibilityEntry>& entries) {
    if (!ExistsAt(file))
        return false;
    Json::Value root;
    if (!ReadJsonDocument(file, root) || !(root.isObject() || root.isNull())) {
        Log(IDSDKLog::LOG_LEVEL_ERROR, L"Failed to load file %1%. Possibly json format is not valid.", file);
        return false;
    }
    const Json::Value& list = root[key];
    if (list.isNull())
        return false;
    if (!list.isArray()) {
        Log(IDSDKLog::LOG_LEVEL_ERROR, L"Failed to load file %1%. Possibly json format is not valid.", file);
        return false;
    }
    const std::wstring wideKey = StdStringUtil::FromUtf8(key);
    bool appended = false;
    for (const Json::Value& element : list) {
        if (element.isNull())
            continue;
        if (!element.isObject()) {
            Log(IDSDKLog::LOG_LEVEL_ERROR,
                L"Invalid entry in %1% in version compatibility file %2%. Object ignored.", wideKey, file);
            continue;
        }
        // A member of the wrong JSON type ignores the entry, as a missing one does.
        try {
            VersionCompatibilityEntry entry;
            const Json::Value& module = element["module"];
            entry.module = StdStringUtil::FromUtf8(module.isNull() ? std::string() : module.asString());
            if (entry.module.empty()) {
                Log(IDSDKLog::LOG_LEVEL_ERROR,
                    L"Blank or missing key 'module' in %1% in version compatibility file %2%. Object "
                    L"ignored.",
                    wideKey, file);
                continue;
            }
            const Json::Value& modulePath =
                element[StdGeneralUtil::IsWow64Process() ? "modulePathWoW64" : "modulePath"];
            entry.modulePath =
                StdStringUtil::FromUtf8(modulePath.isNull() ? std::string() : modulePath.asString());
            if (entry.modulePath.empty()) {
                Log(IDSDKLog::LOG_LEVEL_ERROR,
                    L"Blank or missing key 'modulePath' or 'modulePathWoW64' in %1% in version compatibility "
                    L"file "
                    L"%2%. Object ignored.",
                    wideKey, file);
                continue;
            }
            ExpandSearchFolder(entry.modulePath, &entry.modulePathAsWritten);
            const Json::Value& version = element["version"];
            entry.version = StdVersionUtil::FromString(version.isNull() ? std::string() : version.asString());
            if (entry.version.empty()) {
                Log(IDSDKLog::LOG_LEVEL_ERROR,
                    L"Blank or missing key 'version' in %1% in version compatibility file %2%. Object "
                    L"ignored.",
                    wideKey, file);
                continue;
            }
            const Json::Value& range = element["compatibleSsoServicesVersion"];
            if (range.isNull()) {
                Log(IDSDKLog::LOG_LEVEL_ERROR,
                    L"Missing object 'compatibleSsoServicesVersion' in version compatibility file %1%. "
                    L"Object "
                    L"ignored.",
                    file);
                continue;
            }
            StdUtil::StdVersionRange compatible(range);
            if (compatible.Minimum().empty() && compatible.Maximum().empty() &&
                compatible.Versions().empty()) {
                Log(IDSDKLog::LOG_LEVEL_ERROR,
                    L"Invalid version range in 'compatibleSsoServicesVersion' object in version "
                    L"compatibility file "
                    L"%1%. Object ignored.",
                    file);
                continue;
            }
            entry.compatibleRanges.push_back(compatible);
            entries.push_back(std::move(entry));
            appended = true;
        } catch (const std::exception&) {
            Log(IDSDKLog::LOG_LEVEL_ERROR,
                L"Invalid entry in %1% in version compatibility file %2%. Object ignored.", wideKey, file);
        }
    }
    std::stable_sort(entries.begin(), entries.end(), &VersionCompatibilityEntry::IsNewerThan);
    return appended;
}

bool SSOPathResolver::SelectCompatibleEntry(const std::string& key, const Version& version,
                                            VersionCompatibilityEntry& entry) {
    if (m_versionCompatibilityFile.empty())
        FindVersionCompatibilityFile();
    if (!ExistsAt(m_versionCompatibilityFile)) {
        Log(IDSDKLog::LOG_LEVEL_ERROR, L"Version compatibility file %1% not found",
            m_versionCompatibilityFile);
        return false;
    }
    std::vector<VersionCompatibilityEntry> entries;
    ReadVersionCompatibility(m_versionCompatibilityFile, key, entries);
    if (entries.empty()) {
        Log(IDSDKLog::LOG_LEVEL_ERROR,
            L"Version compatibility list is empty under key %1% in version compatibility file %2%",
            StdStringUtil::FromUtf8(key), m_versionCompatibilityFile);
        return false;
    }
    auto isEmpty = [](const StdUtil::StdVersionRange& range) {
        return range.Minimum().empty() && range.Maximum().empty() && range.Versions().empty();
    };
    for (const VersionCompatibilityEntry& candidate : entries) {
        if (version.empty()) {
            entry = candidate;
            return true;
        }
        bool served = true;
        for (const auto& range : candidate.compatibleRanges) {
            if (isEmpty(range))
                continue;
            served = range.IsInRange(version);
            if (served)
                break;
        }
        bool excluded = false;
        for (const auto& range : candidate.excludedRanges)
            excluded = excluded || (!isEmpty(range) && range.IsInRange(version));
        if (served && !excluded) {
            entry = candidate;
            return true;
        }
    }
    return false;
}

bool SSOPathResolver::FindCompatibleClientPlugin() {
    if (!m_clientPluginPath.empty())
        return true;
    const std::wstring file = GetVersionCompatibilityFile();
    const std::wstring versionText = StdStringUtil::FromUtf8(StdVersionUtil::ToString(m_ownVersion));
    Log(IDSDKLog::LOG_LEVEL_INFO,
        L"Searching for compatible client plugin version for QvxIdentitySDK version %1% in version "
        L"compatibility "
        L"file %2%",
        versionText, file);
    VersionCompatibilityEntry entry;
    if (SelectCompatibleEntry(kPluginKey, m_ownVersion, entry)) {
        m_clientPluginPath = JoinPath(entry.modulePath, entry.module);
        m_clientPluginPathAsWritten = JoinPath(entry.modulePathAsWritten, entry.module);
        // A relative module path would be made absolute against the working folder; it stays
        // relative and is never loaded.
        if (!m_clientPluginPath.empty() && m_clientPluginPath[0] == L'/')
            m_clientPluginPath = Canonical(m_clientPluginPath);
        Log(IDSDKLog::LOG_LEVEL_INFO,
            L"Found compatible client plugin for QvxIdentitySDK version %1% in version compatibility file: "
            L"%2%",
            versionText, m_clientPluginPath);
        return true;
    }
    if (ExistsAt(m_versionCompatibilityFile))
        Log(IDSDKLog::LOG_LEVEL_ERROR,
            L"Failed to find compatible client plugin version for QvxIdentitySDK version %1% in version "
            L"compatibility file %2%",
            versionText, m_versionCompatibilityFile);
    else
        Log(IDSDKLog::LOG_LEVEL_ERROR,
            L"Failed to find compatible client plugin version for QvxIdentitySDK version %1% since version "
            L"compatibility file %2% is not found",
            versionText, m_versionCompatibilityFile);
    return false;
}

std::wstring SSOPathResolver::GetClientPluginFileName() {
    if (m_clientPluginPath.empty())
        FindCompatibleClientPlugin();
    const size_t slash = m_clientPluginPath.find_last_of(L'/');
    return slash == std::wstring::npos ? m_clientPluginPath : m_clientPluginPath.substr(slash + 1);
}

bool SSOPathResolver::LoadClientPlugin() {
    std::lock_guard<std::recursive_mutex> lock(CoreMutex());
    if (m_libraryHandle || m_factory)
        return true;
    if (m_loadState == 2)
        return false;
    m_loadState = 2;
    if (m_clientPluginPath.empty())
        FindCompatibleClientPlugin();
    const std::wstring path = m_clientPluginPath;
    if (path.empty() || !ExistsAt(path)) {
        Log(IDSDKLog::LOG_LEVEL_ERROR, L"Client plugin module not found: %1%", path);
        FlushLogBuffer();
        return false;
    }

    std::string narrowPath;
    try {
        narrowPath = StdStringUtil::ToUtf8(path);
    } catch (const std::exception&) {
        Log(IDSDKLog::LOG_LEVEL_ERROR, L"Client plugin module not found: %1%", path);
        FlushLogBuffer();
        return false;
    }
    Log(IDSDKLog::LOG_LEVEL_INFO, L"******* Binary file: checking: %1%", path);
    bool trusted = false;
    switch (static_cast<int>(StdUtil::VerifyBinaryTrust(narrowPath))) {
        case 0:
            Log(IDSDKLog::LOG_LEVEL_INFO, L"Binary file: is valid: %1%", path);
            trusted = true;
            break;
        case 100:
            Log(IDSDKLog::LOG_LEVEL_INFO, L"Binary file: Trust verification is disabled: %1%", path);
            trusted = true;
            break;
        case 2:
            Log(IDSDKLog::LOG_LEVEL_ERROR, L"Binary file: not found: %1%", path);
            break;
        case 3:
            Log(IDSDKLog::LOG_LEVEL_ERROR, L"Binary file: signature is invalid: %1%", path);
            break;
        case 4:
            Log(IDSDKLog::LOG_LEVEL_ERROR, L"Binary file: signature is missing: %1%", path);
            break;
        case 5:
            Log(IDSDKLog::LOG_LEVEL_ERROR, L"Binary file: signature certificate not trusted: %1%", path);
            break;
        case 6:
            Log(IDSDKLog::LOG_LEVEL_INFO,
                L"Binary file: Certificate chain information could not be built: %1%", path);
            break;
        default:
            Log(IDSDKLog::LOG_LEVEL_ERROR, L"Binary file: unknown error: %1%", path);
            break;
    }
    // The signature test is switched off on this platform, so the path itself is checked, as it
    // was written (links not resolved): only a module that no other user can change, reached
    // through folders and links that no other user can change, is loaded.
    StdUtil::BinaryPathCheck checked;
    if (trusted) {
        std::string reason;
        std::string writtenPath;
        try {
            writtenPath = StdStringUtil::ToUtf8(
                m_clientPluginPathAsWritten.empty() ? path : m_clientPluginPathAsWritten);
        } catch (const std::exception&) {
            writtenPath.clear();
        }
        // The libraries the loader would take for the module from its own folders count as the
        // module itself: their constructors run before the module's.
        if (!StdUtil::CheckBinaryPath(writtenPath, checked, reason) ||
            !StdUtil::CheckModuleLibraries(checked, reason)) {
            Log(IDSDKLog::LOG_LEVEL_ERROR, L"Binary file: not safe to load (%2%): %1%", path, reason);
            trusted = false;
        }
    }
    // How the kernel names the checked file, for the comparison with the loaded object.
    MappedIdentity checkedFile;
    if (trusted) {
        std::string problem;
        if (!MappedIdentityOf(checked, checkedFile, problem)) {
            Log(IDSDKLog::LOG_LEVEL_ERROR, L"Binary file: not safe to load (%2%): %1%", path, problem);
            trusted = false;
        }
    }
    if (!trusted) {
        Log(IDSDKLog::LOG_LEVEL_INFO, L"Not loaded client plugin module %1%", path);
        FlushLogBuffer();
        return false;
    }

    Log(IDSDKLog::LOG_LEVEL_INFO, L"Dynamically loading client plugin module %1%", path);
    // Loaded by its real path, so that the module's own name, its $ORIGIN and dladdr are its
    // file's. No other user can change anything on that path, so nothing can be swapped between
    // the check and the load.
    void* handle = dlopen(checked.realPath.c_str(), RTLD_LAZY);
    if (!handle) {
        Log(IDSDKLog::LOG_LEVEL_ERROR, L"Failed to load client plugin module %1%. Error: %2%", path,
            DlError());
        return false;
    }
    std::string problem;
    if (!IsCheckedObject(handle, checked, checkedFile, problem)) {
        // Not closed: whatever the object is, its constructors have run and it may have threads
        // of its own; nothing is unloaded while a thread may run in it.
        Log(IDSDKLog::LOG_LEVEL_ERROR, L"Failed to load client plugin module %1%. Error: %2%", path, problem);
        return false;
    }
    m_libraryHandle = handle;
    Log(IDSDKLog::LOG_LEVEL_INFO, L"Successfully loaded client plugin module %1%", m_clientPluginPath);
    Log(IDSDKLog::LOG_LEVEL_INFO, L"Getting factory proc from client plugin module %1%", m_clientPluginPath);
    dlerror();
    using FactoryFunction = ISSOClientFactory* (*)();
    auto function = reinterpret_cast<FactoryFunction>(dlsym(m_libraryHandle, kFactorySymbol));
    if (!function) {
        Log(IDSDKLog::LOG_LEVEL_ERROR,
            L"Failed to get factory proc from client plugin module %1%. Error: %2%", path, DlError());
        return false;
    }
    Log(IDSDKLog::LOG_LEVEL_INFO, L"Getting factory from client plugin module %1%", m_clientPluginPath);
    m_factory = function();
    if (!m_factory)
        return false;

    ISSOServerManager* serverManager = m_factory->GetSSOServerManager();
    if (serverManager) {
        const std::wstring executable = GetSSOServerAppExeFile();
        if (m_ssoServerFolder.empty())
            FindSSOServerApp();
        serverManager->SetSSOServerApp(m_ssoServerFolder.c_str(), executable.c_str());
    }
    if (ISSOLogManager* logManager = m_factory->GetLogManager()) {
        SetPluginLogger(logManager->GetLogger(kLoggerName));
        FlushLogBuffer();
    }
    if (serverManager) {
        serverManager->SetSSOServerName(m_ssoServerProcessName.c_str());
        serverManager->SetSSOEventServerName(m_ssoEventServerName.c_str());
        serverManager->SetSupportBothLocalAndAdmin(m_supportBothLocalAndAdmin);
    }
    m_loadState = 1;
    if (!g_interfaces.module)
        g_interfaces.module = m_factory->GetSSOClientModule();
    if (!g_interfaces.serverManager)
        g_interfaces.serverManager = m_factory->GetSSOServerManager();
    if (!g_interfaces.client)
        g_interfaces.client = m_factory->GetSSOClient();
    if (!g_interfaces.clientPrivate)
        g_interfaces.clientPrivate = m_factory->GetSSOClientPrivate();
    return true;
}

bool SSOPathResolver::EnsureLoaded() {
    std::lock_guard<std::recursive_mutex> lock(CoreMutex());
    if (m_factory)
        return true;
    std::wstring modulePath;
    std::string configuration;
    try {
        modulePath = StdGeneralUtil::GetModulePath(L"");
        configuration = StdGeneralUtil::GetBuildConfiguration();
    } catch (const std::exception&) {
    }
    Log(IDSDKLog::LOG_LEVEL_INFO, L"%1% module loaded (Version: %2% Config: %3% File: %4%)",
        std::string("libQvxIdentitySDK.so"), std::string(kSdkVersion), configuration, modulePath);
    return LoadClientPlugin() && m_factory;
}

namespace {

template <typename T>
T* GetInterface(T* Interfaces::*slot, const wchar_t* missingMessage) {
    std::lock_guard<std::recursive_mutex> lock(SSOPathResolver::CoreMutex());
    SSOPathResolver* core = SSOPathResolver::GetInstance();
    if (!core)
        return nullptr;
    try {
        if (!core->EnsureLoaded())
            return nullptr;
    } catch (const std::exception&) {
        return nullptr;
    }
    T* pointer = g_interfaces.*slot;
    if (!pointer)
        core->Log(missingMessage, IDSDKLog::LOG_LEVEL_ERROR);
    return pointer;
}

}  // namespace

ISSOClientModule* SSOPathResolver::GetSSOClientModule() {
    return GetInterface(
        &Interfaces::module,
        L"Failed to obtain ISSOClientModule. ISSOClientFactory::GetSSOClientModule returned null.");
}

ISSOServerManager* SSOPathResolver::GetSSOServerManager() {
    return GetInterface(
        &Interfaces::serverManager,
        L"Failed to obtain ISSOServerManager. ISSOClientFactory::GetSSOServerManager returned null.");
}

ISSOClient* SSOPathResolver::GetSSOClient() {
    return GetInterface(&Interfaces::client,
                        L"Failed to obtain ISSOClient. ISSOClientFactory::GetSSOClient returned null.");
}

ISSOClientPrivate* SSOPathResolver::GetSSOClientPrivate() {
    return GetInterface(
        &Interfaces::clientPrivate,
        L"Failed to obtain ISSOClientPrivate. ISSOClientFactory::GetSSOClientPrivate returned null.");
}

void SSOPathResolver::RefreshClientInterface() {
    std::lock_guard<std::recursive_mutex> lock(CoreMutex());
    SSOPathResolver* core = s_core.load();
    if (!g_interfaces.client && core && core->m_factory)
        g_interfaces.client = core->m_factory->GetSSOClient();
}

bool SSOPathResolver::ReleaseInstance() {
    std::lock_guard<std::recursive_mutex> lock(CoreMutex());
    SSOPathResolver* core = s_core.load();
    if (core) {
        // The module stays mapped; the next core's dlopen finds it again.
        core->m_libraryHandle = nullptr;
        core->m_factory = nullptr;
        core->m_loadState = 0;
        s_core.store(nullptr);
        g_interfaces = Interfaces();
        // Every user of the core holds the core mutex, so no one can still be using it.
        delete core;
    }
    return true;
}

}  // namespace IdentityServices
}  // namespace Quorvex
