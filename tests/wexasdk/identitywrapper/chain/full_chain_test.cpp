// The whole chain: the host stand-in, the real plug-in, the real identity SDK and the stand-in
// identity client plug-in module, answering "GetUserID" and "Login".
#include <gtest/gtest.h>

#include <string>

#include "../../../QvxIdentitySDK/idsdk_test_support.h"
#include "plugin_host.h"
#include "test_files.h"

using idwrappertest::CountContaining;
using idwrappertest::HostRun;
using idwrappertest::PluginLayout;
using idwrappertest::Start;

namespace {

// The real identity SDK beside the plug-in, with its client configuration; the sign-in helper,
// the module and the version-compatibility file where the SDK looks for them under "/opt".
PluginLayout ChainLayout(const std::string& control) {
    PluginLayout layout;
    qvtest::CopyFile(QV_REAL_IDSDK, layout.pluginDir + "/libQvxIdentitySDK.so");
    qvtest::WriteFile(layout.pluginDir + "/QvxIdentitySDK.config",
                      R"({"ssoServer": {"supportBothLocalAndAdmin": true}})");
    idsdktest::InstallStandardPlugin();
    idsdktest::WriteControl(control);
    layout.env["QV_IDSDK_STANDIN_JOURNAL"] = idsdktest::kJournal;
    layout.env["QV_IDSDK_STANDIN_CONTROL"] = idsdktest::kControl;
    return layout;
}

}  // namespace

TEST(FullChain, GetUserIdAndLoginOfASignedInUser) {
    PluginLayout layout = ChainLayout("user.0=chain-user-42\ntext.GetOAuth2AccessToken=chain-token-7\n");
    HostRun run = layout.Run(Start() +
                             "send u GetUserID {\"idsdk\": 1, \"access_token\": 1}\n"
                             "send l Login {\"idsdk\": 1}\n"
                             "finalize\n");
    EXPECT_EQ(run.Reply("u"),
              "{\n"
              "    \"_returnCode\": 0,\n"
              "    \"access_token\": \"chain-token-7\",\n"
              "    \"user_info\": {\n"
              "        \"logged_in\": true,\n"
              "        \"provider_name\": \"Identity\",\n"
              "        \"user_id\": \"chain-user-42\"\n"
              "    }\n"
              "}");
    EXPECT_EQ(run.Reply("l"),
              "{\n"
              "    \"_returnCode\": 0,\n"
              "    \"user_info\": {\n"
              "        \"logged_in\": true,\n"
              "        \"provider_name\": \"Identity\",\n"
              "        \"user_id\": \"chain-user-42\"\n"
              "    }\n"
              "}");
    std::vector<std::string> journal = idsdktest::JournalLines();
    EXPECT_EQ(CountContaining(journal, "ISSOClient::GetUserInfo"), 2);
    EXPECT_EQ(CountContaining(journal, "ISSOClient::GetOAuth2AccessToken"), 1);
    EXPECT_EQ(CountContaining(journal, "ISSOClient::Login"), 0);
    // Each request initialised the SDK and set both product configurations.
    EXPECT_EQ(CountContaining(journal, "ISSOClient::SetProductConfig"), 4);
}

TEST(FullChain, LoginStartsTheSignInAndWaits) {
    PluginLayout layout = ChainLayout("bool.IsLoggedIn=0\n");
    qvtest::WriteFile("/tmp/wexadebug", "");
    HostRun run = layout.Run(Start() + "send l Login {\"idsdk\": 1, \"wait\": 300}\n");
    EXPECT_EQ(run.Reply("l"), "{\n    \"_returnCode\": 0\n}");
    EXPECT_EQ(CountContaining(idsdktest::JournalLines(), "ISSOClient::Login"), 1);
    EXPECT_TRUE(run.Logged(5, "IDSDKWrapper::Login: login to completed in"));
    EXPECT_TRUE(run.Logged(2, "IDSDKWrapper::GetUserID user is not logged in yet"));
}
