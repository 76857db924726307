#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "IdStdUtil/BinaryTrust.h"
#include "IdStdUtil/ElfDynamic.h"
#include "IdStdUtil/LoaderCache.h"
#include "in_child.h"
#include "library_dependency_cases.h"
#include "loader_search.h"
#include "sanitizer_scale.h"
#include "swap_racer.h"
#include "test_files.h"
#include "trust_path_cases.h"

namespace {

using namespace Quorvex::StdUtil;

// Another local user, and a group that user belongs to.
constexpr uid_t kOther = 4321;
constexpr gid_t kOtherGroup = 1234;

TEST(BinaryTrust, VerificationIsDisabledForEveryFile) {
    const std::string dir = qvtest::MakeTempDir();
    qvtest::WriteFile(dir + "/module.so", "not a library");
    EXPECT_EQ(VerifyBinaryTrust(dir + "/module.so"), BINARY_TRUST_VERIFICATION_DISABLED);
    // A missing file is not reported as missing: the test never looks at it.
    EXPECT_EQ(VerifyBinaryTrust(dir + "/missing.so"), BINARY_TRUST_VERIFICATION_DISABLED);
    EXPECT_EQ(VerifyBinaryTrust(""), 100);
}

TEST(BinaryTrust, StatusTexts) {
    const struct {
        int status;
        const char* text;
    } cases[] = {
        {0, "Binary file: is valid"},
        {1, "Binary file: unknown error"},
        {2, "Binary file: not found"},
        {3, "Binary file: signature is invalid"},
        {4, "Binary file: signature is missing"},
        {5, "Binary file: signature certificate not trusted"},
        {6, "Binary file: Certificate chain information could not be built"},
        {7, "Binary file: unknown error"},
        {100, "Binary file: Trust verification is disabled"},
        {-1, "Binary file: unknown error"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(GetBinaryTrustStatusText(static_cast<BinaryTrustStatus>(c.status)), c.text) << c.status;
    }
}

// Each test lays its files out in a folder of its own below "/opt" (root's, 0755), so the whole
// program can run in one sandbox.
class CheckBinaryPathTest : public testing::Test {
protected:
    void SetUp() override {
        m_base = qvtest::MakeTempDir("/opt");
        ASSERT_EQ(chmod(m_base.c_str(), 0755), 0);
    }

    std::string At(const std::string& relative) const { return m_base + "/" + relative; }

    // A folder (and the folders above it, root's 0755) with the given mode and owner.
    void Folder(const std::string& relative, mode_t mode = 0755, uid_t owner = 0, gid_t group = 0) {
        const std::string path = At(relative);
        qvtest::WriteFile(path + "/.keep", "");
        ASSERT_EQ(unlink((path + "/.keep").c_str()), 0);
        ASSERT_EQ(chown(path.c_str(), owner, group), 0);
        ASSERT_EQ(chmod(path.c_str(), mode), 0);
    }
    void File(const std::string& relative, mode_t mode = 0755, uid_t owner = 0) {
        qvtest::WriteFile(At(relative),
                          "\x7f"
                          "ELF stand-in",
                          mode);
        ASSERT_EQ(chown(At(relative).c_str(), owner, owner == 0 ? 0 : kOther), 0);
        ASSERT_EQ(chmod(At(relative).c_str(), mode), 0);
    }
    void Link(const std::string& relative, const std::string& target, uid_t owner = 0) {
        ASSERT_EQ(symlink(target.c_str(), At(relative).c_str()), 0) << relative;
        ASSERT_EQ(lchown(At(relative).c_str(), owner, owner == 0 ? 0 : kOther), 0);
    }

    // Checks a path that must be accepted, and that it leads where the system says it does.
    void ExpectAccepted(const std::string& path, const std::string& realPath) {
        BinaryPathCheck result;
        std::string reason;
        ASSERT_TRUE(CheckBinaryPath(path, result, reason)) << path << ": " << reason;
        EXPECT_EQ(result.realPath, realPath) << path;
        char resolved[PATH_MAX];
        ASSERT_NE(realpath(path.c_str(), resolved), nullptr) << path;
        EXPECT_EQ(result.realPath, resolved) << path;
        struct stat status {};
        ASSERT_EQ(stat(path.c_str(), &status), 0);
        EXPECT_EQ(result.device, status.st_dev);
        EXPECT_EQ(result.inode, status.st_ino);
    }
    static void ExpectRefused(const std::string& path, const std::string& expectedReason) {
        BinaryPathCheck result;
        std::string reason;
        EXPECT_FALSE(CheckBinaryPath(path, result, reason)) << path;
        EXPECT_EQ(reason, expectedReason) << path;
        EXPECT_TRUE(result.realPath.empty()) << path;
    }

    std::string m_base;
};

TEST_F(CheckBinaryPathTest, AcceptsPathsThatOnlyRootCanChange) {
    Folder("lib");
    File("lib/plain.so");
    File("lib/libA.so.5");
    Link("lib/libA.so", "libA.so.5");
    Link("lib/libB.so", At("lib/libA.so"));  // a link to a link
    Folder("sticky", 01777);
    File("sticky/direct.so");
    Link("sticky/rootlink.so", "../lib/plain.so");
    Folder("sticky/rootdir");
    File("sticky/rootdir/inner.so");
    Folder("real/sub");
    File("real/up.so");
    Folder("via");
    Link("via/sub", "../real/sub");
    Link("via/root", "/");
    Folder("readonly", 0555);
    File("readonly/ro.so", 0500);

    const struct {
        std::string path;
        std::string realPath;
    } accepted[] = {
        {At("lib/plain.so"), At("lib/plain.so")},
        {At("lib/libA.so"), At("lib/libA.so.5")},
        {At("lib/libB.so"), At("lib/libA.so.5")},
        {At("sticky/direct.so"), At("sticky/direct.so")},
        {At("sticky/rootlink.so"), At("lib/plain.so")},
        {At("sticky/rootdir/inner.so"), At("sticky/rootdir/inner.so")},
        // ".." after a link leads to the real parent, as the system takes it.
        {At("via/sub/../up.so"), At("real/up.so")},
        {At("via/root") + At("lib/plain.so"), At("lib/plain.so")},
        {At("./lib/../lib//plain.so"), At("lib/plain.so")},
        {At("readonly/ro.so"), At("readonly/ro.so")},
    };
    for (const auto& c : accepted)
        ExpectAccepted(c.path, c.realPath);
}

// The wrapper plug-in checks the libraries it loads on the same table: both checks give every path
// the same answer.
TEST_F(CheckBinaryPathTest, GivesEveryPathOfTheSharedTableItsAnswer) {
    for (const qvtest::TrustPathCase& c : qvtest::LayOutTrustPathCases(m_base)) {
        BinaryPathCheck result;
        std::string reason;
        EXPECT_EQ(CheckBinaryPath(c.path, result, reason), c.accepted) << c.name << ": " << reason;
        if (c.accepted) {
            const bool mine = c.path.find("sticky/mine") != std::string::npos;
            EXPECT_EQ(result.realPath, At(mine ? "sticky/mine.so" : "good.so")) << c.name;
        }
    }
}

// The libraries a module brings: the wrapper plug-in checks the identity SDK's on the same table.
TEST_F(CheckBinaryPathTest, TheLibrariesAModuleBringsPassTheSharedTable) {
    for (const qvtest::LibraryDependencyCase& c : qvtest::LayOutLibraryDependencyCases(m_base)) {
        BinaryPathCheck module;
        std::string reason;
        ASSERT_TRUE(CheckBinaryPath(c.library, module, reason)) << c.name << ": " << reason;
        ModuleLibraryCounts counts;
        EXPECT_EQ(CheckModuleLibraries(module, reason, &counts), c.accepted) << c.name << ": " << reason;
        if (!c.accepted) {
            EXPECT_NE(reason.find(c.mentioned), std::string::npos) << c.name << ": " << reason;
        }
        EXPECT_GE(counts.objectsRead, 1u) << c.name;
        // Each file is read once; an object is looked at again only with what it was not yet
        // looked at with, so neither count grows beyond the layout's own files.
        if (c.mostObjectsRead != 0) {
            EXPECT_LE(counts.objectsRead, c.mostObjectsRead) << c.name;
            EXPECT_LE(counts.objectsChecked, c.mostObjectsRead) << c.name;
        }
    }
}

// A module run by another user may name a folder that user cannot search (one left over from the
// module's build, under a folder of root's only root may enter): the loader passes over it, and
// so does the check. A folder of another user that this user cannot search is still refused: its
// owner may open it and fill it at any time.
TEST_F(CheckBinaryPathTest, AFolderTheUserCannotSearchIsPassedOverWhenRootOrTheUserOwnsIt) {
    constexpr uid_t kUser = 1234;
    const std::string plain = qvtest::SyntheticLibrary({}, nullptr, nullptr);
    Folder("root/build/lib", 0755);
    Folder("root", 0700);
    Folder("theirs/build/lib", 0755, kOther);
    Folder("theirs", 0700, kOther);
    Folder("mine/build/lib", 0755, kUser);
    Folder("mine", 0700, kUser);
    ASSERT_EQ(chmod(At("mine").c_str(), 0), 0);
    Folder("mod/lib");
    Folder("mod/lib/tls", 0700);
    qvtest::WriteFile(At("mod/lib/libdep.so"), plain, 0755);
    const auto module = [&](const std::string& name, const std::string& runPath) {
        qvtest::WriteFile(At("mod/" + name),
                          qvtest::SyntheticLibrary({"libdep.so"}, runPath.c_str(), nullptr), 0755);
        return At("mod/" + name);
    };
    const struct {
        std::string path;
        bool accepted;
        std::string mentioned;
    } cases[] = {
        {module("root.so", At("root/build/lib") + ":$ORIGIN/lib"), true, ""},
        {module("mine.so", At("mine/build/lib") + ":$ORIGIN/lib"), true, ""},
        // A sub-folder the loader tries that this user may not search (tls, root's 0700).
        {module("sub.so", "$ORIGIN/lib"), true, ""},
        {module("theirs.so", At("theirs/build/lib") + ":$ORIGIN/lib"), false,
         "folder " + At("theirs") + " is owned by another user"},
    };
    for (const auto& c : cases) {
        const std::string answer = idstdtest::InChild([&] {
            idstdtest::BecomeUser(kUser);
            BinaryPathCheck checked;
            std::string reason;
            if (!CheckBinaryPath(c.path, checked, reason))
                return "path refused: " + reason;
            return CheckModuleLibraries(checked, reason) ? std::string("accepted") : "refused: " + reason;
        });
        if (c.accepted) {
            EXPECT_EQ(answer, "accepted") << c.path;
        } else {
            EXPECT_EQ(answer.rfind("refused: ", 0), 0u) << c.path << ": " << answer;
            EXPECT_NE(answer.find(c.mentioned), std::string::npos) << c.path << ": " << answer;
        }
    }
}

// The check answers every layout of the shared table as the loader's own search does: it accepts
// a layout exactly when nothing the loader tries or maps there (its own report, not the check's
// idea of it) could be changed by anyone but root, on every processor the loader is asked about
// (this one, with capabilities masked, and other models under qemu-x86_64). Folders named by $LIB
// or $PLATFORM are refused whatever the loader makes of them on this machine, so their layout is
// left out.
TEST_F(CheckBinaryPathTest, TheLibraryCheckAnswersAsTheLoadersOwnSearch) {
    const std::string notReady = qvtest::LoaderMachinesNotReady();
    ASSERT_EQ(notReady, "") << "the loader cannot be asked about every processor";
    const std::string work = qvtest::LoaderWorkingFolder(m_base);
    const qvtest::LoaderMachine haswell = qvtest::LoaderMachines()[3];
    for (const qvtest::LibraryDependencyCase& c : qvtest::LayOutLibraryDependencyCases(m_base)) {
        if (c.name.find("$LIB") != std::string::npos)
            continue;
        // The loader of an Intel processor does try the sub-folders of its platform name.
        if (c.name.find("sub-folder haswell") != std::string::npos ||
            c.name.find("sub-folder tls/haswell") != std::string::npos) {
            std::string why;
            const qvtest::LoaderSearch search = qvtest::AskLoader(c.library, work, haswell, why);
            EXPECT_THAT(search.tried, testing::Contains(c.mentioned + "/libdep.so")) << c.name << ": " << why;
        }
        std::string why;
        const bool loaderSafe = qvtest::LoaderTakesOnlyRootsFiles(c.library, m_base, work, why);
        BinaryPathCheck module;
        std::string reason;
        ASSERT_TRUE(CheckBinaryPath(c.library, module, reason)) << c.name << ": " << reason;
        EXPECT_EQ(c.accepted, loaderSafe) << c.name << ": the loader: " << why;
        EXPECT_EQ(CheckModuleLibraries(module, reason), loaderSafe)
            << c.name << ": the check says " << (reason.empty() ? "accepted" : reason)
            << "; the loader: " << why;
    }
}

// A name in the dynamic section is read up to its zero byte, whatever its length up to 4,095
// bytes; a longer one is refused. Read from memory and from the file, as the check reads it (a
// few bytes first, the rest only for a longer name).
TEST_F(CheckBinaryPathTest, ReadsNamesOfEveryLengthUpToTheLongest) {
    for (const size_t length : {1, 127, 128, 129, 4000, 4095, 4096, 5000}) {
        const std::string name = "lib" + std::string(length - 1, 'a');
        const std::string longName(length, 'b');
        const std::string bytes =
            qvtest::SyntheticLibrary({name.substr(0, length)}, nullptr, longName.c_str());
        ElfDynamicNames names;
        std::string reason;
        const bool read = ReadElfDynamicNames(reinterpret_cast<const unsigned char*>(bytes.data()),
                                              bytes.size(), names, reason);
        EXPECT_EQ(read, length < 4096) << length << ": " << reason;
        if (read) {
            EXPECT_THAT(names.needed, testing::ElementsAre(name.substr(0, length))) << length;
            EXPECT_THAT(names.rPath, testing::ElementsAre(longName)) << length;
        }
        const std::string folder = "names" + std::to_string(length);
        qvtest::WriteFile(At(folder + "/mod.so"), bytes, 0755);
        BinaryPathCheck module;
        ASSERT_TRUE(CheckBinaryPath(At(folder + "/mod.so"), module, reason)) << reason;
        // The RPATH folder, relative, is refused by the check once the names are read.
        EXPECT_FALSE(CheckModuleLibraries(module, reason)) << length;
        EXPECT_NE(reason.find(read ? "searches the working folder" : "cannot be read as a library"),
                  std::string::npos)
            << length << ": " << reason;
    }
}

// The dynamic names of a library of the system, read as the check reads them.
bool SystemNames(const std::string& path, ElfDynamicNames& names) {
    std::string bytes;
    try {
        bytes = qvtest::ReadFile(path);
    } catch (const std::exception&) {
        return false;
    }
    std::string reason;
    return ReadElfDynamicNames(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), names,
                               reason) &&
           !names.foreign;
}

// A chain of the system's own libraries, none with RUNPATH or RPATH: first needs second, which
// needs third, a name first does not need itself. Found in the loader's cache of this machine;
// false when it holds none.
bool SystemChain(std::string& first, std::string& second, std::string& third) {
    std::vector<LoaderCacheEntry> cache;
    std::string reason;
    if (!ReadLoaderCache("/etc/ld.so.cache", cache, reason))
        return false;
    std::map<std::string, std::string> paths;
    for (const LoaderCacheEntry& entry : cache) {
        if (entry.flags == kLoaderCacheNativeFlags && entry.hwcap == 0)
            paths.emplace(entry.name, entry.path);
    }
    std::map<std::string, ElfDynamicNames> read;
    auto names = [&](const std::string& name) -> const ElfDynamicNames* {
        const auto path = paths.find(name);
        if (path == paths.end())
            return nullptr;
        auto known = read.find(name);
        if (known == read.end()) {
            ElfDynamicNames found;
            if (!SystemNames(path->second, found))
                found.foreign = true;
            known = read.emplace(name, found).first;
        }
        const ElfDynamicNames& found = known->second;
        return found.foreign || found.hasRunPath || found.hasRPath ? nullptr : &found;
    };
    for (const auto& candidate : paths) {
        const ElfDynamicNames* one = names(candidate.first);
        if (one == nullptr)
            continue;
        for (const std::string& two : one->needed) {
            const ElfDynamicNames* twoNames = names(two);
            if (twoNames == nullptr)
                continue;
            for (const std::string& three : twoNames->needed) {
                if (three == candidate.first || three.rfind("ld-linux", 0) == 0 || names(three) == nullptr ||
                    std::find(one->needed.begin(), one->needed.end(), three) != one->needed.end())
                    continue;
                first = candidate.first;
                second = two;
                third = three;
                return true;
            }
        }
    }
    return false;
}

// The loader looks the needs of a system library up in the RPATH folders it inherits, and so the
// needs of their needs, down the chain: another user's copy of a name needed only two levels below
// the module, planted beside a module with RPATH, is what the loader maps (its own report says so)
// and the check refuses it. Root's own copy there is accepted, as the loader's choice is then
// root's.
TEST_F(CheckBinaryPathTest, FollowsTheNeedsOfSystemLibrariesDownTheInheritedRPath) {
    std::string first, second, third;
    ASSERT_TRUE(SystemChain(first, second, third))
        << "no chain of three system libraries in the loader's cache of this machine";
    const std::string plain = qvtest::SyntheticLibrary({}, nullptr, nullptr);
    for (const bool theirs : {true, false}) {
        const std::string folder = theirs ? "planted" : "roots";
        Folder(folder);
        qvtest::WriteFile(At(folder + "/" + third), plain, 0755);
        if (theirs) {
            ASSERT_EQ(chown(At(folder + "/" + third).c_str(), kOther, kOther), 0);
            ASSERT_EQ(chmod(At(folder + "/" + third).c_str(), 0666), 0);
        }
        qvtest::WriteFile(At(folder + "/mod.so"), qvtest::SyntheticLibrary({first}, nullptr, "$ORIGIN"),
                          0755);
        const qvtest::LoaderSearch search = qvtest::AskLoader(At(folder + "/mod.so"), m_base);
        ASSERT_TRUE(search.finished);
        EXPECT_THAT(search.mapped, testing::Contains(At(folder + "/" + third)))
            << first << " -> " << second << " -> " << third;
        BinaryPathCheck module;
        std::string reason;
        ASSERT_TRUE(CheckBinaryPath(At(folder + "/mod.so"), module, reason)) << reason;
        EXPECT_EQ(CheckModuleLibraries(module, reason), !theirs)
            << first << " -> " << second << " -> " << third << ": " << reason;
        if (theirs) {
            EXPECT_NE(reason.find(At(folder + "/" + third)), std::string::npos) << reason;
        }
    }
}

// The system's own large graphs, which scripts/install-deps brings (gtk and webkit with the
// dialog program, the sound client library with its plug-ins): components each in a folder of
// their own with RPATH $ORIGIN:$ORIGIN/../common, each needing the system library, are accepted;
// every system library is followed once, however many chains of RPATH folders reach it, so the
// objects looked at are the files read, and these cover every file the loader maps.
TEST_F(CheckBinaryPathTest, TheSystemsLargeGraphsCountEachLibraryOnce) {
    for (const std::string need : {"libwebkit2gtk-4.1.so.0", "libgtk-3.so.0", "libpulse.so.0"}) {
        const std::string top = "graph-" + need;
        qvtest::WriteFile(At(top + "/common/libcommon.so.1"),
                          qvtest::SyntheticLibrary({"libc.so.6"}, nullptr, "$ORIGIN"), 0755);
        std::vector<std::string> needs;
        std::string folders;
        for (int c = 0; c < 6; ++c) {
            needs.push_back("libcomponent" + std::to_string(c) + ".so.1");
            qvtest::WriteFile(
                At(top + "/c" + std::to_string(c) + "/" + needs.back()),
                qvtest::SyntheticLibrary({need, "libcommon.so.1"}, nullptr, "$ORIGIN:$ORIGIN/../common"),
                0755);
            folders += "$ORIGIN/c" + std::to_string(c) + ":";
        }
        folders += "$ORIGIN/common";
        qvtest::WriteFile(At(top + "/mod.so"), qvtest::SyntheticLibrary(needs, nullptr, folders.c_str()),
                          0755);
        const qvtest::LoaderSearch search = qvtest::AskLoader(At(top + "/mod.so"), m_base);
        ASSERT_TRUE(search.finished) << need;
        const std::set<std::string> mapped(search.mapped.begin(), search.mapped.end());
        ASSERT_GT(mapped.size(), 10u) << need << " is not installed (scripts/install-deps brings it)";
        BinaryPathCheck module;
        std::string reason;
        ASSERT_TRUE(CheckBinaryPath(At(top + "/mod.so"), module, reason)) << reason;
        ModuleLibraryCounts counts;
        EXPECT_TRUE(CheckModuleLibraries(module, reason, &counts)) << need << ": " << reason;
        EXPECT_EQ(counts.objectsChecked, counts.objectsRead) << need;
        EXPECT_GE(counts.objectsRead, mapped.size()) << need;
    }
}

// The sound client library's own RUNPATH gives the loader its private library, which has none:
// the loader looks that library's needs up in the RPATH folders of the module first, and maps
// another user's copy planted beside a module with RPATH (its own report says so): the check
// refuses it. Under RUNPATH the module passes no folders on, and the loader takes the system's.
TEST_F(CheckBinaryPathTest, FollowsASystemLibrarysOwnRunPath) {
    for (const bool rpath : {true, false}) {
        const std::string folder = rpath ? "pulse-rpath" : "pulse-runpath";
        Folder(folder);
        qvtest::WriteFile(At(folder + "/libsndfile.so.1"), qvtest::SyntheticLibrary({}, nullptr, nullptr),
                          0755);
        ASSERT_EQ(chown(At(folder + "/libsndfile.so.1").c_str(), kOther, kOther), 0);
        qvtest::WriteFile(At(folder + "/mod.so"),
                          qvtest::SyntheticLibrary({"libpulse.so.0"}, rpath ? nullptr : "$ORIGIN",
                                                   rpath ? "$ORIGIN" : nullptr),
                          0755);
        const qvtest::LoaderSearch search = qvtest::AskLoader(At(folder + "/mod.so"), m_base);
        ASSERT_TRUE(search.finished);
        ASSERT_THAT(search.mapped, testing::Contains(testing::HasSubstr("/libpulse.so.0")))
            << "libpulse0 is not installed (scripts/install-deps brings it)";
        EXPECT_EQ(std::find(search.mapped.begin(), search.mapped.end(), At(folder + "/libsndfile.so.1")) !=
                      search.mapped.end(),
                  rpath);
        BinaryPathCheck module;
        std::string reason;
        ASSERT_TRUE(CheckBinaryPath(At(folder + "/mod.so"), module, reason)) << reason;
        EXPECT_EQ(CheckModuleLibraries(module, reason), !rpath) << reason;
        if (rpath) {
            EXPECT_NE(reason.find("library " + At(folder + "/libsndfile.so.1") + " of "), std::string::npos)
                << reason;
        }
    }
}

// The checks of a process keep what they read of the system's libraries while each file stays what
// it was: a system library changed in place between two checks is read again, and what it needs
// now is followed (another user's copy planted beside a module with RPATH is refused, as the
// loader maps it).
TEST_F(CheckBinaryPathTest, ASystemLibraryChangedBetweenChecksIsReadAgain) {
    const std::string system = qvtest::StandInSystemFolder();
    const std::string need = system + "/libqvsysneed.so.1";
    const std::string before = qvtest::ReadFile(need);
    Folder("changed");
    qvtest::WriteFile(At("changed/mod.so"),
                      qvtest::SyntheticLibrary({"libqvsysrun.so.1"}, nullptr, "$ORIGIN"), 0755);
    qvtest::WriteFile(At("changed/libqvsysextra.so.1"), qvtest::SyntheticLibrary({}, nullptr, nullptr), 0755);
    ASSERT_EQ(chown(At("changed/libqvsysextra.so.1").c_str(), kOther, kOther), 0);
    BinaryPathCheck module;
    std::string reason;
    ASSERT_TRUE(CheckBinaryPath(At("changed/mod.so"), module, reason)) << reason;
    EXPECT_TRUE(CheckModuleLibraries(module, reason)) << reason;

    // Written in place: the same file, another content.
    {
        std::FILE* file = std::fopen(need.c_str(), "r+b");
        ASSERT_NE(file, nullptr);
        const std::string now = qvtest::SyntheticLibrary({"libqvsysextra.so.1"}, nullptr, nullptr);
        EXPECT_EQ(std::fwrite(now.data(), 1, now.size(), file), now.size());
        std::fclose(file);
    }
    const qvtest::LoaderSearch search = qvtest::AskLoader(At("changed/mod.so"), m_base);
    EXPECT_THAT(search.mapped, testing::Contains(At("changed/libqvsysextra.so.1")));
    EXPECT_FALSE(CheckModuleLibraries(module, reason));
    EXPECT_NE(reason.find("library " + At("changed/libqvsysextra.so.1") + " of " + need), std::string::npos)
        << reason;
    qvtest::WriteFile(need, before, 0755);
    EXPECT_TRUE(CheckModuleLibraries(module, reason)) << reason;
}

// The guards: more libraries than a check takes are refused, and so is a graph whose chains of
// RPATH folders multiply past what a check looks at (levels of 2 libraries each in a folder of its
// own, each needing both of the next level: 2^24 chains reach the last level), without following
// them all. Fewer levels pass.
TEST_F(CheckBinaryPathTest, AGraphPastTheGuardsIsRefused) {
    const std::string plain = qvtest::SyntheticLibrary({}, nullptr, nullptr);
    Folder("many/lib");
    std::vector<std::string> needs;
    for (int i = 0; i < 1100; ++i) {
        needs.push_back("libmany" + std::to_string(i) + ".so");
        qvtest::WriteFile(At("many/lib/" + needs.back()), plain, 0755);
    }
    qvtest::WriteFile(At("many/mod.so"), qvtest::SyntheticLibrary(needs, "$ORIGIN/lib", nullptr), 0755);
    const auto ladder = [&](int levels) {
        const std::string top = "ladder" + std::to_string(levels);
        std::string folders;
        for (int level = 0; level < levels; ++level) {
            for (const char* side : {"x", "y"}) {
                std::vector<std::string> next;
                if (level + 1 < levels)
                    next = {"lib" + std::to_string(level + 1) + "x.so",
                            "lib" + std::to_string(level + 1) + "y.so"};
                const std::string name = std::to_string(level) + side;
                qvtest::WriteFile(At(top + "/" + name + "/lib" + name + ".so"),
                                  qvtest::SyntheticLibrary(next, nullptr, "$ORIGIN"), 0755);
                folders += (folders.empty() ? "$ORIGIN/" : ":$ORIGIN/") + name;
            }
        }
        qvtest::WriteFile(At(top + "/mod.so"),
                          qvtest::SyntheticLibrary({"lib0x.so", "lib0y.so"}, nullptr, folders.c_str()), 0755);
        return At(top + "/mod.so");
    };
    const struct {
        std::string path;
        bool accepted;
    } cases[] = {{At("many/mod.so"), false}, {ladder(24), false}, {ladder(10), true}};
    for (const auto& c : cases) {
        BinaryPathCheck module;
        std::string reason;
        ASSERT_TRUE(CheckBinaryPath(c.path, module, reason)) << reason;
        ModuleLibraryCounts counts;
        EXPECT_EQ(CheckModuleLibraries(module, reason, &counts), c.accepted) << c.path << ": " << reason;
        if (!c.accepted) {
            EXPECT_EQ(reason, "too many libraries to check") << c.path;
        }
        EXPECT_LE(counts.objectsChecked, 1025u) << c.path;
    }
}

// Checks on several threads at once share what they read of the system's files, while a system
// library is replaced again and again (written beside and renamed over, as packages replace their
// files) by one that needs another library, of which another user planted a copy beside the
// module: every check answers as the library it read asks, accepted or refused for the planted
// copy, and a module that needs only the C++ runtime is accepted throughout.
TEST_F(CheckBinaryPathTest, ChecksOnManyThreadsShareWhatTheyReadOfTheSystem) {
    const std::string system = qvtest::StandInSystemFolder();
    const std::string need = system + "/libqvsysneed.so.1";
    const std::string plain = qvtest::SyntheticLibrary({}, nullptr, nullptr);
    const std::string needing = qvtest::SyntheticLibrary({"libqvsysextra.so.1"}, nullptr, nullptr);
    Folder("threads");
    qvtest::WriteFile(At("threads/mod.so"),
                      qvtest::SyntheticLibrary({"libqvsysrun.so.1"}, nullptr, "$ORIGIN"), 0755);
    qvtest::WriteFile(At("threads/cxx.so"), qvtest::SyntheticLibrary({"libstdc++.so.6"}, nullptr, "$ORIGIN"),
                      0755);
    qvtest::WriteFile(At("threads/libqvsysextra.so.1"), plain, 0755);
    ASSERT_EQ(chown(At("threads/libqvsysextra.so.1").c_str(), kOther, kOther), 0);
    BinaryPathCheck module, cxx;
    std::string reason;
    ASSERT_TRUE(CheckBinaryPath(At("threads/mod.so"), module, reason)) << reason;
    ASSERT_TRUE(CheckBinaryPath(At("threads/cxx.so"), cxx, reason)) << reason;
    const std::string planted = "library " + At("threads/libqvsysextra.so.1") + " of " + need;

    const int rounds = qvtest::SanitizerScaled(300, 10);
    std::atomic<bool> done{false};
    std::atomic<int> wrong{0};
    std::thread replacer([&] {
        for (int round = 0; !done; ++round) {
            qvtest::WriteFile(system + "/.libqvsysneed.next", round % 2 == 0 ? needing : plain, 0755);
            if (rename((system + "/.libqvsysneed.next").c_str(), need.c_str()) != 0)
                ++wrong;
        }
    });
    std::vector<std::thread> checkers;
    for (int t = 0; t < 4; ++t) {
        checkers.emplace_back([&] {
            for (int round = 0; round < rounds; ++round) {
                std::string why;
                if (!CheckModuleLibraries(cxx, why))
                    ++wrong;
                if (!CheckModuleLibraries(module, why) && why.find(planted) == std::string::npos)
                    ++wrong;
            }
        });
    }
    for (std::thread& checker : checkers)
        checker.join();
    done = true;
    replacer.join();
    EXPECT_EQ(wrong, 0);
    qvtest::WriteFile(need, needing, 0755);
    EXPECT_FALSE(CheckModuleLibraries(module, reason));
    EXPECT_NE(reason.find(planted), std::string::npos) << reason;
    qvtest::WriteFile(need, plain, 0755);
    EXPECT_TRUE(CheckModuleLibraries(module, reason)) << reason;
}

// Another user's copy of the need of a library that a system library's own RUNPATH or RPATH gives,
// planted in any sub-folder the loader tries under a module's RPATH folder (the sub-folder itself
// root's), is refused: on a processor whose loader tries that sub-folder, it is what the loader
// maps (this one's own report shows it for the sub-folders it tries).
TEST_F(CheckBinaryPathTest, ANeedOfWhatASystemLibraryBringsPlantedInAnySubFolderIsRefused) {
    qvtest::StandInSystemFolder();
    std::vector<std::string> subs = qvtest::LoaderSubFolders();
    for (const std::string& sub : qvtest::OtherLoaderSubFolders())
        subs.push_back(sub);
    int layout = 0;
    int taken = 0;
    for (const std::string& sub : subs) {
        for (const char* standIn : {"libqvsysrun.so.1", "libqvsysrpath.so.1"}) {
            const std::string folder = "plantedsub" + std::to_string(layout++);
            Folder(folder + "/" + sub);
            const std::string planted = At(folder + "/" + sub + "/libqvsysneed.so.1");
            qvtest::WriteFile(planted, qvtest::SyntheticLibrary({}, nullptr, nullptr), 0755);
            ASSERT_EQ(chown(planted.c_str(), kOther, kOther), 0);
            qvtest::WriteFile(At(folder + "/mod.so"), qvtest::SyntheticLibrary({standIn}, nullptr, "$ORIGIN"),
                              0755);
            const qvtest::LoaderSearch search = qvtest::AskLoader(At(folder + "/mod.so"), m_base);
            const bool tried =
                std::find(search.tried.begin(), search.tried.end(), planted) != search.tried.end();
            if (tried) {
                EXPECT_THAT(search.mapped, testing::Contains(planted)) << sub << ", " << standIn;
                ++taken;
            }
            BinaryPathCheck module;
            std::string reason;
            ASSERT_TRUE(CheckBinaryPath(At(folder + "/mod.so"), module, reason)) << reason;
            EXPECT_FALSE(CheckModuleLibraries(module, reason)) << sub << ", " << standIn;
            EXPECT_NE(reason.find("library " + planted + " of "), std::string::npos) << sub << ": " << reason;
        }
    }
    // This processor's loader tries some of them (its instruction set levels at least).
    EXPECT_GT(taken, 0);
}

// Sub-folders that no loader run here tries (those of Xeon Phi and of AVX-512 on Intel, a level
// under glibc-hwcaps this C library does not know) are covered all the same: another user's
// library planted there is refused. A user who cannot list glibc-hwcaps (root's, 0711) still has
// its instruction set levels looked up by name.
TEST_F(CheckBinaryPathTest, CoversTheSubFoldersOfEveryProcessor) {
    constexpr uid_t kUser = 1234;
    const std::string plain = qvtest::SyntheticLibrary({}, nullptr, nullptr);
    const std::string module = qvtest::SyntheticLibrary({"libdep.so"}, "$ORIGIN", nullptr);
    struct Case {
        std::string name;
        std::string library;
        bool asUser;
        std::string mentioned;  // empty: accepted
    };
    std::vector<Case> cases;
    int layout = 0;
    for (const std::string& sub : qvtest::OtherLoaderSubFolders()) {
        for (const bool theirs : {true, false}) {
            const std::string folder = "other" + std::to_string(layout++);
            Folder(folder + "/" + sub, theirs ? 0755 : 0777, theirs ? kOther : 0);
            qvtest::WriteFile(At(folder + "/" + sub + "/libdep.so"), plain, 0755);
            ASSERT_EQ(chown(At(folder + "/" + sub + "/libdep.so").c_str(), kOther, kOther), 0);
            qvtest::WriteFile(At(folder + "/libdep.so"), plain, 0755);
            qvtest::WriteFile(At(folder + "/mod.so"), module, 0755);
            cases.push_back(
                {sub + (theirs ? " of another user" : " others may write"), At(folder + "/mod.so"), false,
                 "(folder " + At(folder + "/" + sub) +
                     (theirs ? " is owned by another user)" : " is writable by group or others)")});
        }
    }
    // glibc-hwcaps that the user may search but not list: a level is found by its name, a folder of
    // another name is not (nor would the loader of this C library search it).
    Folder("unlisted/glibc-hwcaps/x86-64-v3");
    Folder("unlisted/glibc-hwcaps", 0711);
    qvtest::WriteFile(At("unlisted/glibc-hwcaps/x86-64-v3/libdep.so"), plain, 0755);
    ASSERT_EQ(chown(At("unlisted/glibc-hwcaps/x86-64-v3/libdep.so").c_str(), kOther, kOther), 0);
    qvtest::WriteFile(At("unlisted/mod.so"), module, 0755);
    cases.push_back(
        {"a level in glibc-hwcaps the user cannot list", At("unlisted/mod.so"), true,
         "file " + At("unlisted/glibc-hwcaps/x86-64-v3/libdep.so") + " is owned by another user"});
    Folder("unnamed/glibc-hwcaps/private", 0755, kOther);
    Folder("unnamed/glibc-hwcaps", 0711);
    qvtest::WriteFile(At("unnamed/glibc-hwcaps/private/libdep.so"), plain, 0755);
    qvtest::WriteFile(At("unnamed/libdep.so"), plain, 0755);
    qvtest::WriteFile(At("unnamed/mod.so"), module, 0755);
    cases.push_back(
        {"a folder of another name in glibc-hwcaps the user cannot list", At("unnamed/mod.so"), true, ""});
    cases.push_back({"a folder of another name in glibc-hwcaps root can list", At("unnamed/mod.so"), false,
                     "(folder " + At("unnamed/glibc-hwcaps/private") + " is owned by another user)"});

    for (const Case& c : cases) {
        auto check = [&] {
            BinaryPathCheck checked;
            std::string reason;
            if (!CheckBinaryPath(c.library, checked, reason))
                return "path refused: " + reason;
            return CheckModuleLibraries(checked, reason) ? std::string("accepted") : "refused: " + reason;
        };
        const std::string answer = c.asUser ? idstdtest::InChild([&] {
            idstdtest::BecomeUser(kUser);
            return check();
        })
                                            : check();
        if (c.mentioned.empty()) {
            EXPECT_EQ(answer, "accepted") << c.name;
        } else {
            EXPECT_EQ(answer.rfind("refused: ", 0), 0u) << c.name << ": " << answer;
            EXPECT_NE(answer.find(c.mentioned), std::string::npos) << c.name << ": " << answer;
        }
    }
}

TEST_F(CheckBinaryPathTest, RefusesWhatAnotherUserCouldChangeAndSaysWhy) {
    Folder("safe");
    File("safe/lib.so");
    // A link planted in a folder its group can write, to a library root owns.
    Folder("groupw", 0775, 0, kOtherGroup);
    Link("groupw/lib.so", At("safe/lib.so"));
    // A safe link to a library in a folder anyone can write.
    Folder("open", 0777);
    File("open/lib.so");
    Folder("safe2");
    Link("safe2/lib.so", "../open/lib.so");
    // A folder others can write, higher up.
    Folder("open2/sub");
    ASSERT_EQ(chmod(At("open2").c_str(), 0777), 0);
    File("open2/sub/lib.so");
    // Folders owned by another user: the module's own, and its parent.
    Folder("theirs", 0755, kOther);
    File("theirs/lib.so");
    Folder("theirparent/sub");
    ASSERT_EQ(chown(At("theirparent").c_str(), kOther, kOther), 0);
    File("theirparent/sub/lib.so");
    // In a sticky folder: a link and a folder of another user.
    Folder("sticky", 01777);
    Link("sticky/planted.so", At("safe/lib.so"), kOther);
    Folder("sticky/userdir", 0755, kOther);
    File("sticky/userdir/lib.so");
    File("sticky/users.so", 0755, kOther);
    // The file itself.
    Folder("files");
    File("files/other.so", 0755, kOther);
    File("files/group.so", 0775);
    File("files/world.so", 0757);
    ASSERT_EQ(mkfifo(At("files/fifo.so").c_str(), 0644), 0);
    Folder("files/dir.so");
    Link("files/dangling.so", "missing.so");
    Link("files/loop1.so", "loop2.so");
    Link("files/loop2.so", "loop1.so");

    const struct {
        std::string path;
        std::string reason;
    } refused[] = {
        {"relative/lib.so", "not an absolute path"},
        {"", "not an absolute path"},
        {At("groupw/lib.so"), "folder " + At("groupw") + " is writable by group or others"},
        {At("safe2/lib.so"), "folder " + At("open") + " is writable by group or others"},
        {At("open2/sub/lib.so"), "folder " + At("open2") + " is writable by group or others"},
        {At("theirs/lib.so"), "folder " + At("theirs") + " is owned by another user"},
        {At("theirparent/sub/lib.so"), "folder " + At("theirparent") + " is owned by another user"},
        {At("sticky/planted.so"),
         At("sticky/planted.so") + " is owned by another user in a folder that others may write"},
        {At("sticky/userdir/lib.so"),
         At("sticky/userdir") + " is owned by another user in a folder that others may write"},
        {At("sticky/users.so"),
         At("sticky/users.so") + " is owned by another user in a folder that others may write"},
        {At("files/other.so"), "file " + At("files/other.so") + " is owned by another user"},
        {At("files/group.so"), "file " + At("files/group.so") + " is writable by group or others"},
        {At("files/world.so"), "file " + At("files/world.so") + " is writable by group or others"},
        {At("files/fifo.so"), At("files/fifo.so") + " is not a regular file"},
        {At("files/dir.so"), At("files/dir.so") + " is not a regular file"},
        {At("files/missing.so"), At("files/missing.so") + ": No such file or directory"},
        {At("files/dangling.so"), At("files/missing.so") + ": No such file or directory"},
        {At("files/loop1.so"), At("files/loop1.so") + ": too many levels of symbolic links"},
        {At("safe/lib.so/more.so"), At("safe/lib.so") + ": Not a directory"},
        {At("safe/lib.so/"), At("safe/lib.so") + ": Not a directory"},
    };
    for (const auto& c : refused)
        ExpectRefused(c.path, c.reason);
}

TEST_F(CheckBinaryPathTest, FollowsAsManyLinksAsTheSystemDoes) {
    Folder("chain");
    File("chain/lib.so");
    // link0 -> lib.so, linkN -> link(N-1): opening linkN follows N + 1 links.
    Link("chain/link0", "lib.so");
    for (int i = 1; i <= 40; ++i)
        Link("chain/link" + std::to_string(i), "link" + std::to_string(i - 1));
    for (int last : {38, 39, 40}) {
        const std::string path = At("chain/link" + std::to_string(last));
        // The system's answer: the file, or "too many levels of symbolic links". Any other failure
        // says nothing about the limit, and is tried again.
        int fd = -1;
        int error = 0;
        for (int attempt = 0; attempt < 100; ++attempt) {
            fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
            error = errno;
            if (fd >= 0 || error == ELOOP)
                break;
        }
        ASSERT_TRUE(fd >= 0 || error == ELOOP) << path << ": " << std::strerror(error);
        const bool systemFollows = fd >= 0;
        if (fd >= 0)
            close(fd);
        BinaryPathCheck result;
        std::string reason;
        EXPECT_EQ(CheckBinaryPath(path, result, reason), systemFollows) << path << ": " << reason;
    }
    ExpectAccepted(At("chain/link39"), At("chain/lib.so"));
    ExpectRefused(At("chain/link40"), At("chain/link0") + ": too many levels of symbolic links");
}

TEST_F(CheckBinaryPathTest, TheEffectiveUsersOwnFoldersAndFilesAreTrusted) {
    // A user's folder inside the sticky "/tmp", with the user's own module in it.
    const std::string tmp = qvtest::MakeTempDir("/tmp");
    ASSERT_EQ(chown(tmp.c_str(), kOther, kOther), 0);
    ASSERT_EQ(chmod(tmp.c_str(), 0755), 0);
    qvtest::WriteFile(tmp + "/plugins/lib.so", "x", 0755);
    ASSERT_EQ(chown((tmp + "/plugins").c_str(), kOther, kOther), 0);
    ASSERT_EQ(chown((tmp + "/plugins/lib.so").c_str(), kOther, kOther), 0);
    qvtest::WriteFile(tmp + "/plugins/stranger.so", "x", 0755);
    ASSERT_EQ(chown((tmp + "/plugins/stranger.so").c_str(), kOther + 1, kOther + 1), 0);
    Folder("lib");
    File("lib/root.so");

    const auto check = [](const std::string& path) {
        BinaryPathCheck result;
        std::string reason;
        return CheckBinaryPath(path, result, reason) ? "accepted " + result.realPath : reason;
    };
    const std::string asUser = idstdtest::InChild([&] {
        idstdtest::BecomeUser(kOther);
        return check(tmp + "/plugins/lib.so") + "\n" + check(At("lib/root.so")) + "\n" +
               check(tmp + "/plugins/stranger.so");
    });
    EXPECT_EQ(asUser, "accepted " + tmp + "/plugins/lib.so\naccepted " + At("lib/root.so") + "\nfile " + tmp +
                          "/plugins/stranger.so is owned by another user");
    // The same folder is another user's to root.
    EXPECT_EQ(check(tmp + "/plugins/lib.so"),
              tmp + " is owned by another user in a folder that others may write");
}

TEST_F(CheckBinaryPathTest, AUserSwappingEntriesAtAnyLevelNeverGetsAPathAccepted) {
    // The user's own module, and a folder of theirs holding one.
    const std::string own = qvtest::MakeTempDir("/tmp");
    ASSERT_EQ(chown(own.c_str(), kOther, kOther), 0);
    ASSERT_EQ(chmod(own.c_str(), 0755), 0);
    Folder("safe");
    File("safe/lib.so");
    // 1. The module's name in a folder anyone can write: the root-owned module against the user's.
    Folder("open", 0777);
    File("open/lib.so");
    File("open/evil.so", 0755, kOther);
    // 2. A folder on the way, in a folder anyone can write: root's against the user's.
    Folder("open2/sub");
    ASSERT_EQ(chmod(At("open2").c_str(), 0777), 0);
    File("open2/sub/lib.so");
    Folder("open2/evil", 0755, kOther);
    File("open2/evil/lib.so", 0755, kOther);
    // 3. A link of the user's in a sticky folder, leading to root's folder or the user's.
    Folder("sticky", 01777);
    Link("sticky/dir", At("safe"), kOther);
    Link("sticky/evil", own, kOther);
    qvtest::WriteFile(own + "/lib.so", "x", 0755);
    ASSERT_EQ(chown((own + "/lib.so").c_str(), kOther, kOther), 0);
    // 4. A link in the user's own folder in "/tmp", leading to root's folder or the user's.
    const std::string links = qvtest::MakeTempDir("/tmp");
    ASSERT_EQ(chmod(links.c_str(), 0755), 0);
    ASSERT_EQ(chown(links.c_str(), kOther, kOther), 0);
    ASSERT_EQ(symlink(At("safe").c_str(), (links + "/dir").c_str()), 0);
    ASSERT_EQ(symlink(own.c_str(), (links + "/evil").c_str()), 0);
    ASSERT_EQ(lchown((links + "/dir").c_str(), kOther, kOther), 0);
    ASSERT_EQ(lchown((links + "/evil").c_str(), kOther, kOther), 0);

    const struct {
        std::string path, a, b;
    } races[] = {
        {At("open/lib.so"), At("open/lib.so"), At("open/evil.so")},
        {At("open2/sub/lib.so"), At("open2/sub"), At("open2/evil")},
        {At("sticky/dir/lib.so"), At("sticky/dir"), At("sticky/evil")},
        {links + "/dir/lib.so", links + "/dir", links + "/evil"},
    };
    for (const auto& race : races) {
        qvtest::SwapRacer racer(race.a, race.b, kOther, kOther);
        ASSERT_TRUE(racer.Started()) << race.path;
        int accepted = 0;
        for (int i = 0; i < 2000; ++i) {
            BinaryPathCheck result;
            std::string reason;
            if (CheckBinaryPath(race.path, result, reason))
                ++accepted;
        }
        EXPECT_GT(racer.Stop(), 0u) << race.path;
        EXPECT_EQ(accepted, 0) << race.path;
    }
}

// The libraries a module brings, while another user swaps, in a sticky folder, a link of theirs to
// root's library folder with a folder of theirs holding their own library: named by the module's
// RUNPATH, and reached through a link of root's where the loader looks for a sub-folder. No answer
// ever accepts what that user could change.
TEST_F(CheckBinaryPathTest, AUserSwappingAFolderTheLoaderSearchesNeverGetsTheLibrariesAccepted) {
    const std::string plain = qvtest::SyntheticLibrary({}, nullptr, nullptr);
    Folder("good/lib");
    qvtest::WriteFile(At("good/lib/libdep.so"), plain, 0755);
    Folder("sticky", 01777);
    for (const std::string& name : {std::string("dir"), std::string("t")}) {
        Link("sticky/" + name, At("good/lib"), kOther);
        Folder("sticky/" + name + "evil", 0755, kOther);
        qvtest::WriteFile(At("sticky/" + name + "evil/libdep.so"), plain, 0755);
        ASSERT_EQ(chown(At("sticky/" + name + "evil/libdep.so").c_str(), kOther, kOther), 0);
    }
    Folder("mods");
    qvtest::WriteFile(At("mods/runpath.so"),
                      qvtest::SyntheticLibrary({"libdep.so"}, At("sticky/dir").c_str(), nullptr), 0755);
    Folder("mods2");
    qvtest::WriteFile(At("mods2/libdep.so"), plain, 0755);
    Link("mods2/tls", At("sticky/t"));
    qvtest::WriteFile(At("mods2/sub.so"), qvtest::SyntheticLibrary({"libdep.so"}, "$ORIGIN", nullptr), 0755);

    const struct {
        std::string module, a, b;
    } races[] = {
        {At("mods/runpath.so"), At("sticky/dir"), At("sticky/direvil")},
        {At("mods2/sub.so"), At("sticky/t"), At("sticky/tevil")},
    };
    for (const auto& race : races) {
        BinaryPathCheck module;
        std::string reason;
        ASSERT_TRUE(CheckBinaryPath(race.module, module, reason)) << reason;
        qvtest::SwapRacer racer(race.a, race.b, kOther, kOther);
        ASSERT_TRUE(racer.Started()) << race.module;
        int accepted = 0;
        for (int i = 0; i < 2000; ++i) {
            if (CheckModuleLibraries(module, reason))
                ++accepted;
        }
        EXPECT_GT(racer.Stop(), 0u) << race.module;
        EXPECT_EQ(accepted, 0) << race.module;
    }
}

}  // namespace
