// SSOServerManager: forwarders to the client plug-in module's management of the sign-in helper
// application's processes; each answers false (or writes nothing) without the module.
#pragma once

#include <chrono>

#include "IdServicesExport.h"

namespace Quorvex {
namespace IdentityServices {

class QVX_IDSDK_EXPORT SSOServerManager {
public:
    static void GetSSOServerAppFile(wchar_t* buffer, int size);
    static void GetSSOServerAppExeFile(wchar_t* buffer, int size);
    static bool StartSSOServerProcess(std::chrono::milliseconds timeout, long long& processId);
    static bool IsSSOServerProcessRunning();
    static bool IsSSOServerProcessRunning(long long& processId);
    static bool IsSSOServerProcessReady();
    static bool QuitSSOServerProcess(std::chrono::milliseconds timeout);
    static bool QuitAllSSOServerProcesses(std::chrono::milliseconds timeout);
};

}  // namespace IdentityServices
}  // namespace Quorvex
