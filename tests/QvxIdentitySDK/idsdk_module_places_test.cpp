// Where the identity SDK loads its module from: each kind of filesystem a machine may hold it on,
// and each sub-folder the loader tries under the module's own folder. Each scenario is one run of
// the driver (a fresh process).
#include <cctype>
#include <filesystem>
#include <tuple>

#include "idsdk_e2e_fixture.h"
#include "library_dependency_cases.h"
#include "mounted_filesystem.h"

namespace {

// A test name from a parameter's text.
std::string NameOf(std::string text) {
    for (char& c : text) {
        if (!std::isalnum(static_cast<unsigned char>(c)))
            c = '_';
    }
    return text;
}

// The module lies on each kind of filesystem a machine may load it from. On some (btrfs, overlays
// whose layers lie on different filesystems) stat() names a file by another device than the
// kernel's list of mappings does: the good module loads from every one all the same, and an object
// that is not the checked file is still refused on every one.
class IdsdkOnFilesystem : public IdsdkEndToEnd,
                          public testing::WithParamInterface<std::tuple<std::string, bool>> {};

TEST_P(IdsdkOnFilesystem, LoadsTheModuleOnlyWhenTheLoadedObjectIsTheCheckedFile) {
    const std::string kind = std::get<0>(GetParam());
    const bool swapped = std::get<1>(GetParam());
    const std::string folder = kPluginFolder + "/2.0";
    const std::string module = folder + "/libQvxSSOClient.so";
    InstallHelper();
    WriteCompatibility({Entry("libQvxSSOClient.so", folder, "2.0")});
    qvtest::WriteFile(kClientConfig, "{}");
    qvtest::MountedFilesystem filesystem(kind, folder, [](const std::string& at) {
        InstallModule(at, "libQvxSSOClient.so");
        InstallModule(at, "staged.so", "NullClient");
        InstallModule(at + "/host", "libHostHelper.so", "Impostor");
    });
    ASSERT_EQ(filesystem.Error(), "");

    if (!swapped) {
        const std::vector<std::string> commands = {"init", "token:64", "deinit"};
        const auto result = Run(commands);
        EXPECT_THAT(Answers(result, commands),
                    ElementsAre("init 1000", testing::StartsWith("token:64 1000"), "deinit 1000"))
            << result.out;
        EXPECT_THAT(JournalLines(kLoaded), ElementsAre(module));
        return;
    }
    // The host holds another object under the module's name: the module's file replaced after the
    // host loaded it, or, where the filesystem cannot be written (squashfs), another library on it
    // that calls itself by the module's path.
    const std::vector<std::string> commands =
        kind == "squashfs" ? std::vector<std::string>{"dlopen:" + folder + "/host/libHostHelper.so", "init"}
                           : std::vector<std::string>{"dlopen:" + module,
                                                      "rename:" + folder + "/staged.so:" + module, "init"};
    const auto result = Run(commands);
    ASSERT_FALSE(Answers(result, commands).empty()) << result.out;
    EXPECT_EQ(Answers(result, commands).back(), "init 3005") << result.out;
    EXPECT_THAT(result.out, HasSubstr(" is not the checked file " + module));
    EXPECT_TRUE(JournalLinesStarting("GetSSOClientFactory(").empty())
        << "an object that is not the checked file was used";
}

INSTANTIATE_TEST_SUITE_P(Kinds, IdsdkOnFilesystem,
                         testing::Combine(testing::ValuesIn(qvtest::FilesystemKinds()), testing::Bool()),
                         [](const testing::TestParamInfo<std::tuple<std::string, bool>>& info) {
                             return std::get<0>(info.param) +
                                    (std::get<1>(info.param) ? "_swapped" : "_good");
                         });

// The loader tries sub-folders of the module's RUNPATH folder before the folder itself, which ones
// depending on the processor (those of Intel's platform names and of AVX-512 too). A library
// planted in one that another user owns or that others may write never runs, though root's own
// lies beside the module.
class IdsdkLoaderSubFolders : public IdsdkEndToEnd,
                              public testing::WithParamInterface<std::tuple<std::string, bool>> {};

TEST_P(IdsdkLoaderSubFolders, ALibraryPlantedThereNeverRuns) {
    const bool theirs = std::get<1>(GetParam());
    const std::string folder = kPluginFolder + "/2.0";
    InstallHelper();
    InstallModule(folder, "libQvxSSOClient.so", "Dependency");
    InstallModule(folder, kDependencyName, "Dep");
    WriteCompatibility({Entry("libQvxSSOClient.so", folder, "2.0")});
    qvtest::WriteFile(kClientConfig, "{}");
    const std::string sub = folder + "/" + std::get<0>(GetParam());
    std::filesystem::create_directories(sub);
    ASSERT_EQ(theirs ? chown(sub.c_str(), kOther, kOther) : chmod(sub.c_str(), 0777), 0);
    Plant(sub, kOther, 0755);
    const std::vector<std::string> commands = {"init", "deinit"};
    const auto result = Run(commands);
    EXPECT_THAT(Answers(result, commands), ElementsAre("init 3005", "deinit 1000")) << result.out;
    EXPECT_THAT(result.out, HasSubstr(" searched for the libraries of " + folder + "/libQvxSSOClient.so"));
    EXPECT_THAT(result.out,
                HasSubstr("(folder " + sub +
                          (theirs ? " is owned by another user)" : " is writable by group or others)")));
    EXPECT_FALSE(qvtest::PathExists(kLoaded)) << "code of the module or its libraries ran";
}

std::vector<std::string> EverySubFolder() {
    std::vector<std::string> folders = qvtest::LoaderSubFolders();
    for (const std::string& folder : qvtest::OtherLoaderSubFolders())
        folders.push_back(folder);
    return folders;
}

INSTANTIATE_TEST_SUITE_P(Each, IdsdkLoaderSubFolders,
                         testing::Combine(testing::ValuesIn(EverySubFolder()), testing::Bool()),
                         [](const testing::TestParamInfo<std::tuple<std::string, bool>>& info) {
                             return NameOf(std::get<0>(info.param)) +
                                    (std::get<1>(info.param) ? "_of_another_user" : "_writable_by_others");
                         });

// A system library's own RUNPATH (or RPATH) gives the loader a library of the system's with
// neither, whose needs the loader looks up in the RPATH folders of the module that led to it
// first: a library another user planted beside a module with RPATH never runs.
TEST_F(IdsdkEndToEnd, ALibraryPlantedForALibraryThatASystemLibraryBringsNeverRuns) {
    qvtest::StandInSystemFolder();
    const std::string folder = kPluginFolder + "/2.0";
    InstallHelper();
    WriteCompatibility({Entry("libQvxSSOClient.so", folder, "2.0")});
    qvtest::WriteFile(kClientConfig, "{}");
    for (const char* standIn : {"libqvsysrun.so.1", "libqvsysrpath.so.1"}) {
        qvtest::WriteFile(folder + "/libQvxSSOClient.so",
                          qvtest::SyntheticLibrary({standIn}, nullptr, "$ORIGIN"), 0755);
        // The stand-in system library needs, through the library it brings, libqvsysneed.so.1.
        qvtest::CopyFile(kPlantedDependency, folder + "/libqvsysneed.so.1");
        ASSERT_EQ(chown((folder + "/libqvsysneed.so.1").c_str(), kOther, kOther), 0);
        const std::vector<std::string> commands = {"init", "deinit"};
        const auto result = Run(commands);
        EXPECT_THAT(Answers(result, commands), ElementsAre("init 3005", "deinit 1000"))
            << standIn << result.out;
        EXPECT_THAT(result.out, HasSubstr("library " + folder + "/libqvsysneed.so.1 of ")) << standIn;
        EXPECT_FALSE(qvtest::PathExists(kLoaded)) << standIn << ": code of the module or its libraries ran";
    }
}

}  // namespace
