// Loads one shared library at run time and looks its C functions up by name, caching what it
// finds. The identity wrapper drives the identity SDK through it without linking the SDK.
#pragma once

#include <map>
#include <mutex>
#include <string>

#include "Path.h"

namespace Quorvex {
namespace WEXADesktopSDK {

class LibraryCFunctionCaller {
public:
    explicit LibraryCFunctionCaller(const char* path);
    ~LibraryCFunctionCaller();

    LibraryCFunctionCaller(const LibraryCFunctionCaller&) = delete;
    LibraryCFunctionCaller& operator=(const LibraryCFunctionCaller&) = delete;

    // Loads the library at the path (a relative path counts from the plug-in's own folder).
    // 0 when it is loaded or when the path is the one already set (also after a failed load, which
    // is therefore not retried before CleanUp); 1 when no library could be had.
    int SetLibraryPath(const char* path);
    // Adopts a handle loaded elsewhere; it is never closed here.
    int SetLibraryPathEx(void* handle);
    // The function's address, or null.
    void* GetFunction(const char* name);
    // Unloads an owned library and forgets the path and every cached function.
    void CleanUp();
    // Forgets the handle, the path and every cached function without unloading the library.
    void Abandon();

    bool HasHandle() const;
    Path GetLibraryPath() const;

private:
    void CleanUpLocked();
    void ForgetPath();

    // Every member is guarded: requests on several host threads look functions up while another
    // may load. Recursive, because a log line may reach the host, which may send a message.
    mutable std::recursive_mutex mLock;
    Path mPath;
    void* mHandle = nullptr;
    bool mHandleNotOwned = false;
    std::map<std::string, void*> mSymbols;
};

}  // namespace WEXADesktopSDK
}  // namespace Quorvex
