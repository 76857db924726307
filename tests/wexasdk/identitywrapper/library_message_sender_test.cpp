// The host side of the library message protocol, driving the built plug-in: locating it under a
// configured folder, loading it, sending messages, and refusing a copy others could have written.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "LibraryMessageSender.h"
#include "Logger.h"
#include "test_files.h"

using Quorvex::WEXADesktopSDK::JsonValue;
using Quorvex::WEXADesktopSDK::LibraryMessageSender;
using Quorvex::WEXADesktopSDK::LibraryMessageSender_AutoSetLibraryPath;
using Quorvex::WEXADesktopSDK::WEXAString;

namespace {

const char kPlugin[] = "libWexaSDKIdentityWrapper.so";

bool Mapped(const std::string& text) {
    std::ifstream maps("/proc/self/maps");
    for (std::string line; std::getline(maps, line);) {
        if (line.find(text) != std::string::npos) {
            return true;
        }
    }
    return false;
}

std::string Text(const JsonValue& value) {
    WEXAString text = static_cast<WEXAString>(value);
    return text.c_str() == nullptr ? "<null>" : text.c_str();
}

}  // namespace

TEST(LibraryMessageSender, LoadsAConfiguredCopyAndSendsMessages) {
    const std::string folder = qvtest::MakeTempDir();
    qvtest::CopyFile(QV_WRAPPER_PLUGIN, folder + "/" + kPlugin);
    // The folder set here is the one the sender searches, and GetLibraryPath must give it back
    // unchanged.
    LibraryMessageSender_AutoSetLibraryPath configured(folder.c_str(), false);
    EXPECT_EQ(LibraryMessageSender::GetLibraryPath().str(), folder);
    {
        // The inner scope makes the sender's destructor run while the configured folder is still
        // set.
        LibraryMessageSender sender(kPlugin, nullptr);
        // The copy is expected to be found by joining the configured folder and the module name
        // with "/", e.g. the temporary folder + "/" + "libWexaSDKIdentityWrapper.so".
        EXPECT_EQ(sender.LocateLibrary(true).str(), folder + "/" + kPlugin);
        ASSERT_EQ(sender.Load(), 0);
        EXPECT_TRUE(sender.IsLoaded());
        EXPECT_EQ(sender.GetState(), 0);  // the plug-in's InitializeEx answered 0
        EXPECT_TRUE(Mapped(folder + "/" + kPlugin));

        JsonValue reply;
        // An unknown message name: the returned 2 must also appear as "_returnCode" in the reply.
        EXPECT_EQ(sender.ProcessMessage("Nope", JsonValue(), reply), 2);
        EXPECT_EQ(static_cast<int>(reply["_returnCode"]), 2);

        // Arguments come as name/value pairs ended by nullptr. "a" gets "1", and "b" with a null
        // value reads back as an empty string. The nullptr ends the list, so "never" and "read"
        // are not passed. The expected return is 8.
        EXPECT_EQ(sender.ProcessMessageWithArguments("Login", reply, "a", "1", "b", nullptr, "never", "read"),
                  8);
        EXPECT_EQ(Text(reply["a"]), "1");
        EXPECT_EQ(Text(reply["b"]), "");
        EXPECT_FALSE(reply.HasKey("never"));

        // With only the ending nullptr no arguments are passed. A count of exactly one key in the
        // reused reply shows the earlier keys were replaced, not merged.
        EXPECT_EQ(sender.ProcessMessageWithArguments("GetUserID", reply, nullptr), 0);
        EXPECT_EQ(reply.GetCount(), 1);

        // UnLoad clears IsLoaded even though the file stays mapped.
        sender.UnLoad();
        EXPECT_FALSE(sender.IsLoaded());
        // This plug-in is never unmapped once loaded (a host thread may still be in it).
        EXPECT_TRUE(Mapped(folder + "/" + kPlugin));
        // Loaded again on demand.
        EXPECT_EQ(sender.ProcessMessage("Nope", JsonValue(), reply), 2);
        EXPECT_TRUE(sender.IsLoaded());
    }
}

TEST(LibraryMessageSender, ACopyOthersCouldHaveWrittenIsNeverLoaded) {
    const std::string folder = qvtest::MakeTempDir();
    const std::string plugin = folder + "/" + kPlugin;
    qvtest::CopyFile(QV_WRAPPER_PLUGIN, plugin);
    // Mode 0777 makes the copy writable by group and others. The sender must then refuse it at
    // every entry point: LoadLibraryWithPath fails, Load returns 1, nothing gets mapped, and
    // ProcessMessage returns the same 1 and leaves the reply null.
    ASSERT_EQ(::chmod(plugin.c_str(), 0777), 0);
    LibraryMessageSender_AutoSetLibraryPath configured(folder.c_str(), false);
    LibraryMessageSender sender(kPlugin, nullptr);
    EXPECT_EQ(sender.LoadLibraryWithPath(folder), false);
    EXPECT_EQ(sender.Load(), 1);
    EXPECT_FALSE(Mapped(plugin));
    JsonValue reply;
    EXPECT_EQ(sender.ProcessMessage("Nope", JsonValue(), reply), 1);
    EXPECT_TRUE(reply.IsNull());
}

TEST(LibraryMessageSender, MissingFolderAndNamesOfTheExports) {
    LibraryMessageSender sender(kPlugin, nullptr);
    // A folder that does not exist fails without loading anything.
    EXPECT_FALSE(sender.LoadLibraryWithPath("/tmp/no-such-folder"));
    EXPECT_FALSE(sender.IsLoaded());
    // 12 counts as disabled, the answer after which the next test's plug-in is dropped for good;
    // the ordinary 2 does not.
    EXPECT_TRUE(LibraryMessageSender::IsDisabled(12));
    EXPECT_FALSE(LibraryMessageSender::IsDisabled(2));
    EXPECT_EQ(sender.GetModuleName().str(), kPlugin);
    // The temporary path is a fixed folder suffixed with this process's id, e.g. "bin_4242" for
    // pid 4242.
    EXPECT_EQ(LibraryMessageSender::GetTempLibraryPath().str(),
              "/opt/Quorvex/WexaDesktopSDK/bin_" + std::to_string(::getpid()));
}

namespace {

// The second library copied into each folder below; the tests steer it through the QV_PLUGIN_*
// environment variables.
const char kStandin[] = "libWexaPluginStandin.so";

// Returns a new temporary folder holding a copy of that library under kStandin's name.
std::string StandinFolder() {
    const std::string folder = qvtest::MakeTempDir();
    qvtest::CopyFile(QV_STANDIN_PLUGIN, folder + "/" + kStandin);
    return folder;
}

}  // namespace

TEST(LibraryMessageSender, APlugInThatAnswers12IsUnloadedForGood) {
    const std::string folder = StandinFolder();
    ::setenv("QV_PLUGIN_INIT", "12", 1);
    ::setenv("QV_PLUGIN_JOURNAL", (folder + "/journal").c_str(), 1);
    LibraryMessageSender_AutoSetLibraryPath configured(folder.c_str(), false);
    LibraryMessageSender sender(kStandin, nullptr);
    // Load returns the init answer 12, and the library is released at once and no longer mapped.
    EXPECT_EQ(sender.Load(), 12);
    EXPECT_FALSE(sender.IsLoaded());
    EXPECT_FALSE(Mapped(folder + "/" + kStandin));
    ::setenv("QV_PLUGIN_INIT", "0", 1);
    // With QV_PLUGIN_INIT set back to 0, Load and ProcessMessage still return 12 without calling
    // into the library again.
    EXPECT_EQ(sender.Load(), 12);
    JsonValue reply;
    EXPECT_EQ(sender.ProcessMessage("m", JsonValue(), reply), 12);
    // Initialised once with the (empty) initialisation text, finalised when unloaded, never asked again.
    EXPECT_EQ(qvtest::ReadFile(folder + "/journal"), "InitializeEx \nFinalize\n");
}

TEST(LibraryMessageSender, ReturnCodesComeFromTheReply) {
    const std::string folder = StandinFolder();
    ::setenv("QV_PLUGIN_JOURNAL", (folder + "/journal").c_str(), 1);
    LibraryMessageSender_AutoSetLibraryPath configured(folder.c_str(), false);
    LibraryMessageSender sender(kStandin, nullptr);
    // Each case pairs the reply text given through QV_PLUGIN_REPLY with the code expected. A
    // "_returnCode" of 7 is passed through, while a reply lacking it, text that is not JSON, or
    // "@null" all give 2.
    const struct {
        const char* reply;
        int code;
    } cases[] = {{"{\"_returnCode\": 7, \"x\": 1}", 7}, {"{\"x\": 1}", 2}, {"not json", 2}, {"@null", 2}};
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.reply);
        ::setenv("QV_PLUGIN_REPLY", entry.reply, 1);
        // A fresh request each round, which the journal records as JSON with four-space
        // indentation.
        JsonValue request;
        request["k"].SetString("v");
        JsonValue reply;
        EXPECT_EQ(sender.ProcessMessage("m", request, reply), entry.code);
    }
    // Every reply went back to the plug-in, the null one too.
    const std::string journal = qvtest::ReadFile(folder + "/journal");
    EXPECT_NE(journal.find("ProcessMessage m {\n    \"k\": \"v\"\n}"), std::string::npos) << journal;
    // Counts every "FreeMessage" by restarting the search one past each hit; the four cases must
    // give four frees.
    size_t frees = 0;
    for (size_t at = journal.find("FreeMessage"); at != std::string::npos;
         at = journal.find("FreeMessage", at + 1)) {
        ++frees;
    }
    EXPECT_EQ(frees, 4u);
    EXPECT_NE(journal.find("FreeMessage null"), std::string::npos);
}
