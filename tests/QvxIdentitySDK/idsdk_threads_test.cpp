// Concurrent initialisation and de-initialisation of the identity SDK from several threads, with
// forwarded calls and event dispatch in between (also run in the thread-sanitizer build).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "QvxIdentitySDK/idsdk.h"
#include "idsdk_inprocess.h"

namespace {

using namespace idsdktest;

// Each case starts without the installation, journal and files of the one before.
const bool kSandboxFilesRemovedAfterEachTest = qvtest::AfterEachTest(RemoveSandboxFiles);

std::atomic<int> g_eventCount{0};
void CountEvent(idsdk_event_type, idsdk_status_code, void*) {
    ++g_eventCount;
}

TEST(IdsdkThreads, ASecondInitialisationWaitsForTheFirstToLoad) {
    // Loading takes a while: every thread's idsdk_init answers 1000 only once the module is there,
    // and the module is initialised once.
    UseStandinInProcess("delay.Initialize=200\n");
    std::vector<std::thread> threads;
    std::atomic<int> successes{0};
    std::atomic<int> loggedInAfterInit{0};
    for (int i = 0; i < 4; ++i) {
        threads.emplace_back([&] {
            if (idsdk_init() == 1000)
                ++successes;
            if (idsdk_get_boolean(IDSDK_BOOL_LOGGED_IN))
                ++loggedInAfterInit;
        });
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(successes.load(), 4);
    EXPECT_EQ(loggedInAfterInit.load(), 4);
    EXPECT_EQ(JournalLinesStarting("ISSOClientModule::Initialize(").size(), 1u);
    EXPECT_EQ(JournalLinesStarting("GetSSOClientFactory(").size(), 1u);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(idsdk_deinit(), 1000);
    EXPECT_FALSE(idsdk_get_boolean(IDSDK_BOOL_INITIALIZED));
    EXPECT_EQ(JournalLinesStarting("ISSOClientModule::Uninitialize(").size(), 1u);
}

TEST(IdsdkThreads, InitAndDeinitFromManyThreadsStayBalanced) {
    UseStandinInProcess("events=1:1000\n");
    // One initialisation held for the whole run keeps the module loaded; the threads count up and
    // down around it while calling through.
    ASSERT_EQ(idsdk_init(), 1000);
    std::atomic<bool> failed{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 150; ++i) {
                if (idsdk_init() != 1000)
                    failed = true;
                std::vector<char> buffer(64);
                idsdk_string_buffer out{buffer.data(), 64};
                if (idsdk_get_token(&out) != 1000)
                    failed = true;
                if (t % 2 == 0) {
                    idsdk_add_event_callback(&CountEvent, nullptr);
                    idsdk_dispatch_events();
                } else {
                    idsdk_remove_event_callback(&CountEvent);
                }
                if (idsdk_deinit() != 1000)
                    failed = true;
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_FALSE(failed.load());
    EXPECT_TRUE(idsdk_get_boolean(IDSDK_BOOL_INITIALIZED));
    EXPECT_EQ(idsdk_deinit(), 1000);
    EXPECT_FALSE(idsdk_get_boolean(IDSDK_BOOL_INITIALIZED));
    EXPECT_EQ(JournalLinesStarting("ISSOClientModule::Initialize(").size(), 1u);
    EXPECT_EQ(JournalLinesStarting("ISSOClientModule::Uninitialize(").size(), 1u);
    // Every registration with the module was undone.
    const auto adds = JournalLinesStarting("ISSOClient::AddObserver(");
    const auto removes = JournalLinesStarting("ISSOClient::RemoveObserver(");
    EXPECT_EQ(adds.size(), removes.size());
    ASSERT_FALSE(removes.empty());
    EXPECT_EQ(removes.back(), "ISSOClient::RemoveObserver(0)");
}

TEST(IdsdkThreads, TheSdkCanBeBroughtUpAndDownRepeatedlyFromSeveralThreads) {
    // A thread may name the configuration while another takes the core down; the init that then
    // finds none fails for good in this process (3005, accepted below). The case runs in a new
    // process so that no case after it meets that state.
    if (qvtest::RunInFreshProcess())
        return;
    UseStandinInProcess();
    std::atomic<int> bad{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 25; ++i) {
                // Each core after the last deinit must be told the configuration again; the
                // override is refused (and logged) once a core has read it.
                NameConfigurationInProcess();
                const int status = idsdk_init();
                if (status != 1000 && status != 3005)
                    ++bad;
                idsdk_get_boolean(IDSDK_BOOL_LOGGED_IN);
                if (status == 1000 && idsdk_deinit() != 1000)
                    ++bad;
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(bad.load(), 0);
    EXPECT_FALSE(idsdk_get_boolean(IDSDK_BOOL_INITIALIZED));
    EXPECT_EQ(JournalLinesStarting("ISSOClientModule::Initialize(").size(),
              JournalLinesStarting("ISSOClientModule::Uninitialize(").size());
}

}  // namespace
