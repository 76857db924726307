// Named process-wide singletons: created on first use by their class's factory, registered under a
// name with a destruction order, destroyed alone on request or all together (highest order first)
// when the registry is released.
#pragma once

#include <map>
#include <string>

#include "StdMutex.h"

class SingletonManager;

class Singleton {
public:
    // 0: get, or create when missing; 1: get only; 2: destroy.
    typedef int SingletonFlag;
    enum { kGetOrCreate = 0, kGetOnly = 1, kDestroy = 2 };

    // A class's factory: with flag 0 and an empty slot it creates the object with new, stores it in
    // the slot and returns it; otherwise it returns what the slot holds.
    typedef Singleton* (*InstanceFunction)(Singleton*& slot, SingletonFlag flag);

    virtual ~Singleton() {}
    // Called right before the registry deletes the object.
    virtual void BeforeDestroy() {}

    // The one entry point that classes wrap. Only flag 0 creates the registry; null when there is
    // no registry or no such singleton.
    static Singleton* GetInstanceImpl(InstanceFunction factory, SingletonFlag flag, const char* name,
                                      int order);

    const std::string& GetSingletonName() const { return mName; }
    int GetSingletonOrder() const { return mOrder; }

protected:
    Singleton() = default;

private:
    friend class SingletonManager;
    std::string mName;
    int mOrder = 0;
};

class SingletonManager : public Singleton {
public:
    struct SingletonData {
        Singleton* instance = nullptr;  // the slot handed to the factory
        InstanceFunction factory = nullptr;
        StdMutex* creationLock = nullptr;
        int refCount = 0;  // creations and deletions of this record in progress

        int RefCount(int step) { return refCount += step; }
    };

    // 0: the registry, created when missing; 2: releases all singletons and the registry (null);
    // any other value: the registry or null.
    static SingletonManager* Instance(SingletonFlag flag);

    Singleton* SingletonInstance(InstanceFunction factory, SingletonFlag flag, const char* name, int order);
    // Gets (any flag but 2) or destroys (flag 2) an existing singleton by name; never creates.
    Singleton* GetInstanceByName(const char* name, SingletonFlag flag);
    Singleton* CreateSingletonData(InstanceFunction factory, const char* name, int order);
    void DeleteSingletonInstance(Singleton* instance, bool force);
    void DeleteSingleInstanceData(SingletonData* data, bool force);
    void RemoveAllSingletons();

    void BeforeDestroy() override;
    ~SingletonManager() override;

private:
    SingletonManager() = default;

    std::map<std::string, SingletonData*> mRecords;
    StdMutex mLock;
};

// The one static object that guards creating and destroying the registry and releases it when the
// library is unloaded or the program ends.
class AutoReleaseSingletonManager {
public:
    ~AutoReleaseSingletonManager();
    StdMutex mMutex;
};
