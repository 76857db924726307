// Where the plug-in takes the identity SDK from: only a file that nobody but root and the
// effective user can change, along its whole path and through every link, loaded by its real path.
// Attacker cases through the real plug-in in the host stand-in.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "plugin_host.h"
#include "test_files.h"

using idwrappertest::CountContaining;
using idwrappertest::HostRun;
using idwrappertest::kUserReply;
using idwrappertest::PluginLayout;
using idwrappertest::Start;

namespace {

const char kRefused[] = "{\n    \"_returnCode\": 2000\n}";

// The SDK as a real file libQvxIdentitySDK.so.5 in the folder, reached through a link named
// libQvxIdentitySDK.so in the link's folder.
void LinkSdk(const PluginLayout& layout, const std::string& realFolder, const std::string& linkFolder,
             bool relative) {
    ::mkdir(realFolder.c_str(), 0755);
    std::string real = layout.PutSdk("full", realFolder);
    ASSERT_EQ(::rename(real.c_str(), (real + ".5").c_str()), 0);
    std::string target = relative ? "libQvxIdentitySDK.so.5" : real + ".5";
    ASSERT_EQ(::symlink(target.c_str(), (linkFolder + "/libQvxIdentitySDK.so").c_str()), 0);
}

}  // namespace

TEST(PluginPaths, WholePathRule) {
    const struct {
        const char* name;
        std::function<void(const PluginLayout&)> arrange;
        const char* reason;  // null: the SDK is loaded
    } cases[] = {
        {"a root-owned link to the library beside it",
         [](const PluginLayout& l) { LinkSdk(l, l.pluginDir, l.pluginDir, true); }, nullptr},
        {"a link to a sound folder elsewhere",
         [](const PluginLayout& l) { LinkSdk(l, l.root + "/lib", l.pluginDir, false); }, nullptr},
        {"a root-owned module directly in a sticky folder",
         [](const PluginLayout& l) {
             l.PutSdk("full", l.pluginDir);
             ::chmod(l.pluginDir.c_str(), 01777);
         },
         nullptr},
        {"a link planted in a group-writable folder",
         [](const PluginLayout& l) {
             LinkSdk(l, l.root + "/lib", l.pluginDir, false);
             ::chmod(l.pluginDir.c_str(), 0775);
         },
         "which is writable by group or others"},
        {"a link into a group-writable folder",
         [](const PluginLayout& l) {
             LinkSdk(l, l.root + "/lib", l.pluginDir, false);
             ::chmod((l.root + "/lib").c_str(), 0775);
         },
         "which is writable by group or others"},
        {"a folder higher up that others can write",
         [](const PluginLayout& l) {
             l.PutSdk("full", l.pluginDir);
             ::chmod(l.root.c_str(), 0757);
         },
         "which is writable by group or others"},
        {"the module's folder owned by another user",
         [](const PluginLayout& l) {
             l.PutSdk("full", l.pluginDir);
             ASSERT_EQ(::chown(l.pluginDir.c_str(), 4321, 4321), 0);
         },
         "which is owned by another user (4321)"},
        {"a folder higher up, in the sticky /tmp, owned by another user",
         [](const PluginLayout& l) {
             l.PutSdk("full", l.pluginDir);
             ASSERT_EQ(::chown(l.root.c_str(), 4321, 4321), 0);
         },
         "which another user (4321) owns in the shared folder /tmp"},
        {"a link another user planted in a sticky folder",
         [](const PluginLayout& l) {
             LinkSdk(l, l.root + "/lib", l.pluginDir, false);
             ::chmod(l.pluginDir.c_str(), 01777);
             ASSERT_EQ(::lchown((l.pluginDir + "/libQvxIdentitySDK.so").c_str(), 4321, 4321), 0);
         },
         "which another user (4321) owns in the shared folder"},
        {"a FIFO in the module's place",
         [](const PluginLayout& l) {
             ASSERT_EQ(::mkfifo((l.pluginDir + "/libQvxIdentitySDK.so").c_str(), 0644), 0);
         },
         "is not a regular file"},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.name);
        PluginLayout layout;
        layout.Control("logged_in=1\n");
        entry.arrange(layout);
        HostRun run =
            layout.Run(Start() + "send u GetUserID {\"idsdk\": 1}\nmapped libQvxIdentitySDK.so.5\n");
        ASSERT_TRUE(run.child.exited) << run.child.err;
        if (entry.reason == nullptr) {
            EXPECT_EQ(run.Reply("u"), kUserReply) << testing::PrintToString(run.Logs());
        } else {
            EXPECT_EQ(run.Reply("u"), kRefused);
            EXPECT_TRUE(layout.Journal().empty());
            EXPECT_TRUE(run.Logged(2, entry.reason)) << testing::PrintToString(run.Logs());
            EXPECT_TRUE(run.Logged(2, "so it is not loaded")) << testing::PrintToString(run.Logs());
        }
    }
}

// A module reached through a link is loaded under its real name.
TEST(PluginPaths, LinkedModuleIsLoadedUnderItsRealPath) {
    PluginLayout layout;
    layout.Control("logged_in=1\n");
    LinkSdk(layout, layout.pluginDir, layout.pluginDir, true);
    HostRun run = layout.Run(Start() + "send u GetUserID {\"idsdk\": 1}\nmapped libQvxIdentitySDK.so.5\n");
    EXPECT_EQ(run.Reply("u"), kUserReply);
    ASSERT_EQ(run.Of("MAPPED").size(), 1u);
    EXPECT_EQ(run.Of("MAPPED")[0].tag, "yes");
}

// The host runs as an ordinary user whose own folder lies in the sticky "/tmp": its own copy loads;
// a copy another user owns in the same place does not.
TEST(PluginPaths, EffectiveUsersOwnFolderInStickyTmp) {
    for (uid_t sdkOwner : {1234u, 0u, 4321u}) {
        SCOPED_TRACE(sdkOwner);
        PluginLayout layout;
        layout.uid = 1234;
        layout.Control("logged_in=1\n");
        std::string sdk = layout.PutSdk("full", layout.pluginDir);
        for (const std::string& path : {layout.root, layout.hostDir, layout.pluginDir, layout.host,
                                        layout.plugin, layout.root + "/control"}) {
            ASSERT_EQ(::chown(path.c_str(), 1234, 1234), 0) << path;
        }
        ASSERT_EQ(::chmod(layout.root.c_str(), 0755), 0);
        ASSERT_EQ(::chown(sdk.c_str(), sdkOwner, sdkOwner), 0);
        HostRun run = layout.Run(Start() + "send u GetUserID {\"idsdk\": 1}\n");
        ASSERT_TRUE(run.child.exited) << run.child.err;
        if (sdkOwner == 4321u) {
            EXPECT_EQ(run.Reply("u"), kRefused);
            EXPECT_TRUE(run.Logged(2, "is owned by another user (4321)"))
                << testing::PrintToString(run.Logs());
        } else {
            EXPECT_EQ(run.Reply("u"), kUserReply) << testing::PrintToString(run.Logs());
        }
    }
}

// A racer swaps the sound SDK and its own library in a folder everyone can write, while the host
// loads the SDK afresh for every request: the folder is refused, so the racer's code never runs.
TEST(PluginPaths, RacerInAFolderOthersCanWriteNeverGetsItsCodeRun) {
    PluginLayout layout;
    layout.Control("logged_in=1\n");
    const std::string marker = layout.root + "/constructor-ran";
    layout.env["QV_CONSTRUCTOR_MARKER"] = marker;
    const std::string sdk = layout.PutSdk("full", layout.pluginDir);
    const std::string spare = layout.pluginDir + "/spare.so";
    qvtest::CopyFile(std::string(QV_IDSDK_STANDIN_ROOT) + "/constructor/libQvxIdentitySDK.so", spare);
    ASSERT_EQ(::chown(spare.c_str(), 4321, 4321), 0);
    ASSERT_EQ(::chmod(layout.pluginDir.c_str(), 0777), 0);

    std::atomic<bool> stop{false};
    std::atomic<long> swaps{0};
    std::thread racer([&] {
        while (!stop.load()) {
            if (::renameat2(AT_FDCWD, sdk.c_str(), AT_FDCWD, spare.c_str(), RENAME_EXCHANGE) == 0) {
                ++swaps;
            }
        }
    });
    std::string script = Start();
    for (int i = 0; i < 300; ++i) {
        script += "send u GetUserID {\"idsdk\": 1}\nfinalize\n";
    }
    HostRun run = layout.Run(script);
    stop = true;
    racer.join();
    ASSERT_TRUE(run.child.exited) << run.child.err;
    EXPECT_GT(swaps.load(), 0);
    EXPECT_FALSE(qvtest::PathExists(marker));
    ASSERT_EQ(run.Of("REPLY").size(), 300u);
    for (const auto& reply : run.Of("REPLY")) {
        EXPECT_EQ(reply.payload, kRefused);
    }
    // The host's log function goes with each Finalize; the first request's refusal reached it.
    EXPECT_TRUE(run.Logged(2, "which is writable by group or others")) << testing::PrintToString(run.Logs());
}
