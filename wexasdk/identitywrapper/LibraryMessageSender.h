// The host side of the library message protocol: finds the best copy of a plug-in library,
// prefers a newer copy of the maker's in the SDK's common bin folder, loads it, binds its five
// exports, initialises it, sends it named JSON messages and reads "_returnCode" from each reply.
// Its locator also serves alone: the identity SDK client asks it where the identity SDK lies.
#pragma once

#include <string>

#include "JsonValue.h"
#include "Path.h"
#include "StdMutex.h"

namespace Quorvex {
namespace WEXADesktopSDK {

class LibraryMessageSender {
public:
    typedef int (*InitializeFunction)();
    typedef int (*InitializeExFunction)(const char*);
    typedef int (*FinalizeFunction)();
    typedef char* (*ProcessMessageFunction)(const char*, const char*);
    typedef void (*FreeMessageFunction)(char*);

    // With a null suffix the export names end in "_" and the module file's name without "lib" and
    // extension; with both null they are the bare operation names.
    LibraryMessageSender(const char* moduleFile, const char* suffix);
    virtual ~LibraryMessageSender();

    LibraryMessageSender(const LibraryMessageSender&) = delete;
    LibraryMessageSender& operator=(const LibraryMessageSender&) = delete;

    // The folder of the best loadable copy of the module (highest embedded version; on a tie the
    // configured path, then this module's folder, then the program's), with the module name when
    // appendModule is set. Without any copy, this module's own folder.
    Path LocateLibrary(bool appendModule, bool unused = false) const;
    // 0 when the plug-in is loaded, otherwise the state code (1, 8 or 12).
    int Load();
    bool LoadLibraryWithPath(const Path& folder);
    void UnLoad();
    bool SetLibraryHandle(void* handle);
    bool IsLoaded() const { return mProcessMessage != nullptr; }
    static bool IsDisabled(int state) { return state == 1 || state == 8 || state == 12; }
    bool IsDisabled() const { return IsDisabled(mState); }

    virtual int ProcessMessage(const std::string& message, const JsonValue& request, JsonValue& reply);
    // Key and value texts in turn after the reply, ended by a null key (or a null value).
    int ProcessMessageWithArguments(const std::string& message, JsonValue& reply, const char* key, ...);
    bool CallProcessMessage(const std::string& message, const std::string& data, std::string& reply);

    virtual Path GetCommonLibPath(const char* name);
    static Path GetSDKCommonLibPath(const char* name);
    static Path GetTempLibraryPath();
    static bool RemoveTempLibraryPath(const Path& folder);
    static void SetLibraryPath(const Path& path, bool apply);
    static Path GetLibraryPath();

    Path GetModuleName() const { return mModuleFile.GetRoot(); }
    Path GetLoadableModuleName() const { return mModuleFile; }
    int GetState() const { return mState; }
    const Path& GetCurrentPath() const { return mCurrentPath; }

private:
    std::string mInitializeName;
    std::string mInitializeExName;
    std::string mFinalizeName;
    std::string mProcessMessageName;
    std::string mFreeMessageName;
    std::string mInitData;
    Path mModuleFile;
    Path mCurrentPath;
    void* mHandle = nullptr;
    bool mLoadedBySender = false;
    InitializeFunction mInitialize = nullptr;
    InitializeExFunction mInitializeEx = nullptr;
    FinalizeFunction mFinalize = nullptr;
    ProcessMessageFunction mProcessMessage = nullptr;
    FreeMessageFunction mFreeMessage = nullptr;
    StdMutex mLoadLock;
    int mState = 0;
};

// Sets the configured library path for its lifetime.
class LibraryMessageSender_AutoSetLibraryPath {
public:
    LibraryMessageSender_AutoSetLibraryPath(const char* path, bool apply);
    ~LibraryMessageSender_AutoSetLibraryPath();
};

}  // namespace WEXADesktopSDK
}  // namespace Quorvex
