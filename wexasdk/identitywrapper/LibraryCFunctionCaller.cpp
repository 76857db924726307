/*
 * Holds one shared-library handle, which it either loaded itself or adopted, and hands out
 * function addresses from it, with every step under one recursive mutex. SetLibraryPath resolves a
 * relative path, drops the current library through CleanUpLocked, then loads the new file through
 * LoadTrustedLibrary. SetLibraryPathEx instead adopts a handle that CleanUpLocked will later
 * forget rather than unload. GetFunction looks names up in whichever handle is current and caches
 * each address it finds, and each change of handle empties that cache. CleanUp unloads an owned
 * handle, while Abandon forgets the handle, path and cache without unloading.
 */
#include "LibraryCFunctionCaller.h"

#include <new>

#include "PluginLog.h"
#include "StdProcessUtil.h"
#include "TrustedLibrary.h"

namespace Quorvex {
namespace WEXADesktopSDK {

LibraryCFunctionCaller::LibraryCFunctionCaller(const char* path) {
    SetLibraryPath(path);
}

LibraryCFunctionCaller::~LibraryCFunctionCaller() {
    CleanUp();
}

bool LibraryCFunctionCaller::HasHandle() const {
    std::lock_guard<std::recursive_mutex> hold(mLock);
    return mHandle != nullptr;
}

Path LibraryCFunctionCaller::GetLibraryPath() const {
    std::lock_guard<std::recursive_mutex> hold(mLock);
    return mPath;
}

// The path is resolved before the lock is taken, so the comparison with mPath uses the resolved
// form. An empty path while none is set returns 0 at once, while an empty path that replaces a set
// one unloads it and returns 1.
int LibraryCFunctionCaller::SetLibraryPath(const char* path) {
    Path wanted(path);
    if (!wanted.empty() && wanted.IsRelativePath()) {
        wanted = Path::GetSpecialFolderPath(5, false).Parent().Append(wanted);
    }
    std::lock_guard<std::recursive_mutex> hold(mLock);
    if (wanted == mPath) {
        return 0;
    }
    // A change of path drops the old handle and every cached address first, so no address from the
    // previous library is handed out again.
    CleanUpLocked();
    mPath = wanted;
    if (mPath.empty()) {
        return 1;
    }

    // Checked as a whole path and loaded by its real path; see TrustedLibrary.h.
    std::string failure;
    mHandle = LoadTrustedLibrary(mPath.str(), &failure);
    if (mHandle == nullptr && !failure.empty()) {
        failure += ". ";
    }
    if (mHandle != nullptr) {
        if (Logger* logger = LoggerTakingLines(Logger::LOGLEVEL_DEBUG, Singleton::kGetOnly)) {
            logger->Log(Logger::LOGLEVEL_DEBUG,
                        "LibraryCFunctionCaller: %s load WEXA SDK library from %s. %s", "Successfully",
                        mPath.c_str(), "");
        }
    } else if (Logger* logger = LoggerTakingLines(Logger::LOGLEVEL_ERROR, Singleton::kGetOnly)) {
        // The system error text is gathered only when the error logger exists, since it is used
        // just for this log line.
        failure += StdProcessUtil::GetLastErrorString(static_cast<unsigned long>(-1));
        logger->Log(Logger::LOGLEVEL_ERROR, "LibraryCFunctionCaller: %s load WEXA SDK library from %s. %s",
                    "Failed to", mPath.c_str(), failure.c_str());
    }
    return mHandle == nullptr ? 1 : 0;
}

// Passing the current handle does nothing, and passing null drops the current library, leaving no
// handle and mHandleNotOwned false.
int LibraryCFunctionCaller::SetLibraryPathEx(void* handle) {
    std::lock_guard<std::recursive_mutex> hold(mLock);
    if (handle == mHandle) {
        return 0;
    }
    CleanUpLocked();
    mHandle = handle;
    mHandleNotOwned = handle != nullptr;
    if (Logger* logger = LoggerTakingLines(Logger::LOGLEVEL_DEBUG, Singleton::kGetOnly)) {
        logger->Log(Logger::LOGLEVEL_DEBUG, "LibraryCFunctionCaller: Set new handle %p", handle);
    }
    return 0;
}

void* LibraryCFunctionCaller::GetFunction(const char* name) {
    if (name == nullptr || *name == '\0') {
        return nullptr;
    }
    std::lock_guard<std::recursive_mutex> hold(mLock);
    auto cached = mSymbols.find(name);
    if (cached != mSymbols.end()) {
        return cached->second;
    }
    // Failed lookups are not cached, so a missing name is looked up and logged again on each call.
    void* address = StdProcessUtil::LibraryGetAddress(mHandle, name);
    if (address != nullptr) {
        mSymbols[name] = address;
        return address;
    }
    if (Logger* logger = LoggerTakingLines(Logger::LOGLEVEL_ERROR, Singleton::kGetOnly)) {
        logger->Log(Logger::LOGLEVEL_ERROR, "LibraryCFunctionCaller: %s not found", name);
    }
    return nullptr;
}

void LibraryCFunctionCaller::CleanUp() {
    std::lock_guard<std::recursive_mutex> hold(mLock);
    CleanUpLocked();
}

void LibraryCFunctionCaller::Abandon() {
    std::lock_guard<std::recursive_mutex> hold(mLock);
    mHandle = nullptr;
    mHandleNotOwned = false;
    ForgetPath();
    // The handle is dropped without LibraryUnLoad, so the library stays loaded. Swapping with an
    // empty map releases the storage of the cached entries.
    std::map<std::string, void*>().swap(mSymbols);
}

// The caller itself is never destroyed: the path's buffer, which an assignment would keep, is
// given back whenever the path is forgotten.
void LibraryCFunctionCaller::ForgetPath() {
    mPath.~Path();
    new (&mPath) Path();
}

void LibraryCFunctionCaller::CleanUpLocked() {
    // An adopted handle is only forgotten here, never unloaded.
    if (mHandle != nullptr && !mHandleNotOwned) {
        if (Logger* logger = LoggerTakingLines(Logger::LOGLEVEL_DEBUG, Singleton::kGetOnly)) {
            logger->Log(Logger::LOGLEVEL_DEBUG, "LibraryCFunctionCaller: Unloading %p %s", mHandle,
                        mPath.c_str());
        }
        StdProcessUtil::LibraryUnLoad(mHandle);
    }
    mHandle = nullptr;
    mHandleNotOwned = false;
    ForgetPath();
    mSymbols.clear();
}

}  // namespace WEXADesktopSDK
}  // namespace Quorvex
