// The exported manager class and the C interface used together, in sequence and from several
// threads: both count on one initialisation and see one live core, so that whichever takes the
// core down ends what the other held (run in the address- and thread-sanitizer builds too).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "QvxIdentitySDK/IdServicesMgr.h"
#include "QvxIdentitySDK/idsdk.h"
#include "idsdk_inprocess.h"

namespace {

using namespace idsdktest;
using Quorvex::IdentityServices::IdServicesMgr;
using testing::ElementsAre;
using testing::IsEmpty;

// Each case starts without the installation, journal and files of the one before.
const bool kSandboxFilesRemovedAfterEachTest = qvtest::AfterEachTest(RemoveSandboxFiles);

std::atomic<int> g_eventCount{0};
void CountEvent(idsdk_event_type, idsdk_status_code, void*) {
    ++g_eventCount;
}

std::atomic<int> g_callsAfterRemoval{0};
void MustNotBeCalled(idsdk_event_type, idsdk_status_code, void*) {
    ++g_callsAfterRemoval;
}

TEST(IdsdkMixedInterfaces, TheClassTakingTheCoreDownEndsWhatTheCInterfaceHeld) {
    UseStandinInProcess("events=1:1000\n");
    g_callsAfterRemoval = 0;
    ASSERT_EQ(idsdk_init(), 1000);
    idsdk_product_config handle = idsdk_create_product_config("client", "scope");
    ASSERT_NE(handle, nullptr);
    idsdk_set_product_line_name(handle, "old line");
    ASSERT_EQ(idsdk_add_event_callback(&MustNotBeCalled, nullptr), 1000);
    // The class's Uninitialize undoes the one initialisation the C interface made.
    EXPECT_EQ(IdServicesMgr::Uninitialize(), 1000);
    EXPECT_FALSE(idsdk_get_boolean(IDSDK_BOOL_INITIALIZED));
    EXPECT_EQ(idsdk_set_product_config(0, handle), 2000);
    EXPECT_THAT(JournalLinesStarting("ISSOClient::RemoveObserver("), testing::SizeIs(1));
    NameConfigurationInProcess();
    ASSERT_EQ(IdServicesMgr::Initialize(), 1000);
    // The handle's configuration went with its core: nothing happens, and there is nothing to hand
    // on until a configuration is created on the new core.
    idsdk_set_product_build_id(handle, "stale build");
    EXPECT_EQ(idsdk_set_product_config(0, handle), 3004);
    EXPECT_EQ(idsdk_dispatch_events(), 1000);
    EXPECT_EQ(g_callsAfterRemoval.load(), 0) << "a callback of the old core was called";
    ASSERT_EQ(idsdk_create_product_config("client2", nullptr), handle);
    idsdk_set_product_build_id(handle, "build");
    EXPECT_EQ(idsdk_set_product_config(1, handle), 1000);
    // The new core's configuration starts empty: nothing of the old one is handed on.
    EXPECT_THAT(JournalLinesStarting("ISSOClient::SetProductConfig("),
                ElementsAre("ISSOClient::SetProductConfig(1,\"client2\",\"\",\"\",\"\",\"build\")"));
    // And the other way round: the C interface undoes the class's initialisation.
    EXPECT_EQ(idsdk_deinit(), 1000);
    EXPECT_FALSE(IdServicesMgr::IsInitialized());
    EXPECT_EQ(IdServicesMgr::GetInstance(), nullptr);
    EXPECT_EQ(JournalLinesStarting("ISSOClientModule::Initialize(").size(), 2u);
    EXPECT_EQ(JournalLinesStarting("ISSOClientModule::Uninitialize(").size(), 2u);
    EXPECT_THAT(ClientCallsWhileDown(), IsEmpty());
}

TEST(IdsdkMixedInterfaces, AManagerPointerKeptFromAnEarlierCoreStaysUsable) {
    UseStandinInProcess();
    ASSERT_EQ(IdServicesMgr::Initialize(), 1000);
    IdServicesMgr* kept = IdServicesMgr::GetInstance();
    ASSERT_NE(kept, nullptr);
    ASSERT_NE(idsdk_create_product_config("client", nullptr), nullptr);
    EXPECT_EQ(IdServicesMgr::Uninitialize(), 1000);
    EXPECT_EQ(IdServicesMgr::GetInstance(), nullptr);
    // The object is the process's one manager; what the gone core held is not there any more.
    char text[16] = {};
    EXPECT_EQ(kept->GetProductConfigObj()->GetOAuth2ClientID(text, sizeof text), 0);
    // Its forwarders work as before any initialisation: they load the module into a new core.
    NameConfigurationInProcess();
    int second = 0;
    EXPECT_EQ(kept->Login(second), 1000);
    // The next initialisation uses that core and the same object; its last undoing lets it go.
    ASSERT_EQ(IdServicesMgr::Initialize(), 1000);
    EXPECT_EQ(IdServicesMgr::GetInstance(), kept);
    EXPECT_EQ(IdServicesMgr::Uninitialize(), 1000);
    EXPECT_EQ(JournalLinesStarting("ISSOClientModule::Uninitialize(").size(), 2u);
}

TEST(IdsdkMixedInterfaces, TheClassBringsTheCoreUpAndDownWhileSixThreadsCallTheCInterface) {
    UseStandinInProcess("events=1:1000\n");
    constexpr int kRounds = 100;
    std::atomic<bool> stop{false};
    std::atomic<int> unexpected{0};
    std::atomic<int> served{0};
    std::vector<std::thread> callers;
    for (int t = 0; t < 6; ++t) {
        callers.emplace_back([&, t] {
            std::vector<char> token(64, 'x');
            char email[32];
            while (!stop.load()) {
                idsdk_product_config handle = idsdk_create_product_config("client", "scope");
                idsdk_set_product_line_name(handle, t % 2 ? "line" : "a longer product line name");
                idsdk_set_product_build_id(handle, "build");
                const int set = idsdk_set_product_config(0, handle);
                if (set != 1000 && set != 2000 && set != 3004)
                    ++unexpected;
                idsdk_string_buffer out{token.data(), static_cast<int>(token.size())};
                const int got = idsdk_get_token(&out);
                if (got == 1000 && std::string(token.data()) == "standin-access-token")
                    ++served;
                else if (got != 2000)
                    ++unexpected;
                idsdk_user_info info{};
                info.email = email;
                info.emailLength = sizeof email;
                const int user = idsdk_get_user_info(&info);
                if (user != 1000 && user != 2000)
                    ++unexpected;
                if (t % 3 == 0) {
                    const int added = idsdk_add_event_callback(&CountEvent, nullptr);
                    if (added != 1000 && added != 2000)
                        ++unexpected;
                    idsdk_dispatch_events();
                } else if (t % 3 == 1) {
                    const int removed = idsdk_remove_event_callback(&CountEvent);
                    if (removed != 1000 && removed != 2000)
                        ++unexpected;
                }
            }
        });
    }
    int initialised = 0;
    for (int round = 0; round < kRounds; ++round) {
        // Each new core must be told the configuration again.
        NameConfigurationInProcess();
        if (IdServicesMgr::Initialize() != 1000)
            break;
        ++initialised;
        const int before = served.load();
        // Lets the callers reach the live core before it goes again (bounded only against a hang).
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (served.load() == before && std::chrono::steady_clock::now() < deadline)
            std::this_thread::yield();
        EXPECT_EQ(IdServicesMgr::Uninitialize(), 1000);
    }
    stop = true;
    for (auto& thread : callers)
        thread.join();
    EXPECT_EQ(initialised, kRounds);
    EXPECT_EQ(unexpected.load(), 0);
    EXPECT_GE(served.load(), initialised);
    EXPECT_FALSE(idsdk_get_boolean(IDSDK_BOOL_INITIALIZED));
    EXPECT_EQ(JournalLinesStarting("ISSOClientModule::Initialize(").size(), static_cast<size_t>(initialised));
    EXPECT_EQ(JournalLinesStarting("ISSOClientModule::Uninitialize(").size(),
              static_cast<size_t>(initialised));
    EXPECT_THAT(ClientCallsWhileDown(), IsEmpty());
}

}  // namespace
