// An idsdk_deinit that leaves the core up for another initialisation, with that initialisation
// made on another thread just before the deinit takes the gate (the SDK built with a hook there):
// the callbacks the deinit removed are never called again once it returns, so the host may free
// their user data at once. Run in the address- and thread-sanitizer builds too.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "../idsdk_inprocess.h"
#include "QvxIdentitySDK/IdServicesMgr.h"
#include "QvxIdentitySDK/idsdk.h"

namespace Quorvex {
namespace IdentityServices {
// Exported by the SDK built for this test only: called by every uninitialisation before it takes
// the gate.
void SetCountDownHook(void (*hook)());
}  // namespace IdentityServices
}  // namespace Quorvex

namespace {

using namespace idsdktest;
using Quorvex::IdentityServices::IdServicesMgr;

const bool kSandboxFilesRemovedAfterEachTest = qvtest::AfterEachTest(RemoveSandboxFiles);

// What the next uninitialisation runs, once, on another thread before it takes the gate.
std::function<void()> g_beforeCountDown;
std::atomic<bool> g_hookArmed{false};
std::atomic<int> g_hookRuns{0};

void BeforeCountDown() {
    if (!g_hookArmed.exchange(false))
        return;
    std::thread other(g_beforeCountDown);
    other.join();
    ++g_hookRuns;
}

// User data that the host marks released right after the call that removed its callback; a
// call on released data is counted. (The data is kept, so the count holds in a plain build too.)
struct HostData {
    std::atomic<bool> released{false};
    std::atomic<int> calls{0};
};
std::atomic<int> g_callsOnReleasedData{0};

void ChecksItsData(idsdk_event_type, idsdk_status_code, void* userData) {
    auto* data = static_cast<HostData*>(userData);
    if (data->released.load())
        ++g_callsOnReleasedData;
    ++data->calls;
}

class IdsdkDeinitInterleaving : public testing::Test {
protected:
    void SetUp() override { Quorvex::IdentityServices::SetCountDownHook(&BeforeCountDown); }
    void TearDown() override {
        g_hookArmed = false;
        Quorvex::IdentityServices::SetCountDownHook(nullptr);
        while (IdServicesMgr::IsInitialized())
            IdServicesMgr::Uninitialize();
    }
};

TEST_F(IdsdkDeinitInterleaving, AnInitialisationJustBeforeTheCountDownLeavesNoCallbackBehind) {
    const struct {
        const char* name;
        std::function<int()> initialise;
        std::function<int()> undo;
    } initialisers[] = {
        {"idsdk_init", [] { return idsdk_init(); }, [] { return idsdk_deinit(); }},
        {"IdServicesMgr::Initialize", [] { return IdServicesMgr::Initialize(); },
         [] { return IdServicesMgr::Uninitialize(); }},
    };
    UseStandinInProcess("events=1:1000\n");
    for (const auto& other : initialisers) {
        SCOPED_TRACE(other.name);
        g_callsOnReleasedData = 0;
        g_hookRuns = 0;
        NameConfigurationInProcess();
        ASSERT_EQ(idsdk_init(), IDSDK_SUCCESS);
        auto data = std::make_unique<HostData>();
        ASSERT_EQ(idsdk_add_event_callback(&ChecksItsData, data.get()), IDSDK_SUCCESS);
        ASSERT_EQ(idsdk_dispatch_events(), IDSDK_SUCCESS);
        ASSERT_EQ(data->calls.load(), 1);

        // The deinit reads the count as the only initialisation; the other thread's
        // initialisation lands before the deinit counts down.
        std::atomic<int> otherAnswer{0};
        g_beforeCountDown = [&] { otherAnswer = other.initialise(); };
        g_hookArmed = true;
        EXPECT_EQ(idsdk_deinit(), IDSDK_SUCCESS);
        ASSERT_EQ(g_hookRuns.load(), 1);
        ASSERT_EQ(otherAnswer.load(), IDSDK_SUCCESS);
        data->released = true;

        // The core is up for the other initialisation; its events reach no removed callback.
        ASSERT_TRUE(idsdk_get_boolean(IDSDK_BOOL_INITIALIZED));
        EXPECT_EQ(idsdk_dispatch_events(), IDSDK_SUCCESS);
        EXPECT_EQ(g_callsOnReleasedData.load(), 0) << "a callback removed by idsdk_deinit was called";
        EXPECT_EQ(data->calls.load(), 1);
        // The bridge was unregistered from the module with the callbacks.
        EXPECT_EQ(JournalLinesStarting("ISSOClient::RemoveObserver(").size(),
                  JournalLinesStarting("ISSOClient::AddObserver(").size());

        EXPECT_EQ(other.undo(), IDSDK_SUCCESS);
        EXPECT_FALSE(idsdk_get_boolean(IDSDK_BOOL_INITIALIZED));
    }
    EXPECT_EQ(JournalLinesStarting("ISSOClientModule::Initialize(").size(),
              JournalLinesStarting("ISSOClientModule::Uninitialize(").size());
}

}  // namespace
