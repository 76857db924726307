// A file-system path value (one 8-bit text, "/" the only separator) with its text operations, the
// file operations built on it and the process-wide file mode applied to what they create.
#pragma once

#include <string>
#include <vector>

class Path {
public:
    // Kinds of special folder: 0, 1 the user's home; 2, 9 "/opt"; 3, 6 the running program file;
    // 4, 5 the file of the module holding this library's code; 7, 8 the running program's folder.
    typedef int SpecialFolderPath;
    // Which time stamp: 0 and 2 modification, 1 access (native forms: 0 status change, 1 access,
    // 2 modification).
    typedef int FileTimeType;

    Path() = default;
    Path(const std::string& text) : mPath(text) {}
    Path(const char* text) : mPath(text ? text : "") {}
    Path(const std::wstring& text);
    Path(const wchar_t* text);
    Path(const Path& other) = default;
    Path& operator=(const Path& other) = default;
    ~Path() = default;

    // UTF-8 to wide text; the empty text when the conversion fails.
    operator std::wstring() const;

    const std::string& str() const { return mPath; }
    const char* c_str() const { return mPath.c_str(); }
    bool empty() const { return mPath.empty(); }

    // ---- Text operations ----
    Path FileName() const;
    Path FileNameWithoutExt() const;
    Path Parent() const;
    Path Append(const Path& other) const;
    Path GetRoot() const;
    Path RemoveRoot() const;
    Path GetExtension() const;
    Path RenameExtension(const char* ext) const;
    int CompareExtension(const char* ext) const;
    bool IsRelativePath() const;
    Path UNCToDriveLetter() const;

    // ---- Full paths and comparison (case-insensitive, on full canonical texts) ----
    Path Canonicalize() const;
    Path MakeFullPath() const;
    Path GetRelativePath(const Path& base) const;
    int Compare(const Path& other) const;
    bool IsPreFixOf(const Path& other) const;

    // ---- Entries on disk ----
    bool Exists() const;
    bool IsDir() const;
    bool IsDirSymLink() const;

    // ---- Folders and locations ----
    static Path CurrentDir();
    static bool SetCurrentDir(const Path& path);
    static Path GetTempPath();
    static Path GetSpecialFolderPath(SpecialFolderPath kind, bool create);
    static Path GetModuleFilePath(void* address, bool unused = false);

    // ---- Process-wide file mode ----
    static unsigned long SetGlobalFileAttribute(unsigned long mode);
    static unsigned long GetGlobalFileAttribute();
    bool ApplyGlobalFileAttribute() const;
    unsigned long GetFileAttributes(unsigned long unused = 0) const;
    bool SetFileAttributes(unsigned long mode, unsigned long unused = 0) const;

    // ---- Folders, links and deletion ----
    bool CreateDir() const;
    bool DeleteFile() const;
    bool DeleteDirectory() const;
    bool DeleteDirSymlink() const;
    bool DeleteDirectoryRecursive() const;
    int Delete(bool recursive, const char* include = nullptr, const char* exclude = nullptr) const;
    static bool CreateDirSymlink(const Path& target, const Path& link);
    bool CreateShortCut(const Path& destination, const char* unused1 = nullptr, const char* unused2 = nullptr,
                        int unused3 = 0, const char* unused4 = nullptr, const char* unused5 = nullptr,
                        int unused6 = 0) const;

    // ---- Moving and copying ----
    bool Move(const Path& destination, bool overwrite) const;
    bool Copy(const Path& destination, bool into) const;
    bool CopyFile(const Path& destination) const;
    bool CopyFile(const Path& destination, const char* suffix) const;

    // ---- Names and tests ----
    Path GetTempFile(const char* name, const char* ext, unsigned long* counter = nullptr) const;
    bool IsWritable() const;
    long long GetSize() const;

    // ---- Whole files ----
    bool WriteFile(const void* data, long long length, long long offset = 0, const char* suffix = nullptr,
                   void** handle = nullptr) const;
    std::vector<char> ReadFile(long long offset = 0, long long length = -1, void** handle = nullptr) const;
    std::string ReadFileAsString(long long maximumLength = -1) const;

    // ---- Open file handles (C streams passed as void*) ----
    void* OpenFile(const char* mode = nullptr) const;
    static bool CloseFile(void* handle);
    static long long ReadFile(void* handle, void* buffer, long long length);
    static long long WriteFile(void* handle, const void* data, long long length);
    static bool FlushFile(void* handle);
    static long long SetFilePos(void* handle, long long offset, int origin);
    static long long GetFilePos(void* handle);

    // ---- Version of a program or library file ----
    unsigned long long GetVersion() const;

    // ---- Time stamps and extended attributes ----
    bool GetFileTime(unsigned long long* modification, unsigned long long* access,
                     unsigned long long* creation) const;
    unsigned long long GetFileTime(FileTimeType type) const;
    bool SetFileTimes(unsigned long long modification, unsigned long long access,
                      unsigned long long creation) const;
    bool SetFileTime(unsigned long long value, FileTimeType type) const;
    bool GetFileTimeNative(unsigned long long* statusChange, unsigned long long* access,
                           unsigned long long* modification) const;
    unsigned long long GetFileTimeNative(FileTimeType type) const;
    std::string GetExtendedAttribute(const char* name, void* buffer, unsigned long* size) const;
    int SetExtendedAttribute(const std::string& name, const void* data, unsigned long size) const;

private:
    std::string mPath;
};

bool operator==(const Path& a, const Path& b);
bool operator!=(const Path& a, const Path& b);
