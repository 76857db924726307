// The whole-path rule for library files, checked and loaded in this process (inside the sandbox):
// links are followed by the check itself, the real path is what gets loaded, and the effective
// user counts like root.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <link.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "LibraryDynamicNames.h"
#include "TrustedLibrary.h"
#include "library_dependency_cases.h"
#include "loader_search.h"
#include "sanitizer_scale.h"
#include "test_files.h"
#include "trust_path_cases.h"

using Quorvex::WEXADesktopSDK::CheckLibraryDependencies;
using Quorvex::WEXADesktopSDK::CheckTrustedLibrary;
using Quorvex::WEXADesktopSDK::LibraryCheckCounts;
using Quorvex::WEXADesktopSDK::LoadTrustedLibrary;
using Quorvex::WEXADesktopSDK::TrustedLibraryFile;

namespace {

// A root-owned folder in the sandbox's /tmp holding a copy of a loadable library as lib.so.
struct Tree {
    Tree() : dir(qvtest::MakeTempDir("/tmp")), lib(dir + "/lib.so") {
        ::chmod(dir.c_str(), 0755);
        qvtest::CopyFile(QV_STANDIN_PLUGIN, lib);
        ::chmod(lib.c_str(), 0755);
    }
    std::string dir;
    std::string lib;
};

}  // namespace

TEST(TrustedLibrary, CheckFollowsThePathAsTheLoaderWould) {
    const struct {
        const char* name;
        std::function<std::string(const Tree&)> arrange;  // the path to check
        const char* realName;                             // null: refused
        const char* reason;
    } cases[] = {
        {"the file itself", [](const Tree& t) { return t.lib; }, "lib.so", nullptr},
        {"dots and doubled slashes",
         [](const Tree& t) {
             ::mkdir((t.dir + "/sub").c_str(), 0755);
             return t.dir + "/./sub/..//lib.so";
         },
         "lib.so", nullptr},
        {"a relative link with .. in a subfolder",
         [](const Tree& t) {
             ::mkdir((t.dir + "/sub").c_str(), 0755);
             ::symlink("../lib.so", (t.dir + "/sub/link.so").c_str());
             return t.dir + "/sub/link.so";
         },
         "lib.so", nullptr},
        {"a link to a folder, then the file",
         [](const Tree& t) {
             ::symlink(t.dir.c_str(), (t.dir + "/again").c_str());
             return t.dir + "/again/again/lib.so";
         },
         "lib.so", nullptr},
        {"a relative path", [](const Tree&) { return std::string("lib.so"); }, nullptr,
         "has no absolute path"},
        {"a missing file", [](const Tree& t) { return t.dir + "/none.so"; }, nullptr, "cannot be checked"},
        {"a folder", [](const Tree& t) { return t.dir; }, nullptr, "is not a regular file"},
        {"a file used as a folder", [](const Tree& t) { return t.lib + "/x.so"; }, nullptr,
         "is not a folder"},
        {"a FIFO (never opened, so never waited on)",
         [](const Tree& t) {
             ::mkfifo((t.dir + "/fifo.so").c_str(), 0644);
             return t.dir + "/fifo.so";
         },
         nullptr, "is not a regular file"},
        {"links in a circle",
         [](const Tree& t) {
             ::symlink("b.so", (t.dir + "/a.so").c_str());
             ::symlink("a.so", (t.dir + "/b.so").c_str());
             return t.dir + "/a.so";
         },
         nullptr, "too many links"},
        {"a file others can write",
         [](const Tree& t) {
             ::chmod(t.lib.c_str(), 0757);
             return t.lib;
         },
         nullptr, "is writable by group or others"},
        {"a file of another user",
         [](const Tree& t) {
             EXPECT_EQ(::chown(t.lib.c_str(), 4321, 4321), 0);
             return t.lib;
         },
         nullptr, "is owned by another user (4321)"},
        {"a link whose target's folder others can write",
         [](const Tree& t) {
             ::mkdir((t.dir + "/open").c_str(), 0777);
             ::chmod((t.dir + "/open").c_str(), 0777);
             qvtest::CopyFile(t.lib, t.dir + "/open/lib.so");
             ::symlink((t.dir + "/open/lib.so").c_str(), (t.dir + "/link.so").c_str());
             return t.dir + "/link.so";
         },
         nullptr, "which is writable by group or others"},
        {"a folder made sticky and open to all, with a file of ours in it",
         [](const Tree& t) {
             ::chmod(t.dir.c_str(), 01777);
             return t.lib;
         },
         "lib.so", nullptr},
        {"a sticky folder open to all, with a folder of another user on the way",
         [](const Tree& t) {
             ::chmod(t.dir.c_str(), 01777);
             ::mkdir((t.dir + "/theirs").c_str(), 0755);
             EXPECT_EQ(::chown((t.dir + "/theirs").c_str(), 4321, 4321), 0);
             return t.dir + "/theirs/../lib.so";
         },
         nullptr, "which another user (4321) owns in the shared folder"},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.name);
        Tree tree;
        const std::string path = entry.arrange(tree);
        TrustedLibraryFile file;
        std::string reason;
        const bool trusted = CheckTrustedLibrary(path, &file, &reason);
        if (entry.realName != nullptr) {
            ASSERT_TRUE(trusted) << reason;
            EXPECT_EQ(file.realPath, tree.dir + "/" + entry.realName);
            struct stat status {};
            ASSERT_EQ(::stat(file.realPath.c_str(), &status), 0);
            EXPECT_EQ(file.device, status.st_dev);
            EXPECT_EQ(file.inode, status.st_ino);
        } else {
            EXPECT_FALSE(trusted);
            EXPECT_NE(reason.find(entry.reason), std::string::npos) << reason;
        }
    }
}

// The identity utility library checks the modules it loads on the same table: both checks give
// every path the same answer.
TEST(TrustedLibrary, GivesEveryPathOfTheSharedTableItsAnswer) {
    const std::string base = qvtest::MakeTempDir("/opt");
    ASSERT_EQ(::chmod(base.c_str(), 0755), 0);
    for (const qvtest::TrustPathCase& entry : qvtest::LayOutTrustPathCases(base)) {
        TrustedLibraryFile file;
        std::string reason;
        EXPECT_EQ(CheckTrustedLibrary(entry.path, &file, &reason), entry.accepted)
            << entry.name << ": " << reason;
        if (entry.accepted) {
            const bool mine = entry.path.find("sticky/mine") != std::string::npos;
            EXPECT_EQ(file.realPath, base + (mine ? "/sticky/mine.so" : "/good.so")) << entry.name;
        }
    }
    qvtest::RemoveTree(base);
}

// The libraries the identity SDK brings: the identity utility library checks a module's on the
// same table. Where a layout bounds the files read (libraries that need each other), the check
// keeps to it.
TEST(TrustedLibrary, TheLibrariesALibraryBringsPassTheSharedTable) {
    const std::string base = qvtest::MakeTempDir("/opt");
    ASSERT_EQ(::chmod(base.c_str(), 0755), 0);
    for (const qvtest::LibraryDependencyCase& entry : qvtest::LayOutLibraryDependencyCases(base)) {
        TrustedLibraryFile file;
        std::string reason;
        ASSERT_TRUE(CheckTrustedLibrary(entry.library, &file, &reason)) << entry.name << ": " << reason;
        LibraryCheckCounts counts;
        EXPECT_EQ(CheckLibraryDependencies(file, &reason, &counts), entry.accepted)
            << entry.name << ": " << reason;
        if (!entry.accepted) {
            EXPECT_NE(reason.find(entry.mentioned), std::string::npos) << entry.name << ": " << reason;
        }
        EXPECT_GE(counts.objectsRead, 1u) << entry.name;
        if (entry.mostObjectsRead != 0) {
            EXPECT_LE(counts.objectsRead, entry.mostObjectsRead) << entry.name;
        }
    }
    qvtest::RemoveTree(base);
}

// The check answers every layout of the shared table as the loader's own search does: it accepts
// a layout exactly when nothing the loader tries or maps there (its own report, not the check's
// idea of it) could be changed by anyone but root. Folders named by $LIB or $PLATFORM are refused
// whatever the loader makes of them on this machine, so their layout is left out.
TEST(TrustedLibrary, TheLibraryCheckAnswersAsTheLoadersOwnSearch) {
    const std::string notReady = qvtest::LoaderMachinesNotReady();
    ASSERT_EQ(notReady, "") << notReady;
    const std::string base = qvtest::MakeTempDir("/opt");
    ASSERT_EQ(::chmod(base.c_str(), 0755), 0);
    const std::string work = qvtest::LoaderWorkingFolder(base);
    for (const qvtest::LibraryDependencyCase& entry : qvtest::LayOutLibraryDependencyCases(base)) {
        if (entry.name.find("$LIB") != std::string::npos) {
            continue;
        }
        std::string why;
        const bool loaderSafe = qvtest::LoaderTakesOnlyRootsFiles(entry.library, base, work, why);
        TrustedLibraryFile file;
        std::string reason;
        ASSERT_TRUE(CheckTrustedLibrary(entry.library, &file, &reason)) << entry.name << ": " << reason;
        EXPECT_EQ(CheckLibraryDependencies(file, &reason), loaderSafe)
            << entry.name << ": the check says " << (reason.empty() ? "accepted" : reason)
            << "; the loader: " << why;
    }
    qvtest::RemoveTree(base);
}

// Libraries that need each other in rings of many, as the loader names them through "$ORIGIN/../lib"
// (a text that grows at each level) or with RPATH folders inherited at each level: every file is
// read once, the one folder is opened once, and each library is checked at most once for each set
// of folders it searches. A folder reached through a link of root's or through ".." is the same
// folder. A graph past the guard on objects is still refused.
TEST(TrustedLibrary, LibrariesThatNeedEachOtherCostInProportionToTheirNumber) {
    const std::string base = qvtest::MakeTempDir("/opt");
    ASSERT_EQ(::chmod(base.c_str(), 0755), 0);
    struct Case {
        std::string name;
        const char* runPath;
        const char* rPath;
        size_t libraries;
        bool accepted;
    };
    const Case cases[] = {
        {"RUNPATH $ORIGIN/../lib", "$ORIGIN/../lib", nullptr, 60, true},
        {"RPATH $ORIGIN/../lib", nullptr, "$ORIGIN/../lib", 60, true},
        {"RPATH $ORIGIN", nullptr, "$ORIGIN", 60, true},
        {"RPATH through a link of root's, \"..\" and the folder itself", nullptr,
         "$ORIGIN/same:$ORIGIN/../lib:$ORIGIN", 60, true},
        {"RUNPATH $ORIGIN/../lib, more libraries than the guard allows", "$ORIGIN/../lib", nullptr, 1100,
         false},
    };
    int layout = 0;
    for (const Case& entry : cases) {
        SCOPED_TRACE(entry.name);
        const std::string lib = base + "/ring" + std::to_string(layout++) + "/lib";
        std::filesystem::create_directories(lib);
        ASSERT_EQ(::symlink(".", (lib + "/same").c_str()), 0);
        // Each needs itself and the next; the last needs the first.
        for (size_t i = 0; i < entry.libraries; ++i) {
            const std::string own = "lib" + std::to_string(i) + ".so.1";
            const std::string next = "lib" + std::to_string((i + 1) % entry.libraries) + ".so.1";
            qvtest::WriteFile(lib + "/" + own,
                              qvtest::SyntheticLibrary({next, own}, entry.runPath, entry.rPath), 0755);
        }
        const std::string module = lib + "/mod.so";
        qvtest::WriteFile(module, qvtest::SyntheticLibrary({"lib0.so.1"}, entry.runPath, entry.rPath), 0755);
        TrustedLibraryFile file;
        std::string reason;
        ASSERT_TRUE(CheckTrustedLibrary(module, &file, &reason)) << reason;
        LibraryCheckCounts counts;
        ASSERT_EQ(CheckLibraryDependencies(file, &reason, &counts), entry.accepted) << reason;
        if (!entry.accepted) {
            EXPECT_NE(reason.find("needs too many libraries to check"), std::string::npos) << reason;
            continue;
        }
        EXPECT_EQ(counts.objectsRead, entry.libraries + 1);
        EXPECT_EQ(counts.foldersHeld, 1u);
        // The module once; each library once with the folders it was reached with and, under RPATH,
        // once more with its own folder inherited.
        EXPECT_LE(counts.objectsChecked, 2 * entry.libraries + 1);
    }
    qvtest::RemoveTree(base);
}

namespace {

// The dynamic names of a system library (none when it cannot be read).
Quorvex::WEXADesktopSDK::LibraryDynamicNames NamesOf(const std::string& path) {
    const std::string bytes = qvtest::ReadFile(path);
    Quorvex::WEXADesktopSDK::LibraryDynamicNames names;
    std::string why;
    Quorvex::WEXADesktopSDK::ReadLibraryDynamicNames(reinterpret_cast<const unsigned char*>(bytes.data()),
                                                     bytes.size(), names, why);
    return names;
}

// Writes a library's bytes at path (making its folders), owned by owner; answers path.
std::string PlaceLibrary(const std::string& path, const std::string& bytes, uid_t owner) {
    std::filesystem::create_directories(path.substr(0, path.rfind('/')));
    qvtest::WriteFile(path, bytes, 0755);
    EXPECT_EQ(::chown(path.c_str(), owner, owner), 0);
    return path;
}

// The needed names of a system library, read from its dynamic section.
std::vector<std::string> NeedsOf(const std::string& path) {
    return NamesOf(path).needed;
}

}  // namespace

// A system library has no RUNPATH of its own: the loader looks its needs up in the RPATH folders of
// the objects that led to it first (with the sub-folders it tries there), and follows their needs
// the same way. Another user's copy of such a need is refused wherever the loader would take it,
// one level down or two, under RPATH met first at the module or at a library of root's it brings;
// root's own copy beside the module passes. Each layout is held to the loader's own search.
TEST(TrustedLibrary, ASystemLibrarysNeedsAreLookedUpWhereTheLoaderLooksThemUp) {
    const std::string notReady = qvtest::LoaderMachinesNotReady();
    ASSERT_EQ(notReady, "") << notReady;
    constexpr uid_t kOther = 4321;
    // A system library needed by a system library but not by the first: libxml2's ICU, say.
    const std::string system = "/usr/lib/x86_64-linux-gnu";
    const std::string first = "libxml2.so.2";
    const std::vector<std::string> firstNeeds = NeedsOf(system + "/" + first);
    ASSERT_FALSE(firstNeeds.empty()) << system << "/" << first
                                     << " is part of every machine these tests run on";
    std::string secondLevel;
    for (const std::string& need : firstNeeds) {
        for (const std::string& deeper : NeedsOf(system + "/" + need)) {
            if (secondLevel.empty() && deeper.rfind("libc.so", 0) != 0 && deeper.rfind("ld-linux", 0) != 0 &&
                std::find(firstNeeds.begin(), firstNeeds.end(), deeper) == firstNeeds.end()) {
                secondLevel = deeper;
            }
        }
    }
    ASSERT_NE(secondLevel, "") << "no library two levels below " << first;
    // A library of the default folders the cache does not name (a versioned file name: ldconfig
    // lists the short one), with a need other than the C library's, as ldconfig lists the cache.
    qvtest::ChildOptions listing;
    listing.argv = {"/sbin/ldconfig", "-p"};
    const qvtest::ChildResult cached = qvtest::RunChild(listing);
    ASSERT_TRUE(cached.exited && cached.exitCode == 0) << cached.err;
    std::string uncached;
    std::string uncachedNeed;
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(system)) {
        files.push_back(entry.path().filename().string());
    }
    std::sort(files.begin(), files.end());
    for (const std::string& name : files) {
        struct stat status {};
        if (!uncached.empty() || name.rfind("lib", 0) != 0 || name.find(".so.") == std::string::npos ||
            ::lstat((system + "/" + name).c_str(), &status) != 0 || !S_ISREG(status.st_mode) ||
            cached.out.find(" " + name + " (") != std::string::npos) {
            continue;
        }
        for (const std::string& need : NeedsOf(system + "/" + name)) {
            if (uncached.empty() && need.rfind("libc.so", 0) != 0 && need.rfind("ld-linux", 0) != 0 &&
                need.rfind("libm.so", 0) != 0) {
                uncached = name;
                uncachedNeed = need;
            }
        }
    }
    ASSERT_NE(uncached, "") << "no library in " << system << " that the loader's cache does not name";
    const std::string base = qvtest::MakeTempDir("/opt");
    ASSERT_EQ(::chmod(base.c_str(), 0755), 0);
    const std::string work = qvtest::LoaderWorkingFolder(base);
    const std::string plain = qvtest::SyntheticLibrary({}, nullptr, nullptr);
    const auto library = PlaceLibrary;
    struct Case {
        std::string name;
        std::function<std::string(const std::string&)> arrange;  // lays out in its folder; the module
        bool accepted;
        std::string mentioned;  // relative to the layout's folder
    };
    const std::vector<Case> cases = {
        {"another user's copy of a need of " + first + " in tls beside a module with RPATH",
         [&](const std::string& f) {
             library(f + "/tls/" + firstNeeds.front(), plain, kOther);
             return library(f + "/mod.so", qvtest::SyntheticLibrary({first}, nullptr, "$ORIGIN"), 0);
         },
         false, "tls/" + firstNeeds.front()},
        {"another user's copy of " + secondLevel + ", two levels below " + first +
             ", beside a module with RPATH",
         [&](const std::string& f) {
             library(f + "/" + secondLevel, plain, kOther);
             return library(f + "/mod.so", qvtest::SyntheticLibrary({first}, nullptr, "$ORIGIN"), 0);
         },
         false, secondLevel},
        {"another user's copy of " + uncachedNeed + ", a need of " + uncached +
             ", which only the default folders hold, beside a module with RPATH",
         [&](const std::string& f) {
             library(f + "/" + uncachedNeed, plain, kOther);
             return library(f + "/mod.so", qvtest::SyntheticLibrary({uncached}, nullptr, "$ORIGIN"), 0);
         },
         false, uncachedNeed},
        {"the same beside a module with RUNPATH",
         [&](const std::string& f) {
             library(f + "/" + secondLevel, plain, kOther);
             return library(f + "/mod.so", qvtest::SyntheticLibrary({first}, "$ORIGIN", nullptr), 0);
         },
         true, ""},
        {"a module with RUNPATH bringing root's library with RPATH, which needs " + first +
             ", another user's need of it beside that library",
         [&](const std::string& f) {
             library(f + "/lib/libmid.so", qvtest::SyntheticLibrary({first}, nullptr, "$ORIGIN"), 0);
             library(f + "/lib/" + firstNeeds.front(), plain, kOther);
             return library(f + "/mod.so", qvtest::SyntheticLibrary({"libmid.so"}, "$ORIGIN/lib", nullptr),
                            0);
         },
         false, "lib/" + firstNeeds.front()},
        {"root's own copy of " + secondLevel + " beside a module with RPATH",
         [&](const std::string& f) {
             library(f + "/" + secondLevel, plain, 0);
             return library(f + "/mod.so", qvtest::SyntheticLibrary({first}, nullptr, "$ORIGIN"), 0);
         },
         true, ""},
    };
    int layout = 0;
    for (const Case& entry : cases) {
        SCOPED_TRACE(entry.name);
        const std::string f = base + "/sys" + std::to_string(layout++);
        std::filesystem::create_directories(f);
        const std::string module = entry.arrange(f);
        std::string why;
        EXPECT_EQ(qvtest::LoaderTakesOnlyRootsFiles(module, base, work, why), entry.accepted) << why;
        TrustedLibraryFile file;
        std::string reason;
        ASSERT_TRUE(CheckTrustedLibrary(module, &file, &reason)) << reason;
        LibraryCheckCounts counts;
        EXPECT_EQ(CheckLibraryDependencies(file, &reason, &counts), entry.accepted) << reason;
        if (!entry.accepted) {
            EXPECT_NE(reason.find(f + "/" + entry.mentioned), std::string::npos) << reason;
        }
    }
    qvtest::RemoveTree(base);
}

// A system library with a RUNPATH of its own (libpulse.so.0, whose RUNPATH gives the loader
// libpulsecommon): the loader takes what it needs from that folder, and the library found there,
// which has no RUNPATH, looks its own needs up in the module's RPATH folder before the system's.
// Another user's copy of such a need beside a module with RPATH is refused, as the loader would
// take it; root's own copy, or the same beside a module with RUNPATH, passes. Each layout is held
// to the loader's own search.
TEST(TrustedLibrary, ASystemLibrarysOwnRunPathIsFollowedAsTheLoaderFollowsIt) {
    const std::string notReady = qvtest::LoaderMachinesNotReady();
    ASSERT_EQ(notReady, "") << notReady;
    constexpr uid_t kOther = 4321;
    const std::string system = "/usr/lib/x86_64-linux-gnu";
    const std::string first = "libpulse.so.0";
    const auto firstNames = NamesOf(system + "/" + first);
    ASSERT_TRUE(firstNames.hasRunPath && !firstNames.runPath.empty())
        << system << "/" << first << " with its RUNPATH is part of every machine these tests run on";
    // The need of the library its RUNPATH gives that neither it nor the system libraries it needs
    // directly bring: only the RUNPATH folder's library leads the loader to it.
    std::vector<std::string> direct = firstNames.needed;
    for (const std::string& need : firstNames.needed) {
        if (qvtest::PathExists(system + "/" + need)) {
            for (const std::string& deeper : NamesOf(system + "/" + need).needed) {
                direct.push_back(deeper);
            }
        }
    }
    std::string own;
    std::string hidden;
    for (const std::string& need : firstNames.needed) {
        const std::string there = firstNames.runPath.front() + "/" + need;
        if (!own.empty() || !qvtest::PathExists(there)) {
            continue;
        }
        for (const std::string& deeper : NamesOf(there).needed) {
            if (hidden.empty() && std::find(direct.begin(), direct.end(), deeper) == direct.end()) {
                own = need;
                hidden = deeper;
            }
        }
    }
    ASSERT_NE(hidden, "") << "no need of " << first
                          << "'s RUNPATH library that the loader finds only through it";
    const std::string base = qvtest::MakeTempDir("/opt");
    ASSERT_EQ(::chmod(base.c_str(), 0755), 0);
    const std::string work = qvtest::LoaderWorkingFolder(base);
    const std::string plain = qvtest::SyntheticLibrary({}, nullptr, nullptr);
    const auto library = PlaceLibrary;
    struct Case {
        std::string name;
        const char* runPath;
        const char* rPath;
        uid_t owner;
        bool accepted;
    };
    const Case cases[] = {
        {"another user's " + hidden + " beside a module with RPATH", nullptr, "$ORIGIN", kOther, false},
        {"root's own " + hidden + " beside a module with RPATH", nullptr, "$ORIGIN", 0, true},
        {"another user's " + hidden + " beside a module with RUNPATH", "$ORIGIN", nullptr, kOther, true},
    };
    int layout = 0;
    for (const Case& entry : cases) {
        SCOPED_TRACE(entry.name);
        const std::string f = base + "/pulse" + std::to_string(layout++);
        library(f + "/" + hidden, plain, entry.owner);
        const std::string module = library(
            f + "/mod.so", qvtest::SyntheticLibrary({"libc.so.6", first}, entry.runPath, entry.rPath), 0);
        std::string why;
        EXPECT_EQ(qvtest::LoaderTakesOnlyRootsFiles(module, base, work, why), entry.accepted) << why;
        TrustedLibraryFile file;
        std::string reason;
        ASSERT_TRUE(CheckTrustedLibrary(module, &file, &reason)) << reason;
        EXPECT_EQ(CheckLibraryDependencies(file, &reason), entry.accepted) << reason;
        if (!entry.accepted) {
            EXPECT_NE(reason.find(f + "/" + hidden + ", which is owned by another user"), std::string::npos)
                << reason;
        }
    }
    qvtest::RemoveTree(base);
}

// A system library is one object for the whole check, however many roads with their own RPATH
// folders reach it: a lattice of libraries, each in a folder of its own with RPATH $ORIGIN, or many
// components that each bring the same system libraries, read each system file once, as a module
// that needs them alone does, and are accepted. The C library, needed everywhere, counts once.
TEST(TrustedLibrary, ASystemLibraryCostsTheSameWhateverRoadsReachIt) {
    const std::string base = qvtest::MakeTempDir("/opt");
    ASSERT_EQ(::chmod(base.c_str(), 0755), 0);
    const std::vector<std::string> systemNeeds = {"libc.so.6", "libxml2.so.2", "libz.so.1"};
    // What the system's libraries alone cost: a module that needs them and nothing else.
    const std::string alone = base + "/alone/mod.so";
    std::filesystem::create_directories(base + "/alone");
    qvtest::WriteFile(alone, qvtest::SyntheticLibrary(systemNeeds, nullptr, "$ORIGIN"), 0755);
    TrustedLibraryFile file;
    std::string reason;
    ASSERT_TRUE(CheckTrustedLibrary(alone, &file, &reason)) << reason;
    LibraryCheckCounts single;
    ASSERT_TRUE(CheckLibraryDependencies(file, &reason, &single)) << reason;
    const size_t systemFiles = single.objectsRead - 1;
    ASSERT_GT(systemFiles, systemNeeds.size());

    struct Shape {
        std::string name;
        size_t libraries;                                       // the layout's own files, the module included
        std::function<std::string(const std::string&)> layOut;  // answers the module
    };
    const auto put = [](const std::string& folder, const std::string& name,
                        const std::vector<std::string>& needs, const char* rPath) {
        std::filesystem::create_directories(folder);
        qvtest::WriteFile(folder + "/" + name, qvtest::SyntheticLibrary(needs, nullptr, rPath), 0755);
        return folder + "/" + name;
    };
    const std::vector<Shape> shapes = {
        // Eight levels of two, each level needing both of the next: every road a list of its own.
        {"a lattice of 16 libraries, each in its own folder with RPATH $ORIGIN", 17,
         [&](const std::string& top) {
             for (int level = 7; level >= 0; --level) {
                 for (int side = 0; side < 2; ++side) {
                     std::vector<std::string> needs = systemNeeds;
                     std::vector<std::string> rPath = {"$ORIGIN"};
                     if (level < 7) {
                         for (int next = 0; next < 2; ++next) {
                             const std::string name = "l" + std::to_string(level + 1) + std::to_string(next);
                             needs.push_back("lib" + name + ".so");
                             rPath.push_back("$ORIGIN/../" + name);
                         }
                     }
                     const std::string name = "l" + std::to_string(level) + std::to_string(side);
                     std::string joined;
                     for (const std::string& folder : rPath) {
                         joined += (joined.empty() ? "" : ":") + folder;
                     }
                     put(top + "/" + name, "lib" + name + ".so", needs, joined.c_str());
                 }
             }
             return put(top + "/mod", "mod.so", {"libl00.so", "libl01.so", "libc.so.6"},
                        "$ORIGIN:$ORIGIN/../l00:$ORIGIN/../l01");
         }},
        {"200 components, each in its own folder with RPATH $ORIGIN and the folder they share", 202,
         [&](const std::string& top) {
             put(top + "/common", "libcommon.so", systemNeeds, "$ORIGIN");
             std::vector<std::string> needs = {"libc.so.6"};
             std::string rPath = "$ORIGIN";
             for (int i = 0; i < 200; ++i) {
                 std::vector<std::string> own = systemNeeds;
                 own.push_back("libcommon.so");
                 put(top + "/c" + std::to_string(i), "libc" + std::to_string(i) + ".so", own,
                     "$ORIGIN:$ORIGIN/../common");
                 needs.push_back("libc" + std::to_string(i) + ".so");
                 rPath += ":$ORIGIN/../c" + std::to_string(i);
             }
             return put(top + "/mod", "mod.so", needs, rPath.c_str());
         }},
    };
    int layout = 0;
    for (const Shape& shape : shapes) {
        SCOPED_TRACE(shape.name);
        const std::string module = shape.layOut(base + "/shape" + std::to_string(layout++));
        ASSERT_TRUE(CheckTrustedLibrary(module, &file, &reason)) << reason;
        LibraryCheckCounts counts;
        EXPECT_TRUE(CheckLibraryDependencies(file, &reason, &counts)) << reason;
        EXPECT_EQ(counts.objectsRead, shape.libraries + systemFiles);
    }
    qvtest::RemoveTree(base);
}

// The dynamic names of a system library are remembered from one check to the next only while the
// file stays as it was: a library of the system's changed in place (same file, new contents) is
// read again, so the need it has now is looked up where the loader looks it up. Another user's
// library of that name beside a module with RPATH passes while no system library needs it and is
// refused once one does, and passes again once the change is undone.
TEST(TrustedLibrary, ASystemLibraryChangedInPlaceIsReadAgain) {
    constexpr uid_t kOther = 4321;
    const std::string system = qvtest::StandInSystemFolder();
    const std::string common = system + "/private/libqvsyscommon.so.1";
    const std::string before = qvtest::ReadFile(common);
    const std::string base = qvtest::MakeTempDir("/opt");
    ASSERT_EQ(::chmod(base.c_str(), 0755), 0);
    const std::string planted = base + "/libqvsysother.so.1";
    qvtest::WriteFile(planted, qvtest::SyntheticLibrary({}, nullptr, nullptr), 0755);
    ASSERT_EQ(::chown(planted.c_str(), kOther, kOther), 0);
    const std::string module = base + "/mod.so";
    qvtest::WriteFile(module, qvtest::SyntheticLibrary({"libqvsysrun.so.1", "libc.so.6"}, nullptr, "$ORIGIN"),
                      0755);
    const auto check = [&module](std::string& reason) {
        TrustedLibraryFile file;
        return CheckTrustedLibrary(module, &file, &reason) && CheckLibraryDependencies(file, &reason);
    };
    // Rewrites the file in place: the same inode with other contents.
    const auto rewrite = [](const std::string& path, const std::string& bytes) {
        FILE* stream = std::fopen(path.c_str(), "r+b");
        ASSERT_NE(stream, nullptr);
        ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), stream), bytes.size());
        ASSERT_EQ(std::fclose(stream), 0);
        ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(bytes.size())), 0);
    };
    std::string reason;
    EXPECT_TRUE(check(reason)) << reason;
    struct stat was {};
    ASSERT_EQ(::stat(common.c_str(), &was), 0);
    rewrite(common, qvtest::SyntheticLibrary({"libqvsysneed.so.1", "libqvsysother.so.1"}, nullptr, nullptr));
    struct stat now {};
    ASSERT_EQ(::stat(common.c_str(), &now), 0);
    ASSERT_EQ(now.st_ino, was.st_ino);
    EXPECT_FALSE(check(reason));
    EXPECT_NE(reason.find(planted + ", which is owned by another user"), std::string::npos) << reason;
    rewrite(common, before);
    EXPECT_TRUE(check(reason)) << reason;
    qvtest::RemoveTree(base);
}

// Checks on several threads at once share what the process remembers of the system's libraries:
// each answers as a check alone does, a module whose system library's need another user planted
// beside it refused and one without accepted, every time.
TEST(TrustedLibrary, ChecksOnManyThreadsAnswerAsOneAlone) {
    constexpr uid_t kOther = 4321;
    const std::string base = qvtest::MakeTempDir("/opt");
    ASSERT_EQ(::chmod(base.c_str(), 0755), 0);
    const std::vector<std::string> needs = {"libxml2.so.2", "libz.so.1", "libc.so.6"};
    const std::string good = base + "/good/mod.so";
    const std::string bad = base + "/bad/mod.so";
    std::filesystem::create_directories(base + "/good");
    std::filesystem::create_directories(base + "/bad");
    qvtest::WriteFile(good, qvtest::SyntheticLibrary(needs, nullptr, "$ORIGIN"), 0755);
    qvtest::WriteFile(bad, qvtest::SyntheticLibrary(needs, nullptr, "$ORIGIN"), 0755);
    // A need of libxml2's that is not among the module's own.
    std::string planted;
    for (const std::string& need : NeedsOf("/usr/lib/x86_64-linux-gnu/libxml2.so.2")) {
        if (planted.empty() && std::find(needs.begin(), needs.end(), need) == needs.end()) {
            planted = base + "/bad/" + need;
        }
    }
    ASSERT_NE(planted, "");
    qvtest::WriteFile(planted, qvtest::SyntheticLibrary({}, nullptr, nullptr), 0755);
    ASSERT_EQ(::chown(planted.c_str(), kOther, kOther), 0);
    const int rounds = qvtest::SanitizerScaled(40, 4);
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < rounds; ++i) {
                const bool expectGood = (i + t) % 2 == 0;
                TrustedLibraryFile file;
                std::string reason;
                const bool accepted = CheckTrustedLibrary(expectGood ? good : bad, &file, &reason) &&
                                      CheckLibraryDependencies(file, &reason);
                if (accepted != expectGood || (!accepted && reason.find(planted) == std::string::npos)) {
                    ++wrong;
                }
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(wrong.load(), 0);
    qvtest::RemoveTree(base);
}

namespace {

// The answer of the check of a library and its libraries, made in a child running as the user (in
// this process for root).
std::string CheckAs(uid_t uid, const std::string& path) {
    if (uid == 0) {
        TrustedLibraryFile file;
        std::string reason;
        if (!CheckTrustedLibrary(path, &file, &reason)) {
            return "path refused: " + reason;
        }
        return CheckLibraryDependencies(file, &reason) ? std::string("accepted") : "refused: " + reason;
    }
    int fds[2];
    if (::pipe(fds) != 0) {
        return "pipe failed";
    }
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        std::string answer;
        TrustedLibraryFile file;
        std::string reason;
        if (::setgid(uid) != 0 || ::setuid(uid) != 0) {
            answer = "cannot become the user";
        } else if (!CheckTrustedLibrary(path, &file, &reason)) {
            answer = "path refused: " + reason;
        } else {
            answer = CheckLibraryDependencies(file, &reason) ? std::string("accepted") : "refused: " + reason;
        }
        const ssize_t written = ::write(fds[1], answer.data(), answer.size());
        ::_exit(written == static_cast<ssize_t>(answer.size()) ? 0 : 1);
    }
    ::close(fds[1]);
    std::string answer;
    char buffer[4096];
    for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;) {
        answer.append(buffer, static_cast<size_t>(n));
    }
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? answer : "child failed";
}

}  // namespace

// A library loaded by another user may name a folder that user cannot search (one left over from
// its build, under a folder of root's only root may enter): the loader passes over it, and so does
// the check. A folder of another user that this user cannot search is still refused: its owner may
// open it and fill it at any time.
TEST(TrustedLibrary, AFolderTheUserCannotSearchIsPassedOverWhenRootOrTheUserOwnsIt) {
    constexpr uid_t kUser = 1234;
    constexpr uid_t kOther = 4321;
    const std::string base = qvtest::MakeTempDir("/opt");
    ASSERT_EQ(::chmod(base.c_str(), 0755), 0);
    const auto folder = [&](const std::string& relative, mode_t mode, uid_t owner) {
        const std::string path = base + "/" + relative;
        std::filesystem::create_directories(path);
        EXPECT_EQ(::chown(path.c_str(), owner, owner), 0);
        EXPECT_EQ(::chmod(path.c_str(), mode), 0);
    };
    folder("root/build/lib", 0755, 0);
    folder("root", 0700, 0);
    folder("theirs/build/lib", 0755, kOther);
    folder("theirs", 0700, kOther);
    folder("mine/build/lib", 0755, kUser);
    folder("mine", 0, kUser);
    folder("mod/lib/tls", 0700, 0);
    qvtest::WriteFile(base + "/mod/lib/libdep.so", qvtest::SyntheticLibrary({}, nullptr, nullptr), 0755);
    const auto library = [&](const std::string& name, const std::string& runPath) {
        const std::string path = base + "/mod/" + name;
        qvtest::WriteFile(path, qvtest::SyntheticLibrary({"libdep.so"}, runPath.c_str(), nullptr), 0755);
        return path;
    };
    EXPECT_EQ(CheckAs(kUser, library("root.so", base + "/root/build/lib:$ORIGIN/lib")), "accepted");
    EXPECT_EQ(CheckAs(kUser, library("mine.so", base + "/mine/build/lib:$ORIGIN/lib")), "accepted");
    // A sub-folder the loader tries that this user may not search (tls, root's 0700).
    EXPECT_EQ(CheckAs(kUser, library("sub.so", "$ORIGIN/lib")), "accepted");
    const std::string theirs = CheckAs(kUser, library("theirs.so", base + "/theirs/build/lib:$ORIGIN/lib"));
    EXPECT_EQ(theirs.rfind("refused: ", 0), 0u) << theirs;
    EXPECT_NE(theirs.find("is in the folder " + base + "/theirs, which is owned by another user (4321)"),
              std::string::npos)
        << theirs;
    qvtest::RemoveTree(base);
}

// Every file the loader may take for a needed name on any x86-64 processor counts, whichever
// processor this one is: the copies in every sub-folder of the RUNPATH folders (every level under
// glibc-hwcaps, every path of the legacy names in any order) up to the first folder holding a plain
// copy the loader can take. A path that runs into something that is not a folder, or into a folder
// this user may not search, in a folder of root's, is passed over as the loader passes over it. Rows
// with a user other than root are checked in a child running as that user.
TEST(TrustedLibrary, EveryCopyTheLoaderMayTakeOnAnyProcessorCounts) {
    constexpr uid_t kUser = 1234;
    constexpr uid_t kOther = 4321;
    const std::string base = qvtest::MakeTempDir("/opt");
    ASSERT_EQ(::chmod(base.c_str(), 0755), 0);
    const std::string plain = qvtest::SyntheticLibrary({}, nullptr, nullptr);
    // A folder (and the folders on the way to it, root's 0755) below a layout's folder.
    const auto folder = [](const std::string& f, const std::string& relative, mode_t mode = 0755,
                           uid_t owner = 0) {
        const std::string path = f + "/" + relative;
        std::filesystem::create_directories(path);
        EXPECT_EQ(::chown(path.c_str(), owner, owner), 0);
        EXPECT_EQ(::chmod(path.c_str(), mode), 0);
        return path;
    };
    const auto library = [](const std::string& path, const std::string& bytes, uid_t owner = 0,
                            mode_t mode = 0755) {
        qvtest::WriteFile(path, bytes, mode);
        EXPECT_EQ(::chown(path.c_str(), owner, owner), 0);
        EXPECT_EQ(::chmod(path.c_str(), mode), 0);
        return path;
    };
    // The module needing libdep.so from the folders named (relative to its own).
    const auto module = [&library](const std::string& f, const char* runPath = "$ORIGIN") {
        return library(f + "/mod.so", qvtest::SyntheticLibrary({"libdep.so"}, runPath, nullptr));
    };
    struct Case {
        std::string name;
        std::function<std::string(const std::string&)> arrange;  // lays out in its folder; the module
        uid_t user;                                              // 0: checked in this process
        bool accepted;
        std::string mentioned;  // relative to the layout's folder: a refusal names it
    };
    std::vector<Case> cases = {
        {"root's only copies in sub-folders of the first folder, another user's open one in the next",
         [&](const std::string& f) {
             library(folder(f, "a/glibc-hwcaps/x86-64-v4") + "/libdep.so", plain);
             library(folder(f, "a/tls/x86_64/x86_64") + "/libdep.so", plain);
             library(folder(f, "b") + "/libdep.so", plain, kOther, 0666);
             return module(f, "$ORIGIN/a:$ORIGIN/b");
         },
         0, false, "b/libdep.so"},
        {"root's plain copy in the first folder ends the search before another user's in the next",
         [&](const std::string& f) {
             library(folder(f, "a/tls") + "/libdep.so", plain);
             library(f + "/a/libdep.so", plain);
             library(folder(f, "b") + "/libdep.so", plain, kOther, 0666);
             return module(f, "$ORIGIN/a:$ORIGIN/b");
         },
         0, true, ""},
        {"a 32-bit plain copy does not end the search",
         [&](const std::string& f) {
             library(folder(f, "a/tls") + "/libdep.so", plain);
             library(f + "/a/libdep.so", qvtest::SyntheticLibrary({}, nullptr, nullptr, 1));
             library(folder(f, "b") + "/libdep.so", plain, kOther);
             return module(f, "$ORIGIN/a:$ORIGIN/b");
         },
         0, false, "b/libdep.so"},
        {"another user's copy in a level under glibc-hwcaps this loader does not know",
         [&](const std::string& f) {
             library(folder(f, "glibc-hwcaps/x86-64-v5") + "/libdep.so", plain, kOther);
             library(f + "/libdep.so", plain);
             return module(f);
         },
         0, false, "glibc-hwcaps/x86-64-v5/libdep.so"},
        {"another user's folder in x86_64/tls/x86_64 (x86_64 twice, in another order)",
         [&](const std::string& f) {
             library(folder(f, "x86_64/tls/x86_64", 0755, kOther) + "/libdep.so", plain, kOther);
             library(f + "/libdep.so", plain);
             return module(f);
         },
         0, false, "x86_64/tls/x86_64"},
        {"another user's folders where no loader looks (x86_64 three times, tls twice)",
         [&](const std::string& f) {
             library(folder(f, "x86_64/x86_64/x86_64", 0777, kOther) + "/libdep.so", plain, kOther);
             library(folder(f, "tls/tls", 0777, kOther) + "/libdep.so", plain, kOther);
             library(f + "/libdep.so", plain);
             return module(f);
         },
         0, true, ""},
        {"a FIFO named tls, a link of root's named x86_64 to a file, a dangling one named haswell",
         [&](const std::string& f) {
             EXPECT_EQ(::mkfifo((f + "/tls").c_str(), 0644), 0);
             EXPECT_EQ(::symlink("libdep.so", (f + "/x86_64").c_str()), 0);
             EXPECT_EQ(::symlink("none", (f + "/haswell").c_str()), 0);
             library(f + "/libdep.so", plain);
             return module(f);
         },
         0, true, ""},
        {"a FIFO of root's where a library is looked for in tls (never opened, so never waited on)",
         [&](const std::string& f) {
             folder(f, "tls");
             EXPECT_EQ(::mkfifo((f + "/tls/libdep.so").c_str(), 0644), 0);
             library(f + "/libdep.so", plain);
             return module(f);
         },
         0, false, "tls/libdep.so"},
        {"a link of root's named tls to another user's folder",
         [&](const std::string& f) {
             library(folder(f, "theirs", 0755, kOther) + "/libdep.so", plain, kOther);
             EXPECT_EQ(::symlink("theirs", (f + "/tls").c_str()), 0);
             library(f + "/libdep.so", plain);
             return module(f);
         },
         0, false, "theirs"},
        {"a link of root's named tls to root's folder, with a versioned name in it",
         [&](const std::string& f) {
             library(folder(f, "real") + "/libdep.so.1", plain);
             EXPECT_EQ(::symlink("libdep.so.1", (f + "/real/libdep.so").c_str()), 0);
             EXPECT_EQ(::symlink("real", (f + "/tls").c_str()), 0);
             library(f + "/libdep.so", plain);
             return module(f);
         },
         0, true, ""},
        {"root's library linked in tls too, whose own folder there holds another user's",
         [&](const std::string& f) {
             const std::string dep =
                 library(f + "/libdep.so", qvtest::SyntheticLibrary({"libz.so"}, "$ORIGIN/lib", nullptr));
             folder(f, "tls");
             EXPECT_EQ(::link(dep.c_str(), (f + "/tls/libdep.so").c_str()), 0);
             library(folder(f, "tls/lib") + "/libz.so", plain, kOther);
             return module(f);
         },
         0, false, "tls/lib/libz.so"},
        {"a sticky glibc-hwcaps anyone may add a level to, root's x86-64-v3 in it",
         [&](const std::string& f) {
             library(folder(f, "glibc-hwcaps/x86-64-v3") + "/libdep.so", plain);
             folder(f, "glibc-hwcaps", 01777);
             library(f + "/libdep.so", plain);
             return module(f);
         },
         0, false, "glibc-hwcaps"},
        {"a sticky glibc-hwcaps holding root's every level this loader knows",
         [&](const std::string& f) {
             for (const char* level : {"x86-64-v2", "x86-64-v3", "x86-64-v4"}) {
                 folder(f, std::string("glibc-hwcaps/") + level);
             }
             library(f + "/glibc-hwcaps/x86-64-v3/libdep.so", plain);
             folder(f, "glibc-hwcaps", 01777);
             library(f + "/libdep.so", plain);
             return module(f);
         },
         0, true, ""},
        {"a sticky glibc-hwcaps holding root's every level and another user's folder",
         [&](const std::string& f) {
             for (const char* level : {"x86-64-v2", "x86-64-v3", "x86-64-v4"}) {
                 folder(f, std::string("glibc-hwcaps/") + level);
             }
             folder(f, "glibc-hwcaps/x86-64-v5", 0755, kOther);
             folder(f, "glibc-hwcaps", 01777);
             library(f + "/libdep.so", plain);
             return module(f);
         },
         0, false, "glibc-hwcaps/x86-64-v5"},
        {"a sticky glibc-hwcaps holding root's every level and another user's file, which may become a "
         "folder",
         [&](const std::string& f) {
             for (const char* level : {"x86-64-v2", "x86-64-v3", "x86-64-v4"}) {
                 folder(f, std::string("glibc-hwcaps/") + level);
             }
             library(f + "/glibc-hwcaps/notes", "text", kOther, 0644);
             folder(f, "glibc-hwcaps", 01777);
             library(f + "/libdep.so", plain);
             return module(f);
         },
         0, false, "glibc-hwcaps/notes"},
        {"glibc-hwcaps the user may search but not read, another user's x86-64-v3 in it",
         [&](const std::string& f) {
             library(folder(f, "glibc-hwcaps/x86-64-v3", 0755, kOther) + "/libdep.so", plain, kOther);
             folder(f, "glibc-hwcaps", 0111);
             library(f + "/libdep.so", plain);
             return module(f);
         },
         kUser, false, "glibc-hwcaps/x86-64-v3"},
        {"glibc-hwcaps the user may search but not read, root's x86-64-v3 in it",
         [&](const std::string& f) {
             library(folder(f, "glibc-hwcaps/x86-64-v3") + "/libdep.so", plain);
             folder(f, "glibc-hwcaps", 0111);
             library(f + "/libdep.so", plain);
             return module(f);
         },
         kUser, true, ""},
        {"glibc-hwcaps the user may not search, another user's x86-64-v3 in it",
         [&](const std::string& f) {
             library(folder(f, "glibc-hwcaps/x86-64-v3", 0755, kOther) + "/libdep.so", plain, kOther);
             folder(f, "glibc-hwcaps", 0700);
             library(f + "/libdep.so", plain);
             return module(f);
         },
         kUser, true, ""},
    };
    // Another user's world-writable sub-folder of an Intel processor's loader, or of one that
    // another version of the loader may try.
    for (const char* sub :
         {"haswell", "tls/haswell", "haswell/x86_64", "xeon_phi", "avx512_1", "tls/avx512_1"}) {
        cases.push_back({std::string("another user's world-writable ") + sub + " in the module's folder",
                         [&, sub](const std::string& f) {
                             library(folder(f, sub, 0777, kOther) + "/libdep.so", plain, kOther);
                             library(f + "/libdep.so", plain);
                             return module(f);
                         },
                         0, false, sub});
    }
    // Files of root's named like sub-folders: the loader passes over a path through a file.
    for (const char* name : {"tls", "x86_64", "glibc-hwcaps", "haswell", "tls/x86_64"}) {
        for (const uid_t user : {uid_t(0), kUser}) {
            cases.push_back({std::string("a file of root's named ") + name + " in the module's folder",
                             [&, name](const std::string& f) {
                                 qvtest::WriteFile(f + "/" + name, "not a folder", 0644);
                                 library(f + "/libdep.so", plain);
                                 return module(f);
                             },
                             user, true, ""});
        }
    }
    int layout = 0;
    for (const Case& entry : cases) {
        const std::string f = folder(base, "case" + std::to_string(layout++));
        const std::string path = entry.arrange(f);
        SCOPED_TRACE(entry.name + " (as user " + std::to_string(entry.user) + ")");
        const std::string answer = CheckAs(entry.user, path);
        if (entry.accepted) {
            EXPECT_EQ(answer, "accepted");
        } else {
            EXPECT_EQ(answer.rfind("refused: ", 0), 0u) << answer;
            EXPECT_NE(answer.find(f + "/" + entry.mentioned), std::string::npos) << answer;
        }
    }
    qvtest::RemoveTree(base);
}

// Loaded through a link, the library's own name is its real path: the loader's record and dladdr
// both name the file, so $ORIGIN and files beside it work.
TEST(TrustedLibrary, LoadedUnderItsRealPath) {
    Tree tree;
    ASSERT_EQ(::rename(tree.lib.c_str(), (tree.lib + ".5").c_str()), 0);
    ASSERT_EQ(::symlink("lib.so.5", tree.lib.c_str()), 0);
    std::string error;
    void* handle = LoadTrustedLibrary(tree.lib, &error);
    ASSERT_NE(handle, nullptr) << error;
    struct link_map* map = nullptr;
    ASSERT_EQ(::dlinfo(handle, RTLD_DI_LINKMAP, &map), 0);
    EXPECT_EQ(std::string(map->l_name), tree.lib + ".5");
    void* symbol = ::dlsym(handle, "ProcessMessage_WexaPluginStandin");
    ASSERT_NE(symbol, nullptr);
    Dl_info info{};
    ASSERT_NE(::dladdr(symbol, &info), 0);
    EXPECT_EQ(std::string(info.dli_fname), tree.lib + ".5");
    ::dlclose(handle);

    EXPECT_EQ(LoadTrustedLibrary(tree.dir + "/none.so", &error), nullptr);
    EXPECT_EQ(error.rfind("The file cannot be checked", 0), 0u) << error;
}

// An ordinary effective user: its own folder in the sticky "/tmp" and its own or root's files in it
// pass; a file of a third user does not.
TEST(TrustedLibrary, TheEffectiveUserCountsLikeRoot) {
    const struct {
        uid_t folderOwner;
        uid_t fileOwner;
        bool trusted;
    } cases[] = {
        {1234, 1234, true}, {1234, 0, true}, {0, 1234, true}, {1234, 4321, false}, {4321, 1234, false}};
    for (const auto& entry : cases) {
        SCOPED_TRACE(std::to_string(entry.folderOwner) + "/" + std::to_string(entry.fileOwner));
        Tree tree;
        ASSERT_EQ(::chown(tree.dir.c_str(), entry.folderOwner, entry.folderOwner), 0);
        ASSERT_EQ(::chown(tree.lib.c_str(), entry.fileOwner, entry.fileOwner), 0);
        // The check runs as user 1234 in a child; its answer is the exit status.
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            if (::setgid(1234) != 0 || ::setuid(1234) != 0) {
                ::_exit(3);
            }
            ::_exit(CheckTrustedLibrary(tree.lib, nullptr, nullptr) ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), entry.trusted ? 0 : 1);
    }
}
