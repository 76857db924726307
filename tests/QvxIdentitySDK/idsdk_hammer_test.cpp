// Eight threads against the C interface at once: setters on the one product configuration,
// deinit against calls in flight, calls with real buffers while a callback takes the SDK down,
// and callbacks removed (or the SDK taken down) while other threads dispatch events, with the
// host's user data let go of right after the removing call returns, also while a deinit waits for
// that callback. Run in the address- and thread-sanitizer builds too.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "QvxIdentitySDK/idsdk.h"
#include "idsdk_inprocess.h"

namespace {

using namespace idsdktest;

constexpr int kThreads = 8;

// Runs body(index) on kThreads threads at once and joins them.
template <typename Body>
void OnEightThreads(Body body) {
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&body, t] { body(t); });
    for (auto& thread : threads)
        thread.join();
}

TEST(IdsdkHammer, SettersOnTheOneProductConfigurationKeepWholeTexts) {
    UseStandinInProcess();
    ASSERT_EQ(idsdk_init(), IDSDK_SUCCESS);
    idsdk_product_config handle = idsdk_create_product_config("client", "scope");
    ASSERT_NE(handle, nullptr);
    // Texts of different lengths, so that buffers are replaced as well as reused.
    std::vector<std::string> texts;
    for (int t = 0; t < kThreads; ++t)
        texts.push_back(std::string(static_cast<size_t>(1 + t * 9), static_cast<char>('a' + t)));
    std::atomic<int> bad{0};
    OnEightThreads([&](int t) {
        for (int i = 0; i < 400; ++i) {
            const std::string& text = texts[static_cast<size_t>((t + i) % kThreads)];
            idsdk_set_product_line_name(handle, text.c_str());
            idsdk_set_product_release_id(handle, text.c_str());
            idsdk_set_product_build_id(handle, text.c_str());
            if (i % 50 == 0 && idsdk_set_product_config(0, handle) != IDSDK_SUCCESS)
                ++bad;
        }
    });
    EXPECT_EQ(bad.load(), 0);
    // Every text the module saw is one that a thread set, never a mix or a torn copy.
    const std::set<std::string> known(texts.begin(), texts.end());
    const auto lines = JournalLinesStarting("ISSOClient::SetProductConfig(");
    ASSERT_FALSE(lines.empty());
    for (const std::string& line : lines) {
        std::vector<std::string> fields;
        size_t at = line.find('"');
        while (at != std::string::npos) {
            const size_t end = line.find('"', at + 1);
            ASSERT_NE(end, std::string::npos) << line;
            fields.push_back(line.substr(at + 1, end - at - 1));
            at = line.find('"', end + 1);
        }
        ASSERT_EQ(fields.size(), 5u) << line;
        EXPECT_EQ(fields[0], "client");
        for (size_t f = 2; f < 5; ++f)
            EXPECT_EQ(known.count(fields[f]), 1u) << line;
    }
    EXPECT_EQ(idsdk_deinit(), IDSDK_SUCCESS);
}

TEST(IdsdkHammer, DeinitAgainstSettersAndGettersAnswersOnlySuccessOrNotInitialised) {
    UseStandinInProcess();
    std::atomic<int> unexpected{0};
    for (int round = 0; round < 20; ++round) {
        NameConfigurationInProcess();
        ASSERT_EQ(idsdk_init(), IDSDK_SUCCESS);
        idsdk_product_config handle = idsdk_create_product_config("client", "scope");
        ASSERT_NE(handle, nullptr);
        std::atomic<int> started{0};
        OnEightThreads([&](int t) {
            ++started;
            if (t == 0) {
                // Takes the core down while the others are busy with it.
                while (started.load() < kThreads)
                    std::this_thread::yield();
                if (idsdk_deinit() != IDSDK_SUCCESS)
                    ++unexpected;
                return;
            }
            for (int i = 0; i < 200; ++i) {
                idsdk_set_product_line_name(handle, (i % 2) ? "line" : "a longer product line name");
                idsdk_set_product_build_id(handle, "build");
                const int set = idsdk_set_product_config(1, handle);
                // IDSDK_FAILED once the configuration was forgotten with its core.
                if (set != IDSDK_SUCCESS && set != IDSDK_NOT_INITIALIZED && set != IDSDK_FAILED)
                    ++unexpected;
                std::vector<char> buffer(64);
                idsdk_string_buffer out{buffer.data(), 64};
                const int token = idsdk_get_token(&out);
                if (token != IDSDK_SUCCESS && token != IDSDK_NOT_INITIALIZED)
                    ++unexpected;
                idsdk_get_boolean(IDSDK_BOOL_LOGGED_IN);
                const int server = idsdk_get_server();
                if (server < -1)
                    ++unexpected;
            }
        });
        EXPECT_FALSE(idsdk_get_boolean(IDSDK_BOOL_INITIALIZED));
        EXPECT_EQ(idsdk_create_product_config("client", "scope"), nullptr);
    }
    EXPECT_EQ(unexpected.load(), 0);
    EXPECT_EQ(JournalLinesStarting("ISSOClientModule::Initialize(").size(),
              JournalLinesStarting("ISSOClientModule::Uninitialize(").size());
}

// User data that a callback checks on every call: a call after the host let go of it is counted.
struct HostData {
    static constexpr unsigned kAlive = 0xA11CEu;
    std::atomic<unsigned> state{kAlive};
    std::atomic<int> calls{0};
};
std::atomic<int> g_callsOnReleasedData{0};

void ChecksItsData(idsdk_event_type, idsdk_status_code, void* userData) {
    auto* data = static_cast<HostData*>(userData);
    if (data->state.load() != HostData::kAlive)
        ++g_callsOnReleasedData;
    ++data->calls;
    std::this_thread::yield();
}

// Waits (bounded by a generous deadline) until data has been called at least once.
bool WaitForCall(const HostData& data) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (data.calls.load() == 0) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::yield();
    }
    return true;
}

// Lets go of data the way a host does right after the call that removed its callback: every
// other round frees it at once (a later call is a use after free under the address sanitizer),
// the others keep it, marked released, so that a later call is also counted in a plain build.
void Release(std::unique_ptr<HostData> data, int round, std::vector<std::unique_ptr<HostData>>& kept) {
    data->state.store(0);
    if (round % 2 == 0)
        data.reset();
    else
        kept.push_back(std::move(data));
}

TEST(IdsdkHammer, ARemovedCallbackIsNeverCalledAgainWhileOthersDispatch) {
    UseStandinInProcess("events=1:1000,2:1000\n");
    ASSERT_EQ(idsdk_init(), IDSDK_SUCCESS);
    g_callsOnReleasedData = 0;
    std::atomic<bool> stop{false};
    std::vector<std::unique_ptr<HostData>> kept;
    std::vector<std::thread> dispatchers;
    for (int t = 0; t < kThreads - 1; ++t) {
        dispatchers.emplace_back([&] {
            while (!stop.load())
                idsdk_dispatch_events();
        });
    }
    for (int round = 0; round < 200; ++round) {
        auto data = std::make_unique<HostData>();
        ASSERT_EQ(idsdk_add_event_callback(&ChecksItsData, data.get()), IDSDK_SUCCESS);
        ASSERT_TRUE(WaitForCall(*data));
        ASSERT_EQ(idsdk_remove_event_callback(&ChecksItsData), IDSDK_SUCCESS);
        Release(std::move(data), round, kept);
    }
    stop = true;
    for (auto& thread : dispatchers)
        thread.join();
    EXPECT_EQ(g_callsOnReleasedData.load(), 0);
    EXPECT_EQ(idsdk_deinit(), IDSDK_SUCCESS);
}

TEST(IdsdkHammer, NoCallbackRunsOnceDeinitReturns) {
    UseStandinInProcess("events=1:1000,2:1000\n");
    g_callsOnReleasedData = 0;
    std::vector<std::unique_ptr<HostData>> kept;
    for (int round = 0; round < 40; ++round) {
        NameConfigurationInProcess();
        ASSERT_EQ(idsdk_init(), IDSDK_SUCCESS);
        auto data = std::make_unique<HostData>();
        ASSERT_EQ(idsdk_add_event_callback(&ChecksItsData, data.get()), IDSDK_SUCCESS);
        std::atomic<int> unexpected{0};
        std::vector<std::thread> dispatchers;
        for (int t = 0; t < kThreads - 1; ++t) {
            dispatchers.emplace_back([&] {
                // Dispatches until the core is gone.
                for (;;) {
                    const int status = idsdk_dispatch_events();
                    if (status == IDSDK_NOT_INITIALIZED)
                        return;
                    if (status != IDSDK_SUCCESS)
                        ++unexpected;
                }
            });
        }
        ASSERT_TRUE(WaitForCall(*data));
        ASSERT_EQ(idsdk_deinit(), IDSDK_SUCCESS);
        Release(std::move(data), round, kept);
        for (auto& thread : dispatchers)
            thread.join();
        EXPECT_EQ(unexpected.load(), 0);
    }
    EXPECT_EQ(g_callsOnReleasedData.load(), 0);
    EXPECT_FALSE(idsdk_get_boolean(IDSDK_BOOL_INITIALIZED));
}

// A callback that removes itself and then takes the SDK down from inside the dispatch.
std::atomic<int> g_selfRemovals{0};
void RemovesItselfAndDeinits(idsdk_event_type, idsdk_status_code, void*) {
    if (idsdk_remove_event_callback(&RemovesItselfAndDeinits) == IDSDK_SUCCESS)
        ++g_selfRemovals;
    idsdk_deinit();
}

// One call into the live core with real buffers: the token, the session address and a user-info
// slot are copied out, and the product configuration is handed on. True when every answer is what
// the live core gives; live is false once an answer said the SDK is not initialised.
bool CallsWithRealBuffers(idsdk_product_config handle, bool& live) {
    std::vector<char> token(64, 'x');
    idsdk_string_buffer out{token.data(), 64};
    const int got = idsdk_get_token(&out);
    std::vector<char> session(64, 'x');
    idsdk_string_buffer address{session.data(), 64};
    const int uri = idsdk_get_session_uri("https://a", false, &address);
    char email[32] = {};
    idsdk_user_info info{};
    info.email = email;
    info.emailLength = sizeof email;
    const int user = idsdk_get_user_info(&info);
    idsdk_set_product_build_id(handle, "build");
    const int set = idsdk_set_product_config(0, handle);
    bool fine = true;
    for (int answer : {got, uri, user, set}) {
        if (answer == IDSDK_NOT_INITIALIZED)
            live = false;
        else if (answer != IDSDK_SUCCESS || !live)
            fine = false;  // an answer of a live core after the core was reported gone
    }
    if (got == IDSDK_SUCCESS && std::string(token.data()) != "standin-access-token")
        fine = false;
    if (uri == IDSDK_SUCCESS && std::string(session.data()) != "https://session.example/standin")
        fine = false;
    return fine;
}

TEST(IdsdkHammer, ACallbackMayRemoveItselfAndDeinitWhileOthersCallIn) {
    // The module takes a moment over each call, so that calls are in flight when the SDK goes.
    UseStandinInProcess("events=1:1000\ndelay.GetOAuth2AccessToken=1\ndelay.GetSessionUri=1\n");
    g_selfRemovals = 0;
    for (int round = 0; round < 20; ++round) {
        NameConfigurationInProcess();
        ASSERT_EQ(idsdk_init(), IDSDK_SUCCESS);
        idsdk_product_config handle = idsdk_create_product_config("client", "scope");
        ASSERT_NE(handle, nullptr);
        ASSERT_EQ(idsdk_add_event_callback(&RemovesItselfAndDeinits, nullptr), IDSDK_SUCCESS);
        std::atomic<int> unexpected{0};
        std::atomic<int> servedCallers{0};
        OnEightThreads([&](int t) {
            if (t == 0) {
                // Takes the SDK down from inside the dispatch once every caller has been served.
                while (servedCallers.load() < kThreads - 1)
                    std::this_thread::yield();
                const int status = idsdk_dispatch_events();
                if (status != IDSDK_SUCCESS)
                    ++unexpected;
                return;
            }
            bool live = true;
            bool counted = false;
            // Calls until the SDK answers that it is gone.
            while (live) {
                if (!CallsWithRealBuffers(handle, live))
                    ++unexpected;
                if (!counted) {
                    counted = true;
                    ++servedCallers;
                }
            }
        });
        EXPECT_EQ(unexpected.load(), 0);
        EXPECT_FALSE(idsdk_get_boolean(IDSDK_BOOL_INITIALIZED));
    }
    EXPECT_EQ(g_selfRemovals.load(), 20);
    EXPECT_EQ(JournalLinesStarting("ISSOClientModule::Initialize(").size(),
              JournalLinesStarting("ISSOClientModule::Uninitialize(").size());
    // No call reached the module after it was uninitialised.
    EXPECT_THAT(ClientCallsWhileDown(), testing::IsEmpty());
}

// A callback that blocks until the test lets it go, and uses its user data before and after.
struct Blocker {
    std::mutex mutex;
    std::condition_variable changed;
    bool entered = false;
    bool released = false;
    std::atomic<bool> running{false};
};
Blocker g_blocker;

void BlocksUntilReleased(idsdk_event_type, idsdk_status_code, void* userData) {
    auto* data = static_cast<HostData*>(userData);
    g_blocker.running = true;
    if (data->state.load() != HostData::kAlive)
        ++g_callsOnReleasedData;
    {
        std::unique_lock<std::mutex> lock(g_blocker.mutex);
        g_blocker.entered = true;
        g_blocker.changed.notify_all();
        g_blocker.changed.wait(lock, [] { return g_blocker.released; });
    }
    if (data->state.load() != HostData::kAlive)
        ++g_callsOnReleasedData;
    g_blocker.running = false;
}

TEST(IdsdkHammer, ARemovalWhileDeinitWaitsForTheCallbackReturnsOnlyOnceItIsOver) {
    UseStandinInProcess("events=1:1000\n");
    g_callsOnReleasedData = 0;
    ASSERT_EQ(idsdk_init(), IDSDK_SUCCESS);
    auto data = std::make_unique<HostData>();
    ASSERT_EQ(idsdk_add_event_callback(&BlocksUntilReleased, data.get()), IDSDK_SUCCESS);
    std::thread dispatcher([] { idsdk_dispatch_events(); });
    {
        std::unique_lock<std::mutex> lock(g_blocker.mutex);
        g_blocker.changed.wait(lock, [] { return g_blocker.entered; });
    }
    std::atomic<int> deinitAnswer{0};
    std::thread deinit([&] { deinitAnswer = idsdk_deinit(); });
    // The deinit has closed the SDK and waits for the callback.
    while (idsdk_get_boolean(IDSDK_BOOL_INITIALIZED))
        std::this_thread::yield();
    std::atomic<int> removeAnswer{0};
    std::atomic<bool> runningAtReturn{false};
    std::mutex removedMutex;
    std::condition_variable removedChanged;
    bool removed = false;
    std::thread remover([&] {
        removeAnswer = idsdk_remove_event_callback(&BlocksUntilReleased);
        runningAtReturn = g_blocker.running.load();
        // The host lets go of the callback's data as soon as the removal returns.
        data->state.store(0);
        std::lock_guard<std::mutex> lock(removedMutex);
        removed = true;
        removedChanged.notify_all();
    });
    {
        // A removal that does not wait for the callback returns at once; one that waits cannot
        // return before the callback is let go, so this wait ends by its bound.
        std::unique_lock<std::mutex> lock(removedMutex);
        removedChanged.wait_for(lock, std::chrono::milliseconds(500), [&] { return removed; });
    }
    {
        std::lock_guard<std::mutex> lock(g_blocker.mutex);
        g_blocker.released = true;
        g_blocker.changed.notify_all();
    }
    remover.join();
    deinit.join();
    dispatcher.join();
    EXPECT_FALSE(runningAtReturn.load()) << "the removal returned while the callback still ran";
    EXPECT_EQ(g_callsOnReleasedData.load(), 0);
    EXPECT_THAT(removeAnswer.load(), testing::AnyOf(IDSDK_SUCCESS, IDSDK_NOT_INITIALIZED));
    EXPECT_EQ(deinitAnswer.load(), IDSDK_SUCCESS);
    EXPECT_FALSE(idsdk_get_boolean(IDSDK_BOOL_INITIALIZED));
}

// Two runs of one callback at the same time on two threads, each of which removes the callback
// (or takes the SDK down) once both runs are inside it: neither waits for the other.
struct TwoRuns {
    std::mutex mutex;
    std::condition_variable changed;
    int inside = 0;
    int finished = 0;
    bool deinit = false;  // each run calls idsdk_deinit instead of removing itself
    std::vector<int> answers;
};
TwoRuns g_twoRuns;

void RemovesItselfOnceBothRunsAreInside(idsdk_event_type, idsdk_status_code, void*) {
    {
        std::unique_lock<std::mutex> lock(g_twoRuns.mutex);
        ++g_twoRuns.inside;
        g_twoRuns.changed.notify_all();
        // Bounded only against a dispatch that never comes.
        g_twoRuns.changed.wait_for(lock, std::chrono::seconds(30), [] { return g_twoRuns.inside >= 2; });
    }
    const int answer =
        g_twoRuns.deinit ? idsdk_deinit() : idsdk_remove_event_callback(&RemovesItselfOnceBothRunsAreInside);
    std::lock_guard<std::mutex> lock(g_twoRuns.mutex);
    g_twoRuns.answers.push_back(answer);
    ++g_twoRuns.finished;
    g_twoRuns.changed.notify_all();
}

TEST(IdsdkHammer, TwoRunsOfOneCallbackThatEachRemoveItDoNotWaitForEachOther) {
    // A removal that waits for the other run never returns: the case runs in a process of its own,
    // which ends (failing) when the runs have not finished by a deadline only a hang reaches.
    if (qvtest::RunInFreshProcess())
        return;
    UseStandinInProcess("events=1:1000\n");
    for (const bool deinit : {false, true}) {
        SCOPED_TRACE(deinit ? "each run calls idsdk_deinit" : "each run removes itself");
        for (int round = 0; round < 5; ++round) {
            {
                std::lock_guard<std::mutex> lock(g_twoRuns.mutex);
                g_twoRuns.inside = 0;
                g_twoRuns.finished = 0;
                g_twoRuns.deinit = deinit;
                g_twoRuns.answers.clear();
            }
            NameConfigurationInProcess();
            ASSERT_EQ(idsdk_init(), IDSDK_SUCCESS);
            // With deinit, two initialisations: one for each run to undo.
            if (deinit) {
                ASSERT_EQ(idsdk_init(), IDSDK_SUCCESS);
            }
            ASSERT_EQ(idsdk_add_event_callback(&RemovesItselfOnceBothRunsAreInside, nullptr), IDSDK_SUCCESS);
            std::thread first([] { idsdk_dispatch_events(); });
            std::thread second([] { idsdk_dispatch_events(); });
            bool finished = false;
            {
                std::unique_lock<std::mutex> lock(g_twoRuns.mutex);
                finished = g_twoRuns.changed.wait_for(lock, std::chrono::seconds(30),
                                                      [] { return g_twoRuns.finished == 2; });
            }
            if (!finished) {
                ADD_FAILURE() << "the two runs wait for each other's removal";
                std::fflush(stdout);
                std::_Exit(1);
            }
            first.join();
            second.join();
            EXPECT_THAT(g_twoRuns.answers, testing::ElementsAre(IDSDK_SUCCESS, IDSDK_SUCCESS));
            if (!deinit) {
                // Removed for good: the next dispatch calls nothing.
                EXPECT_EQ(idsdk_dispatch_events(), IDSDK_SUCCESS);
                EXPECT_EQ(g_twoRuns.inside, 2);
                EXPECT_EQ(idsdk_deinit(), IDSDK_SUCCESS);
            }
            EXPECT_FALSE(idsdk_get_boolean(IDSDK_BOOL_INITIALIZED));
        }
    }
    EXPECT_EQ(JournalLinesStarting("ISSOClientModule::Initialize(").size(),
              JournalLinesStarting("ISSOClientModule::Uninitialize(").size());
}

}  // namespace
