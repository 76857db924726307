/*
 * Keeps a process-wide registry of singleton objects, one record per name, each created on first
 * request through the factory the caller passes and destroyed one at a time or all together. The
 * registry itself is created on demand under the auto-release object's mutex and destroyed when
 * that static object is destroyed, which first destroys every remaining singleton, highest order
 * first. Each record holds the object, its factory, a reference count and its own creation lock.
 * The registry lock guards the map and each record's fields, while the creation lock stops two
 * threads from creating or destroying one record's object at the same time.
 */
#include "SingletonManager.h"

#include <list>

// Destroyed with the program's static objects, and its destructor then destroys the registry and
// every singleton still in it; its mutex guards creating and clearing the registry pointer.
AutoReleaseSingletonManager sAutoReleaseSingletonManager;

namespace {

// Read with acquire loads and written only under the auto-release mutex with release stores, so a
// reader that sees the pointer also sees the finished registry.
SingletonManager* pSingletonManager = nullptr;

// A null name becomes the empty key, so every unnamed singleton shares one record.
std::string NameOf(const char* name) {
    return name ? std::string(name) : std::string();
}

}  // namespace

AutoReleaseSingletonManager::~AutoReleaseSingletonManager() {
    SingletonManager::Instance(Singleton::kDestroy);
}

Singleton* Singleton::GetInstanceImpl(InstanceFunction factory, SingletonFlag flag, const char* name,
                                      int order) {
    // Only a get-or-create request may create the registry; a destroy or get-only request on a
    // process with no registry answers null without making one.
    SingletonManager* manager = SingletonManager::Instance(flag == kGetOrCreate ? kGetOrCreate : kGetOnly);
    if (manager == nullptr) {
        return nullptr;
    }
    return manager->SingletonInstance(factory, flag, name, order);
}

SingletonManager* SingletonManager::Instance(SingletonFlag flag) {
    // Double-checked creation: the unlocked load skips the mutex once the registry exists, and the
    // second read under the mutex stops two threads from each making one.
    if (flag == kGetOrCreate) {
        SingletonManager* manager = __atomic_load_n(&pSingletonManager, __ATOMIC_ACQUIRE);
        if (manager == nullptr) {
            StdAutoMutexLock hold(sAutoReleaseSingletonManager.mMutex);
            manager = pSingletonManager;
            if (manager == nullptr) {
                manager = new SingletonManager();
                __atomic_store_n(&pSingletonManager, manager, __ATOMIC_RELEASE);
            }
        }
        return manager;
    }
    if (flag == kDestroy) {
        StdAutoMutexLock hold(sAutoReleaseSingletonManager.mMutex);
        SingletonManager* manager = pSingletonManager;
        if (manager != nullptr) {
            manager->BeforeDestroy();
            // Cleared before the registry goes, so that no reader is handed a deleted registry.
            __atomic_store_n(&pSingletonManager, static_cast<SingletonManager*>(nullptr), __ATOMIC_RELEASE);
            delete manager;
        }
        return nullptr;
    }
    return __atomic_load_n(&pSingletonManager, __ATOMIC_ACQUIRE);
}

// The lookup runs under the registry lock, but the destroy or create step runs after it is
// released, because both take the registry lock again themselves.
Singleton* SingletonManager::SingletonInstance(InstanceFunction factory, SingletonFlag flag, const char* name,
                                               int order) {
    Singleton* instance = nullptr;
    bool hasRecord = false;
    {
        StdAutoMutexLock hold(mLock);
        auto found = mRecords.find(NameOf(name));
        if (found != mRecords.end()) {
            hasRecord = true;
            instance = found->second->instance;
        }
    }
    (void)hasRecord;
    if (instance != nullptr) {
        // A destroy request ends in a non-forced delete, which leaves the object in place while
        // another thread still counts on its record.
        if (flag == kDestroy) {
            DeleteSingletonInstance(instance, false);
            return nullptr;
        }
        return instance;
    }
    // Another thread may have created the object since the lookup; CreateSingletonData checks
    // again and hands back that object.
    if (flag == kGetOrCreate) {
        return CreateSingletonData(factory, name, order);
    }
    return nullptr;
}

Singleton* SingletonManager::GetInstanceByName(const char* name, SingletonFlag flag) {
    // With no factory, a get-or-create request can find an existing object but never create one.
    return SingletonInstance(nullptr, flag, name, 0);
}

Singleton* SingletonManager::CreateSingletonData(InstanceFunction factory, const char* name, int order) {
    if (factory == nullptr) {
        return nullptr;
    }
    SingletonData* data = nullptr;
    {
        StdAutoMutexLock hold(mLock);
        // A new name inserts a null record, which gets its creation lock here; the raised count
        // keeps the record alive while this thread waits on that lock.
        SingletonData*& record = mRecords[NameOf(name)];
        if (record != nullptr && record->instance != nullptr) {
            return record->instance;
        }
        if (record == nullptr) {
            record = new SingletonData();
            record->creationLock = new StdMutex();
        }
        record->RefCount(1);
        data = record;
    }
    // The record's instance is read and written only under the registry lock, which other threads
    // read it under; the creation lock only keeps a second creator or a destroyer out meanwhile. The
    // object is published once its name and order are set.
    Singleton* instance = nullptr;
    {
        StdAutoMutexLock hold(*data->creationLock);
        {
            StdAutoMutexLock registry(mLock);
            instance = data->instance;
        }
        if (instance == nullptr) {
            Singleton* slot = nullptr;
            // The factory receives a null slot and the create flag; its result is stored even when
            // null, but the factory is kept only for an object it actually made.
            Singleton* created = factory(slot, kGetOrCreate);
            if (created != nullptr) {
                if (name != nullptr) {
                    created->mName = name;
                }
                created->mOrder = order;
            }
            StdAutoMutexLock registry(mLock);
            data->instance = created;
            if (created != nullptr) {
                data->factory = factory;
            }
            instance = created;
        }
    }
    {
        StdAutoMutexLock hold(mLock);
        // Dropping this thread's count leaves only the references of other creators or destroyers
        // still in progress.
        data->RefCount(-1);
    }
    return instance;
}

// The record is found by comparing object pointers across every record; its count is raised before
// the registry lock is released, so the record outlives the wait on its creation lock.
void SingletonManager::DeleteSingletonInstance(Singleton* instance, bool force) {
    if (instance == nullptr) {
        return;
    }
    SingletonData* data = nullptr;
    {
        StdAutoMutexLock hold(mLock);
        for (auto& record : mRecords) {
            if (record.second->instance == instance) {
                data = record.second;
                data->RefCount(1);
                break;
            }
        }
    }
    if (data != nullptr) {
        DeleteSingleInstanceData(data, force);
    }
}

void SingletonManager::DeleteSingleInstanceData(SingletonData* data, bool force) {
    if (data == nullptr) {
        return;
    }
    {
        StdAutoMutexLock hold(mLock);
        // A non-forced delete while another thread also counts on the record only takes back this
        // call's count and leaves the object alive.
        if (data->refCount > 1 && !force) {
            data->RefCount(-1);
            return;
        }
    }
    {
        StdAutoMutexLock hold(*data->creationLock);
        Singleton* instance = nullptr;
        InstanceFunction factory = nullptr;
        {
            StdAutoMutexLock registry(mLock);
            instance = data->instance;
            factory = data->factory;
        }
        if (instance != nullptr) {
            // The factory is given the object with the destroy flag and may dispose of it itself;
            // only a non-null result is then prepared with BeforeDestroy and deleted here.
            if (factory != nullptr) {
                Singleton* slot = instance;
                instance = factory(slot, kDestroy);
            }
            if (instance != nullptr) {
                instance->BeforeDestroy();
                delete instance;
            }
            StdAutoMutexLock registry(mLock);
            data->instance = nullptr;
        }
    }
    StdMutex* creationLock = nullptr;
    {
        StdAutoMutexLock hold(mLock);
        auto found = mRecords.begin();
        for (; found != mRecords.end(); ++found) {
            if (found->second == data) {
                break;
            }
        }
        // A creator that waited on the creation lock may have made a new object meanwhile: the record
        // then stays, or that object would be lost with it.
        if ((data->RefCount(-1) <= 0 || force) && data->instance == nullptr) {
            // The creation lock is taken out before the record is freed and deleted only after the
            // registry lock is released, because the record owns it.
            creationLock = data->creationLock;
            if (found != mRecords.end()) {
                mRecords.erase(found);
            }
            delete data;
        }
    }
    delete creationLock;
}

// Objects are sorted highest order first, and an object of equal order goes after those already
// listed. For example, orders 1, 3, 2 are destroyed as 3, 2, 1. Each is destroyed by force, so
// pending counts do not keep it alive.
void SingletonManager::RemoveAllSingletons() {
    std::list<Singleton*> ordered;
    {
        StdAutoMutexLock hold(mLock);
        for (auto& record : mRecords) {
            Singleton* instance = record.second->instance;
            if (instance == nullptr) {
                continue;
            }
            auto position = ordered.begin();
            while (position != ordered.end() && (*position)->mOrder >= instance->mOrder) {
                ++position;
            }
            ordered.insert(position, instance);
        }
    }
    // The registry lock is released before destroying, since each deletion takes it again.
    for (Singleton* instance : ordered) {
        DeleteSingletonInstance(instance, true);
    }
}

// Called by Instance with the destroy flag before the registry is deleted, so no singleton
// outlives the registry.
void SingletonManager::BeforeDestroy() {
    RemoveAllSingletons();
}

SingletonManager::~SingletonManager() {}
