#include "LibraryCFunctionCaller.h"

#include "LibraryFileCheck.h"
#include "Logger.h"
#include "StdProcessUtil.h"

namespace Quorvex {
namespace WEXADesktopSDK {

LibraryCFunctionCaller::LibraryCFunctionCaller(const char* path) {
    SetLibraryPath(path);
}

LibraryCFunctionCaller::~LibraryCFunctionCaller() {
    CleanUp();
}

int LibraryCFunctionCaller::SetLibraryPath(const char* path) {
    Path wanted(path);
    if (!wanted.empty() && wanted.IsRelativePath()) {
        wanted = Path::GetSpecialFolderPath(5, false).Parent().Append(wanted);
    }
    if (wanted == mPath) {
        return 0;
    }
    CleanUp();
    mPath = wanted;
    if (mPath.empty()) {
        return 1;
    }

    std::string failure;
    std::string reason;
    if (!IsLoadableLibraryFile(mPath, &reason)) {
        failure = "The file " + reason + ", so it is not loaded. ";
    } else {
        const char* error = nullptr;
        mHandle = StdProcessUtil::LibraryLoad(mPath, &error);
        if (mHandle == nullptr && error != nullptr && *error != '\0') {
            failure = std::string(error) + ". ";
        }
    }
    if (Logger* logger = Logger::GetInstance(Singleton::kGetOnly)) {
        if (mHandle != nullptr) {
            logger->Log(Logger::LOGLEVEL_DEBUG,
                        "LibraryCFunctionCaller: %s load WEXA SDK library from %s. %s", "Successfully",
                        mPath.c_str(), "");
        } else {
            failure += StdProcessUtil::GetLastErrorString(static_cast<unsigned long>(-1));
            logger->Log(Logger::LOGLEVEL_ERROR,
                        "LibraryCFunctionCaller: %s load WEXA SDK library from %s. %s", "Failed to",
                        mPath.c_str(), failure.c_str());
        }
    }
    return mHandle == nullptr ? 1 : 0;
}

int LibraryCFunctionCaller::SetLibraryPathEx(void* handle) {
    if (handle == mHandle) {
        return 0;
    }
    CleanUp();
    mHandle = handle;
    mHandleNotOwned = handle != nullptr;
    if (Logger* logger = Logger::GetInstance(Singleton::kGetOnly)) {
        logger->Log(Logger::LOGLEVEL_DEBUG, "LibraryCFunctionCaller: Set new handle %p", handle);
    }
    return 0;
}

void* LibraryCFunctionCaller::GetFunction(const char* name) {
    if (name == nullptr || *name == '\0') {
        return nullptr;
    }
    {
        std::lock_guard<std::mutex> lock(mSymbolsLock);
        auto cached = mSymbols.find(name);
        if (cached != mSymbols.end()) {
            return cached->second;
        }
    }
    void* address = StdProcessUtil::LibraryGetAddress(mHandle, name);
    if (address != nullptr) {
        std::lock_guard<std::mutex> lock(mSymbolsLock);
        mSymbols[name] = address;
        return address;
    }
    if (Logger* logger = Logger::GetInstance(Singleton::kGetOnly)) {
        logger->Log(Logger::LOGLEVEL_ERROR, "LibraryCFunctionCaller: %s not found", name);
    }
    return nullptr;
}

void LibraryCFunctionCaller::CleanUp() {
    if (mHandle != nullptr && !mHandleNotOwned) {
        if (Logger* logger = Logger::GetInstance(Singleton::kGetOnly)) {
            logger->Log(Logger::LOGLEVEL_DEBUG, "LibraryCFunctionCaller: Unloading %p %s", mHandle,
                        mPath.c_str());
        }
        StdProcessUtil::LibraryUnLoad(mHandle);
    }
    mHandle = nullptr;
    mHandleNotOwned = false;
    mPath = Path();
    std::lock_guard<std::mutex> lock(mSymbolsLock);
    mSymbols.clear();
}

}  // namespace WEXADesktopSDK
}  // namespace Quorvex
