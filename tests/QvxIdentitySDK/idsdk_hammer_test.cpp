// Eight threads against the C interface at once: setters on the one product configuration,
// deinit against calls in flight, and callbacks removed (or the SDK taken down) while other threads
// dispatch events, with the host's user data let go of right after the removing call returns.
// Run in the address- and thread-sanitizer builds too.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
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
    ASSERT_EQ(idsdk_init(), 1000);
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
            if (i % 50 == 0 && idsdk_set_product_config(0, handle) != 1000)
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
    EXPECT_EQ(idsdk_deinit(), 1000);
}

TEST(IdsdkHammer, DeinitAgainstSettersAndGettersAnswersOnlySuccessOrNotInitialised) {
    UseStandinInProcess();
    std::atomic<int> unexpected{0};
    for (int round = 0; round < 20; ++round) {
        NameConfigurationInProcess();
        ASSERT_EQ(idsdk_init(), 1000);
        idsdk_product_config handle = idsdk_create_product_config("client", "scope");
        ASSERT_NE(handle, nullptr);
        std::atomic<int> started{0};
        OnEightThreads([&](int t) {
            ++started;
            if (t == 0) {
                // Takes the core down while the others are busy with it.
                while (started.load() < kThreads)
                    std::this_thread::yield();
                if (idsdk_deinit() != 1000)
                    ++unexpected;
                return;
            }
            for (int i = 0; i < 200; ++i) {
                idsdk_set_product_line_name(handle, (i % 2) ? "line" : "a longer product line name");
                idsdk_set_product_build_id(handle, "build");
                const int set = idsdk_set_product_config(1, handle);
                // 3004 once the configuration was forgotten with its core.
                if (set != 1000 && set != 2000 && set != 3004)
                    ++unexpected;
                std::vector<char> buffer(64);
                idsdk_string_buffer out{buffer.data(), 64};
                const int token = idsdk_get_token(&out);
                if (token != 1000 && token != 2000)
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
    ASSERT_EQ(idsdk_init(), 1000);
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
        ASSERT_EQ(idsdk_add_event_callback(&ChecksItsData, data.get()), 1000);
        ASSERT_TRUE(WaitForCall(*data));
        ASSERT_EQ(idsdk_remove_event_callback(&ChecksItsData), 1000);
        Release(std::move(data), round, kept);
    }
    stop = true;
    for (auto& thread : dispatchers)
        thread.join();
    EXPECT_EQ(g_callsOnReleasedData.load(), 0);
    EXPECT_EQ(idsdk_deinit(), 1000);
}

TEST(IdsdkHammer, NoCallbackRunsOnceDeinitReturns) {
    UseStandinInProcess("events=1:1000,2:1000\n");
    g_callsOnReleasedData = 0;
    std::vector<std::unique_ptr<HostData>> kept;
    for (int round = 0; round < 40; ++round) {
        NameConfigurationInProcess();
        ASSERT_EQ(idsdk_init(), 1000);
        auto data = std::make_unique<HostData>();
        ASSERT_EQ(idsdk_add_event_callback(&ChecksItsData, data.get()), 1000);
        std::atomic<int> unexpected{0};
        std::vector<std::thread> dispatchers;
        for (int t = 0; t < kThreads - 1; ++t) {
            dispatchers.emplace_back([&] {
                // Dispatches until the core is gone.
                for (;;) {
                    const int status = idsdk_dispatch_events();
                    if (status == 2000)
                        return;
                    if (status != 1000)
                        ++unexpected;
                }
            });
        }
        ASSERT_TRUE(WaitForCall(*data));
        ASSERT_EQ(idsdk_deinit(), 1000);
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
    if (idsdk_remove_event_callback(&RemovesItselfAndDeinits) == 1000)
        ++g_selfRemovals;
    idsdk_deinit();
}

TEST(IdsdkHammer, ACallbackMayRemoveItselfAndDeinitWhileOthersCallIn) {
    UseStandinInProcess("events=1:1000\n");
    g_selfRemovals = 0;
    for (int round = 0; round < 20; ++round) {
        NameConfigurationInProcess();
        ASSERT_EQ(idsdk_init(), 1000);
        ASSERT_EQ(idsdk_add_event_callback(&RemovesItselfAndDeinits, nullptr), 1000);
        std::atomic<int> unexpected{0};
        OnEightThreads([&](int t) {
            for (int i = 0; i < 50; ++i) {
                const int status = t == 0 ? idsdk_dispatch_events() : idsdk_get_token(nullptr);
                // A null buffer is refused before the core is asked.
                const bool fine = t == 0 ? (status == 1000 || status == 2000) : status == 3004;
                if (!fine)
                    ++unexpected;
            }
        });
        EXPECT_EQ(unexpected.load(), 0);
        EXPECT_FALSE(idsdk_get_boolean(IDSDK_BOOL_INITIALIZED));
    }
    EXPECT_EQ(g_selfRemovals.load(), 20);
    EXPECT_EQ(JournalLinesStarting("ISSOClientModule::Initialize(").size(),
              JournalLinesStarting("ISSOClientModule::Uninitialize(").size());
}

}  // namespace
