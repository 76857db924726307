#include "SingletonManager.h"

#include <gtest/gtest.h>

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

int& FactoryCalls() {
    static int calls = 0;
    return calls;
}

// Each case starts without a registry and with an empty journal.
const bool kRegistryReleasedAfterEachTest = qvtest::AfterEachTest([] {
    SingletonManager::Instance(Singleton::kDestroy);
    Journal().clear();
    FactoryCalls() = 0;
});

// A singleton class per tag, with the factory every class of the library has.
template <int Tag>
class Named : public Singleton {
public:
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
    void BeforeDestroy() override { Journal().push_back("before " + GetSingletonName()); }
    ~Named() override { Journal().push_back("delete " + GetSingletonName()); }
};

TEST(Singleton, GetOnlyBeforeCreationAnswersNullAndMakesNoRegistry) {
    EXPECT_EQ(SingletonManager::Instance(Singleton::kGetOnly), nullptr);
    EXPECT_EQ(Named<1>::Get("Logger", 1, Singleton::kGetOnly), nullptr);
    EXPECT_EQ(Named<1>::Get("Logger", 1, Singleton::kDestroy), nullptr);
    EXPECT_EQ(SingletonManager::Instance(Singleton::kGetOnly), nullptr);
    EXPECT_EQ(FactoryCalls(), 0);
}

TEST(Singleton, ReleaseDestroysHighestOrderFirstAndEqualOrdersByName) {
    Named<1>* logger = Named<1>::Get("Logger", 1);
    ASSERT_NE(logger, nullptr);
    EXPECT_EQ(logger->GetSingletonName(), "Logger");
    EXPECT_EQ(logger->GetSingletonOrder(), 1);
    Named<2>::Get("StdThreadManager", 7);
    Named<3>::Get("TimerManager", 12);
    Named<4>::Get("WexaSDKIdentityWrapperMessageHandler", 100);
    Named<5>::Get("b-equal", 50);
    Named<6>::Get("a-equal", 50);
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
    EXPECT_EQ(SingletonManager::Instance(Singleton::kGetOnly), nullptr);
}

TEST(Singleton, AfterReleaseANewRegistryMakesANewObject) {
    Named<1>::Get("Logger", 1);
    SingletonManager::Instance(Singleton::kDestroy);
    EXPECT_EQ(FactoryCalls(), 1);
    Named<1>* second = Named<1>::Get("Logger", 1);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(FactoryCalls(), 2);
    EXPECT_NE(SingletonManager::Instance(Singleton::kGetOnly), nullptr);
    EXPECT_EQ(Journal(), (std::vector<std::string>{"before Logger", "delete Logger"}));
}

TEST(Singleton, DestroyingByFlagRemovesTheRecordSoTheFactoryRunsAgain) {
    Named<1>::Get("Logger", 1);
    EXPECT_EQ(Named<1>::Get("Logger", 1, Singleton::kDestroy), nullptr);
    EXPECT_EQ(Journal(), (std::vector<std::string>{"before Logger", "delete Logger"}));
    EXPECT_EQ(Named<1>::Get("Logger", 1, Singleton::kGetOnly), nullptr);
    Named<1>::Get("Logger", 1);
    EXPECT_EQ(FactoryCalls(), 2);
    SingletonManager* manager = SingletonManager::Instance(Singleton::kGetOnly);
    ASSERT_NE(manager, nullptr);
    EXPECT_NE(manager->GetInstanceByName("Logger", Singleton::kGetOnly), nullptr);
    EXPECT_EQ(manager->GetInstanceByName("Logger", Singleton::kDestroy), nullptr);
    EXPECT_EQ(manager->GetInstanceByName("Logger", Singleton::kGetOrCreate), nullptr);  // cannot create
}

TEST(Singleton, NullAndEmptyNamesReachTheSameRecord) {
    Named<1>* first = Named<1>::Get(nullptr, 3);
    Named<1>* second = Named<1>::Get("", 3);
    EXPECT_EQ(first, second);
    EXPECT_EQ(FactoryCalls(), 1);
}

TEST(Singleton, ANameIsRegisteredOnceWhateverTheLaterFactoryOrOrder) {
    Named<1>* first = Named<1>::Get("Shared", 5);
    Singleton* again = Singleton::GetInstanceImpl(Named<2>::InstanceFunctionImpl, 0, "Shared", 9);
    EXPECT_EQ(static_cast<Singleton*>(first), again);
    EXPECT_EQ(first->GetSingletonOrder(), 5);
}

TEST(Singleton, ConcurrentFirstRequestsCreateOneObject) {
    std::vector<std::thread> threads;
    std::vector<Singleton*> got(8, nullptr);
    for (size_t i = 0; i < got.size(); ++i) {
        threads.emplace_back([&got, i] { got[i] = Named<7>::Get("Concurrent", 2); });
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(FactoryCalls(), 1);
    for (Singleton* instance : got)
        EXPECT_EQ(instance, got[0]);
}

// A factory may get other singletons while it runs.
class Outer : public Singleton {
public:
    static Singleton* InstanceFunctionImpl(Singleton*& slot, SingletonFlag flag) {
        if (flag == kGetOrCreate && slot == nullptr) {
            Named<1>::Get("Inner", 1);
            slot = new Outer();
        }
        return slot;
    }
};

TEST(Singleton, FactoryMayGetOtherSingletons) {
    Singleton* outer = Singleton::GetInstanceImpl(Outer::InstanceFunctionImpl, 0, "Outer", 2);
    ASSERT_NE(outer, nullptr);
    EXPECT_NE(Named<1>::Get("Inner", 1, Singleton::kGetOnly), nullptr);
    SingletonManager::Instance(Singleton::kDestroy);
    EXPECT_EQ(Journal(), (std::vector<std::string>{"before Inner", "delete Inner"}));
}

// A factory that keeps its object on a destroy request: nothing is deleted.
class Keeper : public Singleton {
public:
    static Singleton* InstanceFunctionImpl(Singleton*& slot, SingletonFlag flag) {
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

TEST(Singleton, FactoryAnsweringNullOnDestroyKeepsItsObject) {
    Singleton* keeper = Singleton::GetInstanceImpl(Keeper::InstanceFunctionImpl, 0, "Keeper", 1);
    SingletonManager::Instance(Singleton::kDestroy);
    EXPECT_EQ(Keeper::kept, keeper);
    delete keeper;
}

}  // namespace
