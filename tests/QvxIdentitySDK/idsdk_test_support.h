// Lays out, inside the test sandbox, what the identity SDK looks for: the sign-in helper
// application under "/opt/Quorvex/QvxIdentityManager/Current", the version-compatibility file
// beside it and a stand-in plug-in module; and reads the stand-in's journal.
#pragma once

#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "test_files.h"

namespace idsdktest {

const std::string kHelperFolder = "/opt/Quorvex/QvxIdentityManager/Current";
const std::string kCompatibilityFile = kHelperFolder + "/IDSDKVersionCompatibility.config";
const std::string kPluginFolder = "/opt/Quorvex/QvxIdentityManager/Plugins";
const std::string kJournal = "/tmp/standin-journal";
const std::string kControl = "/tmp/standin-control";

// Path of a built stand-in module variant ("" for the normal one, "NoFactory", ...).
inline std::string StandinModule(const std::string& variant = "") {
    return std::string(QV_STANDIN_MODULE_DIR) + "/libQvxSSOClientStandin" + variant + ".so";
}

inline void InstallHelper() {
    qvtest::WriteFile(kHelperFolder + "/QvxIdentityManager", "#!/bin/sh\n", 0755);
}

// Copies a stand-in module variant to folder/name with the given mode; returns its path.
inline std::string InstallModule(const std::string& folder, const std::string& name,
                                 const std::string& variant = "", mode_t mode = 0755) {
    qvtest::WriteFile(folder + "/.keep", "");
    const std::string path = folder + "/" + name;
    // Copied beside and renamed into place: a module this process has already loaded keeps its
    // own (old) file, which must never change under it.
    qvtest::CopyFile(StandinModule(variant), path + ".new");
    chmod((path + ".new").c_str(), mode);
    std::rename((path + ".new").c_str(), path.c_str());
    return path;
}

// One entry of the version-compatibility list.
inline std::string Entry(const std::string& module, const std::string& folder, const std::string& version,
                         const std::string& range = R"({"minVersion": "1.0"})") {
    return R"({"module": ")" + module + R"(", "modulePath": ")" + folder + R"(", "version": ")" + version +
           R"(", "compatibleSsoServicesVersion": )" + range + "}";
}

inline void WriteCompatibility(const std::vector<std::string>& entries,
                               const std::string& path = kCompatibilityFile) {
    std::string text = "{\"ssoClientPlugin\": [";
    for (size_t i = 0; i < entries.size(); ++i)
        text += (i ? ",\n" : "\n") + entries[i];
    qvtest::WriteFile(path, text + "\n]}\n");
}

// The usual installation: helper, one module version 2.0 in kPluginFolder/2.0, compatibility file.
inline std::string InstallStandardPlugin(const std::string& variant = "") {
    InstallHelper();
    const std::string module = InstallModule(kPluginFolder + "/2.0", "libQvxSSOClient.so", variant);
    WriteCompatibility({Entry("libQvxSSOClient.so", kPluginFolder + "/2.0", "2.0")});
    return module;
}

// Removes what a case leaves in the sandbox (the installation under "/opt", the stand-in's journal
// and control file, the configuration override's folder), so the next case starts from nothing.
// Files a process has mapped stay valid: only their names go.
inline void RemoveSandboxFiles() {
    qvtest::RemoveTree("/opt/Quorvex/QvxIdentityManager");
    qvtest::RemoveTree(kJournal);
    qvtest::RemoveTree(kControl);
    qvtest::RemoveTree("/tmp/app");
}

inline void WriteControl(const std::string& text) {
    qvtest::WriteFile(kControl, text);
}

inline std::vector<std::string> JournalLines(const std::string& path = kJournal) {
    std::vector<std::string> lines;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line))
        lines.push_back(line);
    return lines;
}

// Journal lines that start with prefix.
inline std::vector<std::string> JournalLinesStarting(const std::string& prefix,
                                                     const std::string& path = kJournal) {
    std::vector<std::string> lines;
    for (const std::string& line : JournalLines(path)) {
        if (line.rfind(prefix, 0) == 0)
            lines.push_back(line);
    }
    return lines;
}

// Calls of the module's client made while the module stood uninitialised: every client call in the
// journal between an ISSOClientModule::Uninitialize and the next Initialize.
inline std::vector<std::string> ClientCallsWhileDown(const std::string& path = kJournal) {
    std::vector<std::string> calls;
    bool down = false;
    for (const std::string& line : JournalLines(path)) {
        if (line.rfind("ISSOClientModule::Uninitialize(", 0) == 0)
            down = true;
        else if (line.rfind("ISSOClientModule::Initialize(", 0) == 0)
            down = false;
        else if (down && line.rfind("ISSOClient::", 0) == 0)
            calls.push_back(line);
    }
    return calls;
}

// Whether some logged message (a journal line of the plug-in logger) contains text.
inline bool Logged(const std::string& text, const std::string& path = kJournal) {
    for (const std::string& line : JournalLinesStarting("ISSOLogger::Log(", path)) {
        if (line.find(text) != std::string::npos)
            return true;
    }
    return false;
}

}  // namespace idsdktest
