// Where the plug-in loads the identity SDK from: each kind of filesystem a machine may hold it on,
// and each sub-folder the loader tries under the SDK's own folder. Through the real plug-in in the
// host stand-in.
#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <filesystem>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "library_dependency_cases.h"
#include "mounted_filesystem.h"
#include "plugin_host.h"
#include "test_files.h"

using idwrappertest::HostRun;
using idwrappertest::kUserReply;
using idwrappertest::PluginLayout;
using idwrappertest::Start;

namespace {

// Every sub-folder a loader may try, on this processor or another.
std::vector<std::string> EveryLoaderSubFolder() {
    std::vector<std::string> folders = qvtest::LoaderSubFolders();
    for (const std::string& folder : qvtest::OtherLoaderSubFolders()) {
        folders.push_back(folder);
    }
    return folders;
}

const char kRefused[] = "{\n    \"_returnCode\": 2000\n}";

// The library the "withdep" identity SDK build needs, as built and as another user would plant it.
const std::string kDependency = "libQvxSSOClientStandinDep.so";
const std::string kBuiltDependency = std::string(QV_STANDIN_MODULE_DIR) + "/" + kDependency;
const std::string kPlantedDependency = std::string(QV_STANDIN_MODULE_DIR) + "/planted/" + kDependency;

using Place = std::tuple<std::string, bool>;

std::string NameOf(std::string text) {
    for (char& c : text) {
        if (!std::isalnum(static_cast<unsigned char>(c))) {
            c = '_';
        }
    }
    return text;
}

}  // namespace

// The plug-in and the identity SDK lie on each kind of filesystem a machine may load them from. On
// some (btrfs, overlays whose layers lie on different filesystems) stat() names a file by another
// device than the kernel's list of mappings does: the SDK loads from every one all the same, and an
// object the host holds under its name that is not the file checked is refused on every one.
class PluginOnFilesystem : public testing::TestWithParam<Place> {};

TEST_P(PluginOnFilesystem, LoadsTheSdkOnlyWhenTheLoadedObjectIsTheCheckedFile) {
    const std::string kind = std::get<0>(GetParam());
    const bool swapped = std::get<1>(GetParam());
    PluginLayout layout;
    layout.Control("logged_in=1\n");
    // The plug-in and the SDK in <root>/current/fs, the filesystem's top folder.
    const std::string current = layout.root + "/current";
    layout.pluginDir = current + "/fs";
    layout.plugin = layout.pluginDir + "/libWexaSDKIdentityWrapper.so";
    const auto fill = [&layout](const std::string& variant) {
        return [&layout, variant](const std::string& at) {
            qvtest::CopyFile(QV_WRAPPER_PLUGIN, at + "/libWexaSDKIdentityWrapper.so");
            layout.PutSdk(variant, at);
            ::mkdir((at + "/staged").c_str(), 0755);
            layout.PutSdk("v3", at + "/staged");
        };
    };
    qvtest::MountedFilesystem filesystem(kind, layout.pluginDir, fill("v2"));
    ASSERT_EQ(filesystem.Error(), "");
    const std::string sdk = layout.pluginDir + "/libQvxIdentitySDK.so";

    if (!swapped) {
        HostRun run = layout.Run(Start() + "send u GetUserID {\"idsdk\": 1}\n");
        ASSERT_TRUE(run.child.exited) << run.child.err;
        EXPECT_EQ(run.Reply("u"), kUserReply) << testing::PrintToString(run.Logs());
        return;
    }
    // The host loads the SDK first; then the file behind its name is replaced: renamed over on the
    // same filesystem, or, where it cannot be written (squashfs), the folder holding the mount is
    // swapped for one holding another filesystem of the kind with another build at the same path.
    std::string swap = "rename " + layout.pluginDir + "/staged/libQvxIdentitySDK.so " + sdk + "\n";
    const std::string next = layout.root + "/next";
    const bool readOnly = kind == "squashfs";
    std::unique_ptr<qvtest::MountedFilesystem> other;
    if (readOnly) {
        other = std::make_unique<qvtest::MountedFilesystem>(kind, next + "/fs", fill("v3"));
        ASSERT_EQ(other->Error(), "");
        swap = "rename " + current + " " + layout.root + "/old\nrename " + next + " " + current + "\n";
    }
    HostRun run = layout.Run("sdk-load " + sdk + "\n" + swap + Start() + "send u GetUserID {\"idsdk\": 1}\n");
    ASSERT_TRUE(run.child.exited) << run.child.err;
    EXPECT_EQ(run.Of("RENAMED").size(), readOnly ? 2u : 1u);
    for (const auto& renamed : run.Of("RENAMED")) {
        EXPECT_EQ(renamed.tag, "ok");
    }
    EXPECT_EQ(run.Reply("u"), kRefused);
    EXPECT_TRUE(run.Logged(2, "The loaded object is not the checked file " + sdk))
        << testing::PrintToString(run.Logs());
    if (readOnly) {
        // Back where they were mounted, so that each is unmounted by its own path.
        EXPECT_EQ(::rename(current.c_str(), next.c_str()), 0);
        EXPECT_EQ(::rename((layout.root + "/old").c_str(), current.c_str()), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, PluginOnFilesystem,
                         testing::Combine(testing::ValuesIn(qvtest::FilesystemKinds()), testing::Bool()),
                         [](const testing::TestParamInfo<Place>& info) {
                             return std::get<0>(info.param) +
                                    (std::get<1>(info.param) ? "_swapped" : "_good");
                         });

// The loader tries sub-folders of the identity SDK's RUNPATH folder before the folder itself: which
// ones depends on the processor (an Intel processor's "haswell", say) and the version of the C
// library. A library planted in one that another user owns or that others may write never runs,
// though the SDK's own lies beside it, whichever processor this is.
class PluginLoaderSubFolders : public testing::TestWithParam<Place> {};

TEST_P(PluginLoaderSubFolders, ALibraryPlantedThereNeverRuns) {
    const bool theirs = std::get<1>(GetParam());
    PluginLayout layout;
    layout.Control("logged_in=1\n");
    layout.env["QV_IDSDK_STANDIN_LOADED"] = layout.root + "/planted-ran";
    layout.PutSdk("withdep", layout.pluginDir);
    qvtest::CopyFile(kBuiltDependency, layout.pluginDir + "/" + kDependency);
    const std::string sub = layout.pluginDir + "/" + std::get<0>(GetParam());
    std::filesystem::create_directories(sub);
    ASSERT_EQ(theirs ? ::chown(sub.c_str(), 4321, 4321) : ::chmod(sub.c_str(), 0777), 0);
    qvtest::CopyFile(kPlantedDependency, sub + "/" + kDependency);
    ASSERT_EQ(::chown((sub + "/" + kDependency).c_str(), 4321, 4321), 0);
    HostRun run = layout.Run(Start() + "send u GetUserID {\"idsdk\": 1}\n");
    ASSERT_TRUE(run.child.exited) << run.child.err;
    EXPECT_FALSE(qvtest::PathExists(layout.root + "/planted-ran")) << "a planted library ran";
    EXPECT_EQ(run.Reply("u"), kRefused);
    EXPECT_TRUE(layout.Journal().empty());
    EXPECT_TRUE(run.Logged(
        2, theirs ? "which is in the folder " + sub + ", which is owned by another user"
                  : "which is reached through the folder " + sub + ", which is writable by group or others"))
        << testing::PrintToString(run.Logs());
}

INSTANTIATE_TEST_SUITE_P(Each, PluginLoaderSubFolders,
                         testing::Combine(testing::ValuesIn(EveryLoaderSubFolder()), testing::Bool()),
                         [](const testing::TestParamInfo<Place>& info) {
                             return NameOf(std::get<0>(info.param)) +
                                    (std::get<1>(info.param) ? "_of_another_user" : "_writable_by_others");
                         });

// A file of root's that takes the name of a sub-folder the loader tries in the identity SDK's
// RUNPATH folder: the loader passes over the path, and the SDK loads with its library beside it.
class PluginFileNamedLikeASubFolder : public testing::TestWithParam<std::string> {};

TEST_P(PluginFileNamedLikeASubFolder, LeavesTheSdkLoading) {
    PluginLayout layout;
    layout.Control("logged_in=1\n");
    layout.PutSdk("withdep", layout.pluginDir);
    qvtest::CopyFile(kBuiltDependency, layout.pluginDir + "/" + kDependency);
    const std::string name = GetParam();
    if (name.find('/') != std::string::npos) {
        std::filesystem::create_directories(layout.pluginDir + "/" + name.substr(0, name.rfind('/')));
    }
    qvtest::WriteFile(layout.pluginDir + "/" + name, "not a folder", 0644);
    HostRun run = layout.Run(Start() + "send u GetUserID {\"idsdk\": 1}\n");
    ASSERT_TRUE(run.child.exited) << run.child.err;
    EXPECT_EQ(run.Reply("u"), kUserReply) << testing::PrintToString(run.Logs());
}

INSTANTIATE_TEST_SUITE_P(Each, PluginFileNamedLikeASubFolder,
                         testing::Values("tls", "x86_64", "haswell", "glibc-hwcaps", "tls/x86_64",
                                         "glibc-hwcaps/x86-64-v3"),
                         [](const testing::TestParamInfo<std::string>& info) { return NameOf(info.param); });

// A build of the identity SDK with RPATH $ORIGIN needs a library of the system's, and a library of
// the system's without RUNPATH is among what the loader maps for it: the loader looks that
// library's own needs up in the SDK's folder before the system's. Another user's copy of such a need
// planted there runs when the host loads the SDK itself, plainly; the plug-in refuses the SDK and
// the planted library never runs. Root's own copy in its place loads and answers.
struct PlantedSystemNeed {
    const char* name;
    const char* sdk;          // the stand-in SDK build
    const char* plantedFrom;  // the stand-in folder holding the planted library
    const char* planted;      // the need planted beside the SDK
};

void PrintTo(const PlantedSystemNeed& need, std::ostream* out) {
    *out << need.name;
}

class PluginSystemLibraryNeeds : public testing::TestWithParam<PlantedSystemNeed> {};

TEST_P(PluginSystemLibraryNeeds, APlantedNeedNeverRuns) {
    const PlantedSystemNeed& need = GetParam();
    PluginLayout layout;
    layout.Control("logged_in=1\n");
    const std::string marker = layout.root + "/planted-ran";
    layout.env["QV_IDSDK_STANDIN_LOADED"] = marker;
    const std::string sdk = layout.PutSdk(need.sdk, layout.pluginDir);
    const std::string planted = layout.pluginDir + "/" + need.planted;
    qvtest::CopyFile(std::string(QV_IDSDK_STANDIN_ROOT) + "/" + need.plantedFrom + "/" + need.planted,
                     planted);
    ASSERT_EQ(::chown(planted.c_str(), 4321, 4321), 0);
    ASSERT_EQ(::chmod(planted.c_str(), 0644), 0);

    // The loader itself takes the planted copy: the layout is a real attack.
    HostRun plain = layout.Run("sdk-load " + sdk + "\n");
    ASSERT_TRUE(plain.child.exited) << plain.child.err;
    ASSERT_EQ(plain.Of("SDK-LOADED").size(), 1u);
    EXPECT_EQ(plain.Of("SDK-LOADED")[0].tag, "ok") << plain.child.err;
    ASSERT_TRUE(qvtest::PathExists(marker)) << "a plain load of this layout did not run the planted library";
    ASSERT_EQ(::unlink(marker.c_str()), 0);

    HostRun run = layout.Run(Start() + "send u GetUserID {\"idsdk\": 1}\n");
    ASSERT_TRUE(run.child.exited) << run.child.err;
    EXPECT_FALSE(qvtest::PathExists(marker)) << "a planted library ran";
    EXPECT_EQ(run.Reply("u"), kRefused);
    EXPECT_TRUE(run.Logged(2, "needs the library " + planted + ", which is owned by another user (4321)"))
        << testing::PrintToString(run.Logs());

    // Root's own copy in its place: the SDK loads and answers.
    ASSERT_EQ(::chown(planted.c_str(), 0, 0), 0);
    HostRun good = layout.Run(Start() + "send u GetUserID {\"idsdk\": 1}\n");
    ASSERT_TRUE(good.child.exited) << good.child.err;
    EXPECT_TRUE(qvtest::PathExists(marker));
    EXPECT_EQ(good.Reply("u"), kUserReply) << testing::PrintToString(good.Logs());
}

// libxml2.so.2 has no RUNPATH, and liblzma.so.5 is one of its needs; libpulse.so.0's own RUNPATH
// gives the loader libpulsecommon, which has none, and libsndfile.so.1 is one of its needs.
INSTANTIATE_TEST_SUITE_P(
    Each, PluginSystemLibraryNeeds,
    testing::Values(PlantedSystemNeed{"NeedOfASystemLibrary", "withsystem", "plantedsystem", "liblzma.so.5"},
                    PlantedSystemNeed{"NeedOfTheLibraryASystemLibrarysRunPathGives", "withpulse",
                                      "plantedpulse", "libsndfile.so.1"}),
    [](const testing::TestParamInfo<PlantedSystemNeed>& info) { return std::string(info.param.name); });
