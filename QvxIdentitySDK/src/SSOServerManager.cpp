/*
 * Forwards each SSO server request to the manager that SSOPathResolver::GetSSOServerManager
 * returns, looked up anew on every call. When no manager is returned, the buffer calls write
 * nothing and the boolean calls answer false. The parameterless running check delegates to its
 * overload and drops the process id.
 */
#include "QvxIdentitySDK/SSOServerManager.h"

#include "QvxIdentitySDK/ISSOClientFactory.h"
#include "SSOPathResolver.h"

namespace Quorvex {
namespace IdentityServices {

// Without a manager the buffer keeps whatever the caller put in it, so callers should set it
// before the call.
void SSOServerManager::GetSSOServerAppFile(wchar_t* buffer, int size) {
    if (ISSOServerManager* manager = SSOPathResolver::GetSSOServerManager())
        manager->GetSSOServerAppFile(buffer, size);
}

void SSOServerManager::GetSSOServerAppExeFile(wchar_t* buffer, int size) {
    if (ISSOServerManager* manager = SSOPathResolver::GetSSOServerManager())
        manager->GetSSOServerAppExeFile(buffer, size);
}

bool SSOServerManager::StartSSOServerProcess(std::chrono::milliseconds timeout, long long& processId) {
    ISSOServerManager* manager = SSOPathResolver::GetSSOServerManager();
    // False also when no manager exists, so a false answer cannot tell a missing manager from a
    // failed start, and processId is then left unchanged.
    return manager ? manager->StartSSOServerProcess(timeout, processId) : false;
}

bool SSOServerManager::IsSSOServerProcessRunning() {
    // Only whether a process runs is answered; the id filled in by the overload is discarded.
    long long processId = 0;
    return IsSSOServerProcessRunning(processId);
}

bool SSOServerManager::IsSSOServerProcessRunning(long long& processId) {
    ISSOServerManager* manager = SSOPathResolver::GetSSOServerManager();
    return manager ? manager->IsSSOServerProcessRunning(processId) : false;
}

bool SSOServerManager::IsSSOServerProcessReady() {
    ISSOServerManager* manager = SSOPathResolver::GetSSOServerManager();
    return manager ? manager->IsSSOServerProcessReady() : false;
}

bool SSOServerManager::QuitSSOServerProcess(std::chrono::milliseconds timeout) {
    ISSOServerManager* manager = SSOPathResolver::GetSSOServerManager();
    return manager ? manager->QuitSSOServerProcess(timeout) : false;
}

bool SSOServerManager::QuitAllSSOServerProcesses(std::chrono::milliseconds timeout) {
    ISSOServerManager* manager = SSOPathResolver::GetSSOServerManager();
    return manager ? manager->QuitAllSSOServerProcesses(timeout) : false;
}

}  // namespace IdentityServices
}  // namespace Quorvex
