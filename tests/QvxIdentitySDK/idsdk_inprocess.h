// Loads the stand-in plug-in module into the test process itself: the standard installation under
// "/opt" and a client configuration file named through the configuration override (the test
// program's own folder is the build tree, where nothing may be written).
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

#include "QvxIdentitySDK/SSOClientPrivate.h"
#include "idsdk_test_support.h"
#include "test_files.h"

namespace idsdktest {

const std::string kOverrideConfig = "/tmp/app/QvxIdentitySDK.config";

// Names the configuration to the (next) core. A loaded module's file is never written again: that
// would change the code mapped in this process.
inline void NameConfigurationInProcess() {
    Quorvex::IdentityServices::SSOClientPrivate::SetSSOClientConfigFileOverride(
        std::wstring(kOverrideConfig.begin(), kOverrideConfig.end()));
}

// Each scenario starts with an empty journal, so that a test program run whole counts only its
// own scenario's calls.
inline void UseStandinInProcess(const std::string& control = "", const std::string& variant = "") {
    std::remove(kJournal.c_str());
    InstallStandardPlugin(variant);
    WriteControl(control);
    qvtest::WriteFile(kOverrideConfig, "{}");
    setenv("QV_IDSDK_STANDIN_JOURNAL", kJournal.c_str(), 1);
    setenv("QV_IDSDK_STANDIN_CONTROL", kControl.c_str(), 1);
    NameConfigurationInProcess();
}

}  // namespace idsdktest
