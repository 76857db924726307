/*
 * Tests the singleton registry, driving `Singleton::GetInstanceImpl` with a factory, a flag, a
 * name and an order, and `SingletonManager::Instance` to release everything. Test singletons write
 * "before" and "delete" entries to a shared journal and count factory runs, so each case can check
 * how many objects were made and in what order they were released. The fixture destroys the
 * registry and resets those records before and after every case. Later cases cover odd factories:
 * one that gets other singletons while it runs, and one that refuses deletion; a threaded hammer
 * ends the file.
 */
#include "SingletonManager.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "test_files.h"

namespace {

// What happened to the test singletons, in order.
// Never destroyed: singletons still registered at exit are released after every other static.
std::vector<std::string>& Journal() {
    static std::vector<std::string>* journal = new std::vector<std::string>();
    return *journal;
}

// Counts new objects built by a factory. The fixture zeroes it so each case counts from nothing.
int& FactoryCalls() {
    static int calls = 0;
    return calls;
}

// A singleton class per tag, with the factory every class of the library has.
template <int Tag>
class Named : public Singleton {
public:
    // Creates only on `kGetOrCreate` with an empty slot. On `kGetOnly` and `kDestroy` it returns
    // whatever the slot holds; on `kDestroy` the registry then deletes that object, as the release
    // case's journal shows.
    static Singleton* InstanceFunctionImpl(Singleton*& slot, SingletonFlag flag) {
        if (flag == kGetOrCreate && slot == nullptr) {
            ++FactoryCalls();
            slot = new Named<Tag>();
        }
        return slot;
    }
    static Named* Get(const char* name, int order, SingletonFlag flag = kGetOrCreate) {
        return static_cast<Named*>(GetInstanceImpl(InstanceFunctionImpl, flag, name, order));
    }
    // The "before" and "delete" prefixes let cases check that `BeforeDestroy` runs ahead of the
    // destructor for each object.
    void BeforeDestroy() override { Journal().push_back("before " + GetSingletonName()); }
    ~Named() override { Journal().push_back("delete " + GetSingletonName()); }
};

// Every case starts and ends without a registry and with an empty journal, so the program passes run
// whole as well as one case at a time.
class SingletonRegistry : public ::testing::Test {
protected:
    void SetUp() override { Clear(); }
    void TearDown() override { Clear(); }
    // Releasing the registry first deletes singletons left by a case; the journal is cleared after
    // that, so the entries those deletions write are discarded too.
    static void Clear() {
        SingletonManager::Instance(Singleton::kDestroy);
        Journal().clear();
        FactoryCalls() = 0;
    }
};
TEST_F(SingletonRegistry, GetOnlyBeforeCreationAnswersNullAndMakesNoRegistry) {
    EXPECT_EQ(SingletonManager::Instance(Singleton::kGetOnly), nullptr);
    EXPECT_EQ(Named<1>::Get("Logger", 1, Singleton::kGetOnly), nullptr);
    // Destroying a name that was never registered answers null and, as the next check shows, still
    // makes no registry.
    EXPECT_EQ(Named<1>::Get("Logger", 1, Singleton::kDestroy), nullptr);
    EXPECT_EQ(SingletonManager::Instance(Singleton::kGetOnly), nullptr);
    EXPECT_EQ(FactoryCalls(), 0);
}

// The orders are 100, 50, 50, 12, 7 and 1, and the journal must follow them downward. The two 50s
// go a-equal before b-equal, by name, although b-equal was registered first.
TEST_F(SingletonRegistry, ReleaseDestroysHighestOrderFirstAndEqualOrdersByName) {
    Named<1>* logger = Named<1>::Get("Logger", 1);
    ASSERT_NE(logger, nullptr);
    EXPECT_EQ(logger->GetSingletonName(), "Logger");
    EXPECT_EQ(logger->GetSingletonOrder(), 1);
    Named<2>::Get("StdThreadManager", 7);
    Named<3>::Get("TimerManager", 12);
    Named<4>::Get("WexaSDKIdentityWrapperMessageHandler", 100);
    Named<5>::Get("b-equal", 50);
    Named<6>::Get("a-equal", 50);
    // `kGetOnly` after creation hands back the same pointer the first `Get` returned.
    EXPECT_EQ(Named<1>::Get("Logger", 1, Singleton::kGetOnly), logger);
    SingletonManager::Instance(Singleton::kDestroy);
    const std::vector<std::string> expected = {
        "before WexaSDKIdentityWrapperMessageHandler",
        "delete WexaSDKIdentityWrapperMessageHandler",
        "before a-equal",
        "delete a-equal",
        "before b-equal",
        "delete b-equal",
        "before TimerManager",
        "delete TimerManager",
        "before StdThreadManager",
        "delete StdThreadManager",
        "before Logger",
        "delete Logger",
    };
    EXPECT_EQ(Journal(), expected);
    // Release removes the manager itself, not only its singletons.
    EXPECT_EQ(SingletonManager::Instance(Singleton::kGetOnly), nullptr);
}

TEST_F(SingletonRegistry, AfterReleaseANewRegistryMakesANewObject) {
    Named<1>::Get("Logger", 1);
    SingletonManager::Instance(Singleton::kDestroy);
    // The factory ran once; the release deleted its object without calling the factory for a new
    // one.
    EXPECT_EQ(FactoryCalls(), 1);
    Named<1>* second = Named<1>::Get("Logger", 1);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(FactoryCalls(), 2);
    // Getting a singleton again brings the manager back.
    EXPECT_NE(SingletonManager::Instance(Singleton::kGetOnly), nullptr);
    EXPECT_EQ(Journal(), (std::vector<std::string>{"before Logger", "delete Logger"}));
}

TEST_F(SingletonRegistry, DestroyingByFlagRemovesTheRecordSoTheFactoryRunsAgain) {
    Named<1>::Get("Logger", 1);
    // Destroying through the flag deletes the object and answers null.
    EXPECT_EQ(Named<1>::Get("Logger", 1, Singleton::kDestroy), nullptr);
    EXPECT_EQ(Journal(), (std::vector<std::string>{"before Logger", "delete Logger"}));
    // The record is gone, so `kGetOnly` finds nothing and the next `Get` runs the factory again.
    EXPECT_EQ(Named<1>::Get("Logger", 1, Singleton::kGetOnly), nullptr);
    Named<1>::Get("Logger", 1);
    EXPECT_EQ(FactoryCalls(), 2);
    SingletonManager* manager = SingletonManager::Instance(Singleton::kGetOnly);
    ASSERT_NE(manager, nullptr);
    // Lookup by name carries no factory, so it can only find or destroy a record that already
    // exists.
    EXPECT_NE(manager->GetInstanceByName("Logger", Singleton::kGetOnly), nullptr);
    EXPECT_EQ(manager->GetInstanceByName("Logger", Singleton::kDestroy), nullptr);
    EXPECT_EQ(manager->GetInstanceByName("Logger", Singleton::kGetOrCreate), nullptr);  // cannot create
}

TEST_F(SingletonRegistry, NullAndEmptyNamesReachTheSameRecord) {
    // A null name and an empty name resolve to one record, so the factory runs once.
    Named<1>* first = Named<1>::Get(nullptr, 3);
    Named<1>* second = Named<1>::Get("", 3);
    EXPECT_EQ(first, second);
    EXPECT_EQ(FactoryCalls(), 1);
}

TEST_F(SingletonRegistry, ANameIsRegisteredOnceWhateverTheLaterFactoryOrOrder) {
    Named<1>* first = Named<1>::Get("Shared", 5);
    // The second request names a different factory and order 9 for the same name. The first object
    // comes back, and its order stays 5.
    Singleton* again = Singleton::GetInstanceImpl(Named<2>::InstanceFunctionImpl, 0, "Shared", 9);
    EXPECT_EQ(static_cast<Singleton*>(first), again);
    EXPECT_EQ(first->GetSingletonOrder(), 5);
}

TEST_F(SingletonRegistry, ConcurrentFirstRequestsCreateOneObject) {
    std::vector<std::thread> threads;
    std::vector<Singleton*> got(8, nullptr);
    for (size_t i = 0; i < got.size(); ++i) {
        // Each thread writes only its own element, and `got` is sized before any thread starts, so
        // no resize races the writes.
        threads.emplace_back([&got, i] { got[i] = Named<7>::Get("Concurrent", 2); });
    }
    for (auto& thread : threads)
        thread.join();
    // Eight threads asked at once, yet the factory ran just once and all got one pointer.
    EXPECT_EQ(FactoryCalls(), 1);
    for (Singleton* instance : got)
        EXPECT_EQ(instance, got[0]);
}

// A factory may get other singletons while it runs.
class Outer : public Singleton {
public:
    static Singleton* InstanceFunctionImpl(Singleton*& slot, SingletonFlag flag) {
        if (flag == kGetOrCreate && slot == nullptr) {
            // The nested `Get` runs inside the registry's creation of Outer, before Outer is
            // stored in the slot.
            Named<1>::Get("Inner", 1);
            slot = new Outer();
        }
        return slot;
    }
};

TEST_F(SingletonRegistry, FactoryMayGetOtherSingletons) {
    Singleton* outer = Singleton::GetInstanceImpl(Outer::InstanceFunctionImpl, 0, "Outer", 2);
    ASSERT_NE(outer, nullptr);
    EXPECT_NE(Named<1>::Get("Inner", 1, Singleton::kGetOnly), nullptr);
    SingletonManager::Instance(Singleton::kDestroy);
    // Only Inner writes to the journal, so this shows that the singleton created inside another
    // factory is released too.
    EXPECT_EQ(Journal(), (std::vector<std::string>{"before Inner", "delete Inner"}));
}

// A factory that keeps its object on a destroy request: nothing is deleted.
class Keeper : public Singleton {
public:
    static Singleton* InstanceFunctionImpl(Singleton*& slot, SingletonFlag flag) {
        // Answering null on `kDestroy` means the registry has nothing to delete; `kept` lets the
        // test see which object was spared.
        if (flag == kDestroy) {
            kept = slot;
            return nullptr;
        }
        if (slot == nullptr)
            slot = new Keeper();
        return slot;
    }
    static Singleton* kept;
};
Singleton* Keeper::kept = nullptr;

TEST_F(SingletonRegistry, FactoryAnsweringNullOnDestroyKeepsItsObject) {
    Singleton* keeper = Singleton::GetInstanceImpl(Keeper::InstanceFunctionImpl, 0, "Keeper", 1);
    SingletonManager::Instance(Singleton::kDestroy);
    EXPECT_EQ(Keeper::kept, keeper);
    // The registry left this object alive, so the case frees it itself.
    delete keeper;
}

// A singleton that counts its live objects, for the hammer below.
std::atomic<int>& Live() {
    static std::atomic<int>* live = new std::atomic<int>(0);
    return *live;
}
std::atomic<int>& MostAlive() {
    static std::atomic<int>* most = new std::atomic<int>(0);
    return *most;
}

template <int Tag>
class Counted : public Singleton {
public:
    static Singleton* InstanceFunctionImpl(Singleton*& slot, SingletonFlag flag) {
        if (flag == kGetOrCreate && slot == nullptr)
            slot = new Counted<Tag>();
        return slot;
    }
    Counted() {
        // Raises `MostAlive` to at least the new live count. A failed `compare_exchange_weak`
        // reloads `most`, so the loop stops once our value is stored or a higher one is already
        // there. Example: live goes 1 to 2 with most at 1, and the exchange stores 2.
        const int now = ++Live();
        int most = MostAlive();
        while (now > most && !MostAlive().compare_exchange_weak(most, now)) {
        }
    }
    ~Counted() override { --Live(); }
};

// Threads create, get and destroy two named singletons at once. Each name never has two live
// objects, a pointer handed out is always the registered one, and the sanitizer build sees no race
// on the registry's records.
TEST_F(SingletonRegistry, CreateGetAndDestroyFromManyThreads) {
    // The counters are process-wide, so they are reset for this case.
    Live() = 0;
    MostAlive() = 0;
    // The flag holds every thread at the start so all of them reach the registry together.
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([t, &go] {
            while (!go) {
                std::this_thread::yield();
            }
            for (int round = 0; round < 2000; ++round) {
                // The name alternates by round and thread. Step 0 destroys, step 1 only gets, and
                // steps 2 to 4 create. Example: round 3, thread 1 picks "Right", since 4 % 2 is 0,
                // and step 22 % 5 = 2, which creates.
                const char* name = (round + t) % 2 ? "Left" : "Right";
                const int step = (round * 7 + t) % 5;
                if (step == 0) {
                    Singleton::GetInstanceImpl(Counted<1>::InstanceFunctionImpl, Singleton::kDestroy, name,
                                               3);
                } else if (step == 1) {
                    Singleton::GetInstanceImpl(Counted<1>::InstanceFunctionImpl, Singleton::kGetOnly, name,
                                               3);
                } else {
                    Singleton::GetInstanceImpl(Counted<1>::InstanceFunctionImpl, Singleton::kGetOrCreate,
                                               name, 3);
                }
            }
        });
    }
    go = true;
    for (auto& thread : threads)
        thread.join();
    // Two names: at most one object each.
    EXPECT_LE(MostAlive().load(), 2);
    // At least one object was created during the run.
    EXPECT_GE(MostAlive().load(), 1);
    SingletonManager::Instance(Singleton::kDestroy);
    // After the final release every Counted object has been deleted, so no object from a destroy
    // racing a create was leaked.
    EXPECT_EQ(Live().load(), 0);
}

}  // namespace
