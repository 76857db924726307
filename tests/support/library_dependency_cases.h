// One table of layouts for every check of the libraries a loaded file brings (the identity
// utility library's and the wrapper plug-in's): files that stand in for libraries, each with the
// dynamic section the system's loader reads (needed libraries, RUNPATH or RPATH) and nothing else,
// laid out below a folder of root's (mode 0755) that only root can change all the way up. Each
// check must give every layout the answer the table gives.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "sandbox.h"
#include "test_files.h"

namespace qvtest {

struct LibraryDependencyCase {
    std::string name;
    std::string library;  // the file the check is asked about (it passes the whole-path rule)
    bool accepted;
    std::string mentioned;  // a refusal names this library or folder
    // When not 0: the check reads the dynamic sections of at most this many files for the layout
    // (each read counts, the same file read twice counts twice): a bound in proportion to the
    // layout's own files, which a graph with cycles must keep to.
    size_t mostObjectsRead = 0;
};

// The bytes of a 64-bit little-endian x86-64 shared object whose dynamic section needs the given
// libraries and names the given RUNPATH and RPATH (null: none); elfClass 1 makes a 32-bit one.
inline std::string SyntheticLibrary(const std::vector<std::string>& needed, const char* runPath,
                                    const char* rPath, unsigned char elfClass = 2) {
    std::string strings(1, '\0');
    auto add = [&](const std::string& text) {
        const uint64_t at = strings.size();
        strings += text;
        strings += '\0';
        return at;
    };
    std::vector<std::pair<int64_t, uint64_t>> entries;
    for (const std::string& name : needed)
        entries.push_back({1, add(name)});  // DT_NEEDED
    if (runPath != nullptr)
        entries.push_back({29, add(runPath)});  // DT_RUNPATH
    if (rPath != nullptr)
        entries.push_back({15, add(rPath)});  // DT_RPATH
    const uint64_t programs = 64;
    const uint64_t dynamic = programs + 2 * 56;
    const uint64_t entryCount = entries.size() + 3;
    const uint64_t stringOffset = dynamic + 16 * entryCount;
    entries.push_back({5, stringOffset});     // DT_STRTAB
    entries.push_back({10, strings.size()});  // DT_STRSZ
    entries.push_back({0, 0});                // DT_NULL
    const uint64_t total = stringOffset + strings.size();
    std::string bytes;
    auto put = [&](uint64_t value, size_t size) {
        for (size_t i = 0; i < size; ++i)
            bytes += static_cast<char>((value >> (8 * i)) & 0xff);
    };
    bytes +=
        "\x7f"
        "ELF";
    bytes += static_cast<char>(elfClass);
    bytes += std::string("\x01\x01", 2);
    bytes += std::string(9, '\0');
    put(3, 2);   // ET_DYN
    put(62, 2);  // EM_X86_64
    put(1, 4);   // EV_CURRENT
    put(0, 8);   // entry
    put(programs, 8);
    put(0, 8);   // section headers
    put(0, 4);   // flags
    put(64, 2);  // header size
    put(56, 2);  // program header size
    put(2, 2);   // program headers
    put(64, 2);  // section header size
    put(0, 2);
    put(0, 2);
    // PT_LOAD of the whole file at address 0, then PT_DYNAMIC, read-only like the segment that
    // holds it, so that the loader maps the file without writing to it (its "--list" does).
    put(1, 4), put(5, 4), put(0, 8), put(0, 8), put(0, 8), put(total, 8), put(total, 8), put(0x1000, 8);
    put(2, 4), put(4, 4), put(dynamic, 8), put(dynamic, 8), put(dynamic, 8), put(16 * entryCount, 8),
        put(16 * entryCount, 8), put(8, 8);
    for (const auto& entry : entries) {
        put(static_cast<uint64_t>(entry.first), 8);
        put(entry.second, 8);
    }
    bytes += strings;
    return bytes;
}

// The sub-folders the loader of this system (glibc 2.36 on x86-64) tries under every RUNPATH or
// RPATH folder on some processor of LoaderMachines(), in its order on each, as "LD_DEBUG=libs"
// shows them: the instruction set levels, then the legacy paths of the platform name ("haswell"
// on Intel processors from Haswell on, else "x86_64") and its capabilities.
inline std::vector<std::string> LoaderSubFolders() {
    return {"glibc-hwcaps/x86-64-v4",
            "glibc-hwcaps/x86-64-v3",
            "glibc-hwcaps/x86-64-v2",
            "tls/haswell/x86_64",
            "tls/haswell",
            "tls/x86_64/x86_64",
            "tls/x86_64",
            "tls",
            "haswell/x86_64",
            "haswell",
            "x86_64/x86_64",
            "x86_64"};
}

// Sub-folders the loader tries only on processors that no loader run here can stand for (Xeon Phi,
// AVX-512 on Intel), or that another version of the C library may try (a level of its own under
// glibc-hwcaps): a check covers them all the same.
inline std::vector<std::string> OtherLoaderSubFolders() {
    return {"xeon_phi",
            "tls/xeon_phi/x86_64",
            "avx512_1",
            "tls/haswell/avx512_1",
            "haswell/avx512_1/x86_64",
            "glibc-hwcaps/x86-64-v5"};
}

// A folder of libraries that the loader takes as the system's, for layouts that need a system
// library of a given shape (one with RUNPATH or RPATH of its own): inside this sandbox only,
// "/etc/ld.so.cache" is replaced by a cache that ldconfig wrote from the system's own list of
// folders and this one, so that the loader, and every check that reads the loader's cache, finds
// these libraries where it finds the system's. Made once for the process (the sandbox ends with
// it, or made again when a fixture removed it); every other entry of the cache is the system's own,
// so nothing else changes. The folder
// (root's, 0755) holds:
//   libqvsysrun.so.1    RUNPATH $ORIGIN/private, needs libqvsyscommon.so.1
//   libqvsysrpath.so.1  RPATH $ORIGIN/private, needs libqvsyscommon.so.1
//   private/libqvsyscommon.so.1  no RUNPATH or RPATH, needs libqvsysneed.so.1 (not in the cache)
//   libqvsysneed.so.1   needs nothing
//   libqvsyschain.so.1  RPATH $ORIGIN/private, needs libqvsysinner.so.1
//   private/libqvsysinner.so.1  no RUNPATH or RPATH, needs libqvsyslate.so.1 (not in the cache)
//   private/libqvsyslate.so.1   no RUNPATH or RPATH, needs libqvsysneed.so.1
//   libqvsyssub.so.1    RUNPATH $ORIGIN/sub, needs libqvsystls.so.1
//   sub/tls/libqvsystls.so.1    no RUNPATH or RPATH, needs libqvsysneed.so.1 (not in the cache)
//   libqvsysdual.so.1   RUNPATH $ORIGIN/dualpriv, needs libqvsysdualneed.so.1
//   dualpriv/libqvsysdualneed.so.1      needs nothing
//   alt/libqvsysdual.so.1       the same file (a hard link), so its $ORIGIN there is alt
//   alt/dualpriv/libqvsysdualneed.so.1  no RUNPATH or RPATH, needs libqvsysneed.so.1
//   libqvsysalt.so.1    RUNPATH $ORIGIN/alt, needs libqvsysdual.so.1
//   libqvsysx.so.1      needs libqvsysy.so.1;  libqvsysy.so.1  needs libqvsysdual.so.1
inline std::string StandInSystemFolder() {
    static std::string made;
    // Made again when a fixture removed what the tests left in "/opt".
    if (!made.empty() && PathExists(made + "/private/libqvsyscommon.so.1"))
        return made;
    if (!InSandbox())
        throw std::logic_error("a stand-in system library outside the sandbox would change the machine");
    const std::string top = MakeTempDir("/opt");
    ::chmod(top.c_str(), 0755);
    const std::string system = top + "/system";
    WriteFile(system + "/libqvsysrun.so.1",
              SyntheticLibrary({"libqvsyscommon.so.1"}, "$ORIGIN/private", nullptr), 0755);
    WriteFile(system + "/libqvsysrpath.so.1",
              SyntheticLibrary({"libqvsyscommon.so.1"}, nullptr, "$ORIGIN/private"), 0755);
    WriteFile(system + "/private/libqvsyscommon.so.1",
              SyntheticLibrary({"libqvsysneed.so.1"}, nullptr, nullptr), 0755);
    WriteFile(system + "/libqvsysneed.so.1", SyntheticLibrary({}, nullptr, nullptr), 0755);
    WriteFile(system + "/libqvsyschain.so.1",
              SyntheticLibrary({"libqvsysinner.so.1"}, nullptr, "$ORIGIN/private"), 0755);
    WriteFile(system + "/private/libqvsysinner.so.1",
              SyntheticLibrary({"libqvsyslate.so.1"}, nullptr, nullptr), 0755);
    WriteFile(system + "/private/libqvsyslate.so.1",
              SyntheticLibrary({"libqvsysneed.so.1"}, nullptr, nullptr), 0755);
    WriteFile(system + "/libqvsyssub.so.1", SyntheticLibrary({"libqvsystls.so.1"}, "$ORIGIN/sub", nullptr),
              0755);
    WriteFile(system + "/sub/tls/libqvsystls.so.1", SyntheticLibrary({"libqvsysneed.so.1"}, nullptr, nullptr),
              0755);
    WriteFile(system + "/libqvsysdual.so.1",
              SyntheticLibrary({"libqvsysdualneed.so.1"}, "$ORIGIN/dualpriv", nullptr), 0755);
    WriteFile(system + "/dualpriv/libqvsysdualneed.so.1", SyntheticLibrary({}, nullptr, nullptr), 0755);
    WriteFile(system + "/alt/dualpriv/libqvsysdualneed.so.1",
              SyntheticLibrary({"libqvsysneed.so.1"}, nullptr, nullptr), 0755);
    ::link((system + "/libqvsysdual.so.1").c_str(), (system + "/alt/libqvsysdual.so.1").c_str());
    WriteFile(system + "/libqvsysalt.so.1", SyntheticLibrary({"libqvsysdual.so.1"}, "$ORIGIN/alt", nullptr),
              0755);
    WriteFile(system + "/libqvsysx.so.1", SyntheticLibrary({"libqvsysy.so.1"}, nullptr, nullptr), 0755);
    WriteFile(system + "/libqvsysy.so.1", SyntheticLibrary({"libqvsysdual.so.1"}, nullptr, nullptr), 0755);
    for (const std::string& path : {system, system + "/private", system + "/sub", system + "/sub/tls",
                                     system + "/dualpriv", system + "/alt", system + "/alt/dualpriv"})
        ::chmod(path.c_str(), 0755);
    WriteFile(top + "/ld.so.conf", "include /etc/ld.so.conf\n" + system + "\n", 0644);
    // ldconfig keeps notes of the files it read beside the cache it writes by default: those stay
    // inside the sandbox too.
    CoverFolder("/var/cache/ldconfig", {});
    ChildOptions options;
    options.argv = {"/sbin/ldconfig", "-X", "-C", top + "/ld.so.cache", "-f", top + "/ld.so.conf"};
    options.timeout = std::chrono::seconds(120);
    const ChildResult result = RunChild(options);
    if (!result.exited || result.exitCode != 0)
        throw std::runtime_error("ldconfig could not write the stand-in cache: " + result.err);
    OverlayFile("/etc/ld.so.cache", ReadFile(top + "/ld.so.cache"));
    made = system;
    return made;
}

inline std::vector<LibraryDependencyCase> LayOutLibraryDependencyCases(const std::string& base) {
    constexpr uid_t kOther = 4321;
    auto folder = [&](const std::string& name, mode_t mode) {
        const std::string path = base + "/" + name;
        ::mkdir(path.c_str(), 0700);
        ::chmod(path.c_str(), mode);
        return path;
    };
    auto library = [&](const std::string& path, const std::string& bytes, uid_t owner = 0) {
        WriteFile(path, bytes, 0755);
        ::chown(path.c_str(), owner, owner);
        ::chmod(path.c_str(), 0755);
        return path;
    };
    const std::string plain = SyntheticLibrary({}, nullptr, nullptr);
    // Makes each folder of the relative path sub below top (0755, root's) and answers the last.
    auto makeFolders = [](const std::string& top, const std::string& sub) {
        std::string path = top;
        for (size_t start = 0; start <= sub.size();) {
            const size_t slash = std::min(sub.find('/', start), sub.size());
            path += "/" + sub.substr(start, slash - start);
            ::mkdir(path.c_str(), 0755);
            start = slash + 1;
        }
        return path;
    };
    std::vector<LibraryDependencyCase> cases;
    auto add = [&](const std::string& name, const std::string& path, bool accepted,
                   const std::string& mentioned = "", size_t mostObjectsRead = 0) {
        cases.push_back(LibraryDependencyCase{name, path, accepted, mentioned, mostObjectsRead});
    };

    // Its own library beside it, through $ORIGIN.
    std::string f = folder("beside", 0755);
    library(f + "/libdep.so", plain);
    add("its own library beside it",
        library(f + "/mod.so", SyntheticLibrary({"libdep.so"}, "$ORIGIN", nullptr)), true);
    // Another user's library beside it.
    f = folder("theirs", 0755);
    library(f + "/libdep.so", plain, kOther);
    add("another user's library beside it",
        library(f + "/mod.so", SyntheticLibrary({"libdep.so"}, "${ORIGIN}", nullptr)), false,
        f + "/libdep.so");
    // A library no folder holds: the system's.
    f = folder("system", 0755);
    add("a library found in none of its folders",
        library(f + "/mod.so", SyntheticLibrary({"libc.so.6"}, "$ORIGIN", nullptr)), true);
    // A missing folder in a folder only root may add to; one in a sticky folder anyone may add to.
    f = folder("closed", 0755);
    add("a missing folder in a folder only root may add to",
        library(f + "/mod.so", SyntheticLibrary({"libdep.so"}, "$ORIGIN/lib", nullptr)), true);
    f = folder("sticky", 01777);
    add("a missing folder in a sticky folder",
        library(f + "/mod.so", SyntheticLibrary({"libdep.so"}, "$ORIGIN/lib", nullptr)), false, f + "/lib");
    add("its own sticky folder, searched",
        library(f + "/own.so", SyntheticLibrary({"libdep.so"}, "$ORIGIN", nullptr)), false, f);
    // A group-writable folder searched, though the library in it is root's.
    f = folder("gw", 0755);
    folder("gw/lib", 0775);
    library(f + "/lib/libdep.so", plain);
    add("a group-writable folder searched",
        library(f + "/mod.so", SyntheticLibrary({"libdep.so"}, "$ORIGIN/lib", nullptr)), false, f + "/lib");
    // Folders that depend on the working folder or the machine.
    f = folder("odd", 0755);
    add("a relative folder", library(f + "/relative.so", SyntheticLibrary({"libdep.so"}, "lib", nullptr)),
        false);
    add("an empty folder", library(f + "/empty.so", SyntheticLibrary({"libdep.so"}, "/usr/lib::", nullptr)),
        false);
    add("a folder named by $LIB",
        library(f + "/lib.so", SyntheticLibrary({"libdep.so"}, "/usr/$LIB", nullptr)), false);
    add("a library named by a relative path",
        library(f + "/slash.so", SyntheticLibrary({"sub/libdep.so"}, nullptr, nullptr)), false);
    // A library named by an absolute path is checked where it lies.
    f = folder("absolute", 0755);
    library(f + "/libz.so", plain, kOther);
    add("a library named by a path to another user's file",
        library(f + "/mod.so", SyntheticLibrary({f + "/libz.so"}, nullptr, nullptr)), false, f + "/libz.so");
    // RPATH is searched for the libraries of the libraries too; RUNPATH is not.
    f = folder("rpath", 0755);
    folder("rpath/a", 0755);
    library(f + "/a/libx.so", SyntheticLibrary({"liby.so"}, nullptr, nullptr));
    library(f + "/a/liby.so", plain, kOther);
    add("RPATH, searched again for a library's own library",
        library(f + "/mod.so", SyntheticLibrary({"libx.so"}, nullptr, "$ORIGIN/a")), false, f + "/a/liby.so");
    add("RUNPATH, not searched for a library's own library",
        library(f + "/run.so", SyntheticLibrary({"libx.so"}, "$ORIGIN/a", nullptr)), true);
    // The loader passes over a file of another kind and takes the next folder's.
    f = folder("kinds", 0755);
    folder("kinds/first", 0755);
    folder("kinds/second", 0755);
    library(f + "/first/libdep.so", SyntheticLibrary({}, nullptr, nullptr, 1));
    library(f + "/second/libdep.so", plain, kOther);
    add("a 32-bit library passed over for another user's",
        library(f + "/mod.so", SyntheticLibrary({"libdep.so"}, "$ORIGIN/first:$ORIGIN/second", nullptr)),
        false, f + "/second/libdep.so");
    // The loader tries sub-folders of every RUNPATH or RPATH folder before the folder itself: each
    // counts as a folder searched. A planted library in one that another user owns, or that others
    // may write, would be taken before root's own beside the module.
    int layout = 0;
    for (const std::string& sub : LoaderSubFolders()) {
        for (const bool theirs : {true, false}) {
            f = folder("sub" + std::to_string(layout++), 0755);
            const std::string path = makeFolders(f, sub);
            if (theirs)
                ::chown(path.c_str(), kOther, kOther);
            else
                ::chmod(path.c_str(), 0777);
            library(path + "/libdep.so", plain, kOther);
            library(f + "/libdep.so", plain);
            add("a library planted in the sub-folder " + sub +
                    (theirs ? " of another user" : " others may write"),
                library(f + "/mod.so", SyntheticLibrary({"libdep.so"}, "$ORIGIN", nullptr)), false, path);
        }
    }
    // Root's own library in a sub-folder of root's counts like one in the folder.
    f = folder("subroot", 0755);
    folder("subroot/glibc-hwcaps", 0755);
    folder("subroot/glibc-hwcaps/x86-64-v2", 0755);
    library(f + "/glibc-hwcaps/x86-64-v2/libdep.so",
            SyntheticLibrary({"libother.so"}, "$ORIGIN/lib", nullptr));
    add("root's library in a sub-folder of root's",
        library(f + "/mod.so", SyntheticLibrary({"libdep.so"}, "$ORIGIN", nullptr)), true);
    // A library found in a sub-folder brings its own libraries from its own folder ($ORIGIN is the
    // sub-folder): another user's there is refused.
    f = folder("suborigin", 0755);
    folder("suborigin/tls", 0755);
    folder("suborigin/tls/lib", 0755);
    library(f + "/tls/libdep.so", SyntheticLibrary({"libz.so"}, "$ORIGIN/lib", nullptr));
    library(f + "/tls/lib/libz.so", plain, kOther);
    add("another user's library beside a library found in a sub-folder",
        library(f + "/mod.so", SyntheticLibrary({"libdep.so"}, "$ORIGIN", nullptr)), false,
        f + "/tls/lib/libz.so");
    // One file under two names (a hard link of root's in a sub-folder): its own libraries are
    // searched from the folder of the name the loader takes, so both names count, though the file
    // is the same.
    f = folder("hardlink", 0755);
    folder("hardlink/lib", 0755);
    folder("hardlink/tls", 0755);
    folder("hardlink/tls/lib", 0755);
    library(f + "/libdep.so", SyntheticLibrary({"libz.so"}, "$ORIGIN/lib", nullptr));
    ::link((f + "/libdep.so").c_str(), (f + "/tls/libdep.so").c_str());
    library(f + "/lib/libz.so", plain);
    library(f + "/tls/lib/libz.so", plain, kOther);
    add("one library under two names, another user's library beside the name in a sub-folder",
        library(f + "/mod.so", SyntheticLibrary({"libdep.so"}, "$ORIGIN", nullptr)), false,
        f + "/tls/lib/libz.so");
    // A copy in a sub-folder does not end the search: on a processor whose loader does not try that
    // sub-folder (x86-64-v4 without AVX-512; tls/x86_64/x86_64 on an Intel processor, whose
    // platform is "haswell") the loader goes on to the next folder and takes what it finds there.
    for (const std::string& sub : {std::string("glibc-hwcaps/x86-64-v4"), std::string("tls/x86_64/x86_64")}) {
        for (const bool rpath : {false, true}) {
            f = folder("only" + std::to_string(layout++), 0755);
            ::mkdir((f + "/a").c_str(), 0755);
            const std::string path = makeFolders(f + "/a", sub);
            library(path + "/libdep.so", plain);
            folder(f.substr(base.size() + 1) + "/b", 0755);
            library(f + "/b/libdep.so", plain, kOther);
            ::chmod((f + "/b/libdep.so").c_str(), 0666);
            const char* folders = "$ORIGIN/a:$ORIGIN/b";
            add("root's only copy in the sub-folder " + sub + " of the first " +
                    (rpath ? "RPATH" : "RUNPATH") + " folder, another user's in the next",
                library(f + "/mod.so", SyntheticLibrary({"libdep.so"}, rpath ? nullptr : folders,
                                                        rpath ? folders : nullptr)),
                false, f + "/b/libdep.so");
        }
    }
    // The same with root's plain copy in the next folder: every copy the loader may take is root's.
    f = folder("nextroot", 0755);
    folder("nextroot/a", 0755);
    folder("nextroot/a/glibc-hwcaps", 0755);
    folder("nextroot/a/glibc-hwcaps/x86-64-v4", 0755);
    folder("nextroot/b", 0755);
    library(f + "/a/glibc-hwcaps/x86-64-v4/libdep.so", plain);
    library(f + "/b/libdep.so", plain);
    add("root's copy in a sub-folder of the first folder, root's in the next",
        library(f + "/mod.so", SyntheticLibrary({"libdep.so"}, "$ORIGIN/a:$ORIGIN/b", nullptr)), true);
    // Another user's copy in a sub-folder of root's in the first folder counts, though root's plain
    // copy in the next folder ends the search.
    f = folder("earlier", 0755);
    folder("earlier/a", 0755);
    folder("earlier/a/tls", 0755);
    folder("earlier/b", 0755);
    library(f + "/a/tls/libdep.so", plain, kOther);
    library(f + "/b/libdep.so", plain);
    add("another user's copy in a sub-folder of the first folder, root's in the next",
        library(f + "/mod.so", SyntheticLibrary({"libdep.so"}, "$ORIGIN/a:$ORIGIN/b", nullptr)), false,
        f + "/a/tls/libdep.so");
    // The sub-folders of an Intel processor, world-writable and another user's, in the module's
    // folder (the folders above it root's).
    for (const std::string& sub :
         {std::string("haswell"), std::string("tls/haswell"), std::string("haswell/x86_64")}) {
        f = folder("intel" + std::to_string(layout++), 0755);
        const std::string path = makeFolders(f, sub);
        ::chown(path.c_str(), kOther, kOther);
        ::chmod(path.c_str(), 0777);
        library(path + "/libdep.so", plain, kOther);
        library(f + "/libdep.so", plain);
        add("another user's world-writable sub-folder " + sub + " in the module's folder",
            library(f + "/mod.so", SyntheticLibrary({"libdep.so"}, "$ORIGIN", nullptr)), false, path);
    }
    // Files of root's named like sub-folders: the loader passes over a path that runs into a file.
    for (const std::string& name : {std::string("tls"), std::string("x86_64"), std::string("haswell"),
                                    std::string("glibc-hwcaps"), std::string("tls/x86_64")}) {
        f = folder("named" + std::to_string(layout++), 0755);
        if (name == "tls/x86_64")
            folder(f.substr(base.size() + 1) + "/tls", 0755);
        WriteFile(f + "/" + name, "not a folder", 0644);
        library(f + "/libdep.so", plain);
        add("a file of root's named " + name + " in the module's folder",
            library(f + "/mod.so", SyntheticLibrary({"libdep.so"}, "$ORIGIN", nullptr)), true);
    }
    // Links of root's where the loader looks for sub-folders: followed as the loader follows them.
    f = folder("sublinks", 0755);
    library(f + "/libdep.so", plain);
    WriteFile(f + "/file", "not a folder", 0644);
    ::symlink(".", (f + "/tls").c_str());
    ::symlink("missing", (f + "/haswell").c_str());
    ::symlink("file", (f + "/x86_64").c_str());
    add("links of root's for sub-folders: to its own folder, to nothing, to a file",
        library(f + "/mod.so", SyntheticLibrary({"libdep.so"}, "$ORIGIN", nullptr)), true);
    f = folder("sublinktheirs", 0755);
    folder("sublinktheirs/shared", 0755);
    library(f + "/shared/libdep.so", plain, kOther);
    library(f + "/libdep.so", plain);
    ::symlink("shared", (f + "/tls").c_str());
    add("a link of root's for a sub-folder, to a folder that holds another user's library",
        library(f + "/mod.so", SyntheticLibrary({"libdep.so"}, "$ORIGIN", nullptr)), false,
        f + "/tls/libdep.so");
    // A file that is no library brings nothing (the loader refuses it itself).
    f = folder("text", 0755);
    add("a file that is no library", library(f + "/mod.so", "just text"), true);
    // Libraries that need each other, as a vendor installs them: the module and both libraries in
    // one "lib" folder, each with the same install RUNPATH or RPATH. The loader names a library
    // found through "$ORIGIN/../lib" by that path, so the text of each $ORIGIN grows at every
    // level of the cycle while the folder stays the same; under RPATH each level inherits the
    // folders of the one before. The check reads each file a bounded number of times.
    for (const char* folders : {"$ORIGIN/../lib", "$ORIGIN"}) {
        for (const bool rpath : {false, true}) {
            if (!rpath && std::strcmp(folders, "$ORIGIN") == 0)
                continue;
            f = folder("cycle" + std::to_string(layout++), 0755);
            const std::string lib = makeFolders(f, "lib");
            const char* runPath = rpath ? nullptr : folders;
            const char* rPath = rpath ? folders : nullptr;
            library(lib + "/libA.so.1", SyntheticLibrary({"libB.so.1"}, runPath, rPath));
            library(lib + "/libB.so.1", SyntheticLibrary({"libA.so.1"}, runPath, rPath));
            add(std::string("two libraries that need each other, each with ") +
                    (rpath ? "RPATH " : "RUNPATH ") + folders,
                library(lib + "/mod.so", SyntheticLibrary({"libA.so.1"}, runPath, rPath)), true, "", 6);
        }
    }
    f = folder("selfneed", 0755);
    const std::string selfLib = makeFolders(f, "lib");
    library(selfLib + "/libA.so.1", SyntheticLibrary({"libA.so.1"}, nullptr, "$ORIGIN/../lib"));
    add("a library that needs its own name, with RPATH $ORIGIN/../lib",
        library(selfLib + "/mod.so", SyntheticLibrary({"libA.so.1"}, nullptr, "$ORIGIN/../lib")), true, "",
        4);
    // A system library has no RUNPATH of its own: the loader looks its needs up in the RPATH
    // folders of the module that led to it first, and takes another user's copy planted there. The
    // C++ runtime (libstdc++.so.6, which needs libgcc_s.so.1) is on every machine these tests run
    // on. Under RUNPATH the loader does not pass the module's folders on, and takes the system's.
    for (const bool rpath : {true, false}) {
        f = folder(rpath ? "sysrpath" : "sysrunpath", 0755);
        library(f + "/libgcc_s.so.1", plain, kOther);
        ::chmod((f + "/libgcc_s.so.1").c_str(), 0666);
        add(std::string("another user's copy of a system library's need beside a module with ") +
                (rpath ? "RPATH" : "RUNPATH"),
            library(f + "/mod.so", SyntheticLibrary({"libstdc++.so.6"}, rpath ? nullptr : "$ORIGIN",
                                                    rpath ? "$ORIGIN" : nullptr)),
            !rpath, rpath ? f + "/libgcc_s.so.1" : "");
    }
    // Bundles that need system libraries, each library in a folder of its own with RPATH: the
    // loader maps every file once, whatever chain of RPATH folders reached it, so the system's
    // libraries (the C library and the loader itself) count once, however many chains lead to them.
    // Components, each in its own folder with RPATH $ORIGIN:$ORIGIN/../common, the module naming
    // their folders; each component needs the common library and the C library.
    for (const int components : {6, 14}) {
        f = folder("components" + std::to_string(components), 0755);
        const std::string common = makeFolders(f, "common");
        library(common + "/libcommon.so.1", SyntheticLibrary({"libc.so.6"}, nullptr, "$ORIGIN"));
        std::vector<std::string> needs;
        std::string folders;
        for (int c = 0; c < components; ++c) {
            const std::string name = "c" + std::to_string(c);
            const std::string own = makeFolders(f, name);
            needs.push_back("libcomponent" + std::to_string(c) + ".so.1");
            library(own + "/" + needs.back(),
                    SyntheticLibrary({"libcommon.so.1", "libc.so.6"}, nullptr, "$ORIGIN:$ORIGIN/../common"));
            folders += "$ORIGIN/" + name + ":";
        }
        folders += "$ORIGIN/common";
        needs.push_back("libc.so.6");
        add(std::to_string(components) +
                " components each in its own folder with RPATH $ORIGIN:$ORIGIN/../common, each needing "
                "a common library and the C library",
            library(f + "/mod.so", SyntheticLibrary(needs, nullptr, folders.c_str())), true, "",
            static_cast<size_t>(components) + 6);
    }
    // A ladder of 8 levels of 2 libraries, each in its own folder with RPATH $ORIGIN, each needing
    // both libraries of the next level and the C library: 2^8 chains of RPATH folders reach the
    // last level.
    {
        f = folder("ladder", 0755);
        constexpr int kLevels = 8;
        std::string folders;
        for (int level = 0; level < kLevels; ++level) {
            for (const char* side : {"x", "y"}) {
                const std::string name = "l" + std::to_string(level) + side;
                const std::string own = makeFolders(f, name);
                std::vector<std::string> needs;
                if (level + 1 < kLevels)
                    needs = {"liblad" + std::to_string(level + 1) + "x.so.1",
                             "liblad" + std::to_string(level + 1) + "y.so.1"};
                needs.push_back("libc.so.6");
                library(own + "/liblad" + std::to_string(level) + side + ".so.1",
                        SyntheticLibrary(needs, nullptr, "$ORIGIN"));
                folders += (folders.empty() ? "$ORIGIN/" : ":$ORIGIN/") + name;
            }
        }
        add("16 libraries in 8 levels of 2, each in its own folder with RPATH $ORIGIN, needing both of "
            "the next level and the C library",
            library(f + "/mod.so", SyntheticLibrary({"liblad0x.so.1", "liblad0y.so.1", "libc.so.6"}, nullptr,
                                                    folders.c_str())),
            true, "", 16 + 5);
    }
    // 14 libraries, each in its own folder with RPATH naming its own and those of every later one,
    // each needing every later one and the C library: thousands of chains of RPATH folders, 14
    // files and 14 folders.
    {
        f = folder("lattice", 0755);
        constexpr int kLibraries = 14;
        for (int i = 0; i < kLibraries; ++i) {
            const std::string own = makeFolders(f, "d" + std::to_string(i));
            std::vector<std::string> needs;
            std::string folders = "$ORIGIN";
            for (int j = i + 1; j < kLibraries; ++j) {
                needs.push_back("liblat" + std::to_string(j) + ".so.1");
                folders += ":$ORIGIN/../d" + std::to_string(j);
            }
            needs.push_back("libc.so.6");
            library(own + "/liblat" + std::to_string(i) + ".so.1",
                    SyntheticLibrary(needs, nullptr, folders.c_str()));
        }
        add("14 libraries each in its own folder with RPATH naming the folders of every later one, each "
            "needing every later one and the C library",
            library(f + "/mod.so", SyntheticLibrary({"liblat0.so.1"}, nullptr, "$ORIGIN/d0")), true);
    }
    // 200 components, each in its own folder with RPATH $ORIGIN, all needing one library of their
    // own folder and the C library.
    {
        f = folder("fanin", 0755);
        constexpr int kComponents = 200;
        const std::string hub = makeFolders(f, "hub");
        library(hub + "/libhub.so.1", SyntheticLibrary({"libc.so.6"}, nullptr, "$ORIGIN"));
        std::vector<std::string> needs;
        std::string folders;
        for (int c = 0; c < kComponents; ++c) {
            const std::string name = "c" + std::to_string(c);
            const std::string own = makeFolders(f, name);
            needs.push_back("libfan" + std::to_string(c) + ".so.1");
            library(own + "/" + needs.back(),
                    SyntheticLibrary({"libhub.so.1", "libc.so.6"}, nullptr, "$ORIGIN"));
            folders += "$ORIGIN/" + name + ":";
        }
        folders += "$ORIGIN/hub";
        add("200 components each in its own folder with RPATH $ORIGIN, all needing one library and the "
            "C library",
            library(f + "/mod.so", SyntheticLibrary(needs, nullptr, folders.c_str())), true, "",
            kComponents + 6);
    }
    // A system library's own RUNPATH (or RPATH) gives the loader a library of the system's that
    // has neither: the loader looks the needs of that library up in the RPATH folders of the
    // module that led to it first, and takes another user's copy planted there. Under RUNPATH the
    // module passes no folders on.
    StandInSystemFolder();
    for (const char* standIn : {"libqvsysrun.so.1", "libqvsysrpath.so.1"}) {
        for (const bool rpath : {true, false}) {
            for (const bool theirs : {true, false}) {
                f = folder("standin" + std::to_string(layout++), 0755);
                library(f + "/libqvsysneed.so.1", plain, theirs ? kOther : 0);
                const bool safe = !rpath || !theirs;
                add(std::string(theirs ? "another user's" : "root's") +
                        " copy of the need of a library that " + "a system library's own " +
                        (std::strcmp(standIn, "libqvsysrun.so.1") == 0 ? "RUNPATH" : "RPATH") +
                        " gives, beside a module with " + (rpath ? "RPATH" : "RUNPATH"),
                    library(f + "/mod.so", SyntheticLibrary({standIn}, rpath ? nullptr : "$ORIGIN",
                                                            rpath ? "$ORIGIN" : nullptr)),
                    safe, safe ? "" : f + "/libqvsysneed.so.1");
            }
        }
    }
    // A system library's RPATH is searched for the needs of every library it brings that has no
    // RUNPATH, down the chain, before the module's: a library of the system's found only there
    // (none in the loader's cache) is mapped, and its own needs are looked up in the module's
    // RPATH folders next.
    for (const bool theirs : {true, false}) {
        f = folder("standin" + std::to_string(layout++), 0755);
        library(f + "/libqvsysneed.so.1", plain, theirs ? kOther : 0);
        add(std::string(theirs ? "another user's" : "root's") +
                " copy of the need of a library that a system library's RPATH gives to the library it "
                "brings, beside a module with RPATH",
            library(f + "/mod.so", SyntheticLibrary({"libqvsyschain.so.1"}, nullptr, "$ORIGIN")), !theirs,
            theirs ? f + "/libqvsysneed.so.1" : "");
    }
    // The loader tries the same sub-folders under a system library's own RUNPATH as under any
    // other: a library of the system's found only in one of them brings what it needs from the
    // module's RPATH folders.
    for (const bool theirs : {true, false}) {
        f = folder("standin" + std::to_string(layout++), 0755);
        library(f + "/libqvsysneed.so.1", plain, theirs ? kOther : 0);
        add(std::string(theirs ? "another user's" : "root's") +
                " copy of the need of a library in the sub-folder tls of a system library's RUNPATH "
                "folder, beside a module with RPATH",
            library(f + "/mod.so", SyntheticLibrary({"libqvsyssub.so.1"}, nullptr, "$ORIGIN")), !theirs,
            theirs ? f + "/libqvsysneed.so.1" : "");
    }
    // One file of the system's under two folders, with RUNPATH $ORIGIN/dualpriv: the loader maps it
    // once, and takes its $ORIGIN from the name it reached first (here the one in alt, which the
    // loader reaches a level before the other), whatever name a check reaches first.
    for (const bool theirs : {true, false}) {
        f = folder("standin" + std::to_string(layout++), 0755);
        library(f + "/libqvsysneed.so.1", plain, theirs ? kOther : 0);
        add(std::string(theirs ? "another user's" : "root's") +
                " copy of the need of a library beside one of two names of a system library with RUNPATH "
                "$ORIGIN, beside a module with RPATH",
            library(f + "/mod.so", SyntheticLibrary({"libqvsysx.so.1", "libqvsysalt.so.1"}, nullptr, "$ORIGIN")),
            !theirs, theirs ? f + "/libqvsysneed.so.1" : "");
    }
    // Far more folders under glibc-hwcaps than any processor's levels, all root's: the loader tries
    // only the levels it knows.
    f = folder("manylevels", 0755);
    for (int level = 0; level < 600; ++level)
        makeFolders(f, "glibc-hwcaps/level" + std::to_string(level));
    library(f + "/libdep.so", plain);
    add("600 folders of root's in glibc-hwcaps",
        library(f + "/mod.so", SyntheticLibrary({"libdep.so"}, "$ORIGIN", nullptr)), true);
    return cases;
}

// A working folder below base (root's, 0755) that holds a library under each relative name the
// layouts use, so that a loader run there shows what such a name would take.
inline std::string LoaderWorkingFolder(const std::string& base) {
    const std::string work = base + "/work";
    for (const char* name : {"libdep.so", "lib/libdep.so", "sub/libdep.so"})
        WriteFile(work + "/" + name, SyntheticLibrary({}, nullptr, nullptr), 0755);
    return work;
}

}  // namespace qvtest
