// Stand-in for a desktop SDK host process: loads a plug-in library by path, binds its five
// exports and drives it from a script read on standard input, one command per line:
//   load <library>            dlopen and bind the five exports ("<Op>_<module>", module from the file name)
//   init <json>               InitializeEx with the rest of the line; "@LOGGER@" in it is replaced by
//                             this host's log function address in hexadecimal (no 0x), "@COMPONENT@"
//                             by that of the loaded host component's ComponentLog, "@MADE@" by that of
//                             code this host made at run time (in no loaded object) that jumps to
//                             its log function
//   init-null                 InitializeEx with null
//   init0                     Initialize
//   send <tag> <name> <data>  ProcessMessage; "@null" for a null name or data; the reply is freed
//                             through FreeMessage
//   async <tag> <name> <data> the same on a new thread; "join <tag>" waits for it
//   sleep <ms>
//   free-null                 FreeMessage with null
//   finalize                  Finalize
//   unload                    dlclose
//   component-load <library>  dlopen a host component that brings its own log function
//                             (ComponentLog; "COMPONENT-LOADED ok|fail")
//   component-reinit-on-log <json>  the host component's log function, at its next call, calls
//                             InitializeEx with the text (addresses replaced as for "init") from
//                             within, once ("COMPONENT-REINIT - <rc>" from the component)
//   component-unload          dlclose the host component ("COMPONENT-UNLOADED - <rc>")
//   log-lock-hold             this thread takes the host's log lock (held until log-lock-release)
//   log-lock-release          this thread lets the host's log lock go
//   block-next-log host|component  the next call of this host's log function (also through the
//                             code made at run time) or of the component's waits for the host's log
//                             lock, after it has recorded its line, as a host's logger does
//   wait-log-lock-waiter      waits until a log call waits for the host's log lock (at most 60 s;
//                             "LOG-LOCK-WAITER yes|no")
//   wait-unmapped <text>      waits until no file whose path holds the text is mapped (at most 60 s;
//                             "UNMAPPED yes|no")
//   sdk-load <library>        dlopen an identity SDK library as the host's own (shares it with the plug-in)
//   sdk-call init|deinit      call idsdk_init / idsdk_deinit on it
//   bench-plugin <n> <data>   n "GetUserID" round trips; prints each duration in microseconds
//   bench-direct <n>          n direct idsdk_get_user_info calls on the host's SDK (after sdk-call init)
//   mapped <text>             whether a file whose path holds the text is mapped into this process
//   exit-now                  calls exit(0) at once: nothing finalised, nothing unloaded
//   repeat <tag> <n> <name> <data>  n ProcessMessage calls in a row, each reply recorded under tag
//   loop <name> <data>        a new thread sends the message again and again until the process ends
//                             (or a thousand messages got no reply)
//   exit-racing <n>           once the loops have sent n messages, exit(0) while they go on
//   unload-racing <threads> <n> <name> <data>  that many threads send the message again and again;
//                             once n have been sent, they are told to stop starting new ones and
//                             the plug-in is unloaded (dlclose) at once, while calls are still in
//                             flight; then the threads are joined ("UNLOADED racing" and "SENT")
//   memory-reset              resets this process's peak resident size (/proc/self/clear_refs)
//   memory                    "MEMORY <peak kB> <current kB>": VmHWM and VmRSS of this process
//   send-file <tag> <name> <file>  ProcessMessage with the file's content as data
//   wait-file <path>          waits until the file exists (at most 60 s; "WAITED <found>")
//   release <fifo>            writes one byte into the FIFO
//   rename <from> <to>        renames a file (a library replaced under a name already loaded)
// Every result is one record on standard output: "<KIND> <tag> <number> <length>\n<payload>\n".
// Log lines received from the plug-in are "LOG <level> <sequence> <length>": the test reads the
// plug-in's log through them. A log call that arrives while the process is exiting is recorded as
// "LOG-AT-EXIT", written with write(2): after "exit-now" has begun, or once exit() has run the
// plug-in's exit handlers (this host's own handler, registered before any plug-in is loaded,
// runs after them).
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using InitializeFn = int (*)();
using InitializeExFn = int (*)(const char*);
using ProcessMessageFn = char* (*)(const char*, const char*);
using FreeMessageFn = void (*)(char*);
using FinalizeFn = int (*)();

struct Plugin {
    void* handle = nullptr;
    InitializeFn initialize = nullptr;
    InitializeExFn initializeEx = nullptr;
    ProcessMessageFn processMessage = nullptr;
    FreeMessageFn freeMessage = nullptr;
    FinalizeFn finalize = nullptr;
};

Plugin gPlugin;
std::mutex gOutputMutex;
std::atomic<bool> gExiting{false};
std::atomic<long> gLoopSent{0};
std::atomic<long> gLogSequence{0};
void* gSdk = nullptr;
void* gComponent = nullptr;
// The host's log lock, and the log calls that waited for it so far.
std::mutex gLogLock;
std::atomic<long> gLogLockWaiters{0};
std::atomic<bool> gBlockNextHostLog{false};

// The payload is written as it is, never copied: a reply of several MiB adds nothing to this
// process's memory figures.
void Record(const std::string& kind, const std::string& tag, long long number, const char* payload) {
    std::lock_guard<std::mutex> lock(gOutputMutex);
    const size_t size = payload == nullptr ? 0 : std::strlen(payload);
    long long length = payload == nullptr ? -1 : static_cast<long long>(size);
    std::cout << kind << ' ' << tag << ' ' << number << ' ' << length << '\n';
    std::cout.write(payload == nullptr ? "" : payload, static_cast<std::streamsize>(size)) << '\n';
    std::cout.flush();
}

// What a log call of a host does when another thread holds the host's log lock: it waits for it.
void WaitForLogLock() {
    ++gLogLockWaiters;
    std::lock_guard<std::mutex> lock(gLogLock);
}

extern "C" void HostLog(const char* text, int level, void* /*defaultFunction*/) {
    if (gExiting.load()) {
        static const char kAtExit[] = "LOG-AT-EXIT - 0 0\n\n";
        ssize_t ignored = ::write(1, kAtExit, sizeof kAtExit - 1);
        (void)ignored;
        return;
    }
    Record("LOG", std::to_string(level), gLogSequence++, text);
    if (gBlockNextHostLog.exchange(false)) {
        WaitForLogLock();
    }
}

// A jump to HostLog in a page of its own, made once, as a host that makes its log function at run
// time has it: the address lies in no loaded object.
const void* MadeLog() {
    static const void* made = []() -> const void* {
        const long page = ::sysconf(_SC_PAGESIZE);
        void* code = ::mmap(nullptr, static_cast<size_t>(page), PROT_READ | PROT_WRITE,
                            MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (code == MAP_FAILED) {
            return nullptr;
        }
        // movabs rax, HostLog; jmp rax
        unsigned char* bytes = static_cast<unsigned char*>(code);
        const uint64_t target = reinterpret_cast<uintptr_t>(&HostLog);
        bytes[0] = 0x48;
        bytes[1] = 0xB8;
        std::memcpy(bytes + 2, &target, sizeof target);
        bytes[10] = 0xFF;
        bytes[11] = 0xE0;
        if (::mprotect(code, static_cast<size_t>(page), PROT_READ | PROT_EXEC) != 0) {
            return nullptr;
        }
        return code;
    }();
    return made;
}

std::string ModuleName(const std::string& path) {
    std::string file = path.substr(path.find_last_of('/') + 1);
    if (file.compare(0, 3, "lib") == 0) {
        file = file.substr(3);
    }
    return file.substr(0, file.find('.'));
}

void Load(const std::string& path) {
    gPlugin = Plugin();
    gPlugin.handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (gPlugin.handle == nullptr) {
        const char* error = ::dlerror();
        Record("LOADED", "fail", 0, error ? error : "");
        return;
    }
    std::string module = ModuleName(path);
    auto bind = [&](const char* op) {
        return ::dlsym(gPlugin.handle, (std::string(op) + "_" + module).c_str());
    };
    gPlugin.initialize = reinterpret_cast<InitializeFn>(bind("Initialize"));
    gPlugin.initializeEx = reinterpret_cast<InitializeExFn>(bind("InitializeEx"));
    gPlugin.processMessage = reinterpret_cast<ProcessMessageFn>(bind("ProcessMessage"));
    gPlugin.freeMessage = reinterpret_cast<FreeMessageFn>(bind("FreeMessage"));
    gPlugin.finalize = reinterpret_cast<FinalizeFn>(bind("Finalize"));
    bool complete = gPlugin.initialize && gPlugin.initializeEx && gPlugin.processMessage &&
                    gPlugin.freeMessage && gPlugin.finalize;
    Record("LOADED", complete ? "ok" : "incomplete", 0, "");
}

const char* Nullable(const std::string& text) {
    return text == "@null" ? nullptr : text.c_str();
}

void MarkExited() {
    gExiting = true;
}

// Sends until the plug-in has refused a thousand messages (it refuses them once the process is
// ending), so that refused calls are made too without the thread spinning for ever.
void Loop(std::string name, std::string data) {
    for (int refused = 0; refused < 1000;) {
        char* reply = gPlugin.processMessage(name.c_str(), data.c_str());
        refused += reply == nullptr ? 1 : 0;
        gPlugin.freeMessage(reply);
        ++gLoopSent;
    }
}

void Send(const std::string& tag, const std::string& name, const std::string& data) {
    if (gPlugin.processMessage == nullptr) {
        Record("REPLY", tag, -1, nullptr);
        return;
    }
    auto start = std::chrono::steady_clock::now();
    char* reply = gPlugin.processMessage(Nullable(name), Nullable(data));
    long long elapsed =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)
            .count();
    Record("REPLY", tag, elapsed, reply);
    gPlugin.freeMessage(reply);
}

template <typename Fn>
Fn SdkFunction(const char* name) {
    return gSdk == nullptr ? nullptr : reinterpret_cast<Fn>(::dlsym(gSdk, name));
}

// The records the identity SDK fills, as far as the host uses them.
struct TextSlot {
    char* buffer;
    int length;
};
struct UserInfo {
    uint64_t reserved;
    TextSlot slots[6];
    unsigned char moduleTail[256];
};

void BenchPlugin(long count, const std::string& data) {
    for (long i = 0; i < count; ++i) {
        auto start = std::chrono::steady_clock::now();
        char* reply = gPlugin.processMessage("GetUserID", data.c_str());
        auto end = std::chrono::steady_clock::now();
        gPlugin.freeMessage(reply);
        Record("BENCH", "plugin", std::chrono::duration_cast<std::chrono::nanoseconds>(end - start).count(),
               "");
    }
}

void BenchDirect(long count) {
    using GetUserInfoFn = int (*)(UserInfo*);
    auto getUserInfo = SdkFunction<GetUserInfoFn>("idsdk_get_user_info");
    for (long i = 0; i < count && getUserInfo != nullptr; ++i) {
        char id[64] = {};
        UserInfo info{};
        info.slots[0] = TextSlot{id, sizeof id};
        auto start = std::chrono::steady_clock::now();
        int status = getUserInfo(&info);
        auto end = std::chrono::steady_clock::now();
        Record("BENCH", "direct", std::chrono::duration_cast<std::chrono::nanoseconds>(end - start).count(),
               std::to_string(status).c_str());
    }
}

// The text with "@LOGGER@", "@MADE@" and "@COMPONENT@" replaced by those functions' addresses in
// hexadecimal (no 0x).
std::string WithAddresses(std::string json) {
    auto replace = [&json](const std::string& marker, const void* function) {
        char address[32];
        std::snprintf(address, sizeof address, "%llx",
                      static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(function)));
        for (size_t at; (at = json.find(marker)) != std::string::npos;) {
            json.replace(at, marker.size(), address);
        }
    };
    replace("@LOGGER@", reinterpret_cast<const void*>(&HostLog));
    if (json.find("@MADE@") != std::string::npos) {
        replace("@MADE@", MadeLog());
    }
    if (gComponent != nullptr) {
        replace("@COMPONENT@", ::dlsym(gComponent, "ComponentLog"));
    }
    return json;
}

}  // namespace

// Polls the test with a deadline a loaded machine meets; answers whether it came true.
template <typename Test>
bool WaitUntil(Test test) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    bool met = false;
    while (!(met = test()) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return met;
}

bool Mapped(const std::string& text) {
    std::ifstream maps("/proc/self/maps");
    bool found = false;
    for (std::string mapping; std::getline(maps, mapping);) {
        found = found || mapping.find(text) != std::string::npos;
    }
    return found;
}

int main() {
    std::atexit(&MarkExited);
    std::map<std::string, std::thread> threads;
    std::string line;
    while (std::getline(std::cin, line)) {
        std::istringstream words(line);
        std::string command;
        words >> command;
        auto rest = [&]() {
            std::string text;
            std::getline(words >> std::ws, text);
            return text;
        };
        if (command == "load") {
            Load(rest());
        } else if (command == "init" || command == "init-null" || command == "init0") {
            if (gPlugin.initializeEx == nullptr || gPlugin.initialize == nullptr) {
                Record("INIT", command, -999, "");
                continue;
            }
            int rc;
            if (command == "init0") {
                rc = gPlugin.initialize();
            } else if (command == "init-null") {
                rc = gPlugin.initializeEx(nullptr);
            } else {
                const std::string json = WithAddresses(rest());
                rc = gPlugin.initializeEx(json.c_str());
            }
            Record("INIT", command, rc, "");
        } else if (command == "send" || command == "async") {
            std::string tag, name;
            words >> tag >> name;
            std::string data = rest();
            if (command == "send") {
                Send(tag, name, data);
            } else {
                threads[tag] = std::thread(Send, tag, name, data);
            }
        } else if (command == "join") {
            std::string tag;
            words >> tag;
            auto it = threads.find(tag);
            if (it != threads.end()) {
                it->second.join();
                threads.erase(it);
            }
        } else if (command == "sleep") {
            long ms = 0;
            words >> ms;
            std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        } else if (command == "free-null") {
            gPlugin.freeMessage(nullptr);
            Record("FREED", "null", 0, "");
        } else if (command == "finalize") {
            Record("FINALIZE", "-", gPlugin.finalize ? gPlugin.finalize() : -999, "");
        } else if (command == "unload") {
            int rc = gPlugin.handle ? ::dlclose(gPlugin.handle) : -1;
            gPlugin = Plugin();
            Record("UNLOADED", "-", rc, "");
        } else if (command == "component-load") {
            gComponent = ::dlopen(rest().c_str(), RTLD_NOW | RTLD_LOCAL);
            Record("COMPONENT-LOADED", gComponent ? "ok" : "fail", 0, "");
        } else if (command == "component-reinit-on-log") {
            using ReinitialiseOnLogFn = void (*)(int (*)(const char*), const char*);
            auto set = gComponent == nullptr ? nullptr
                                             : reinterpret_cast<ReinitialiseOnLogFn>(
                                                   ::dlsym(gComponent, "ComponentReinitialiseOnLog"));
            if (set != nullptr && gPlugin.initializeEx != nullptr) {
                set(gPlugin.initializeEx, WithAddresses(rest()).c_str());
            }
            Record("COMPONENT-REINIT-SET", set != nullptr ? "ok" : "fail", 0, "");
        } else if (command == "component-unload") {
            int rc = gComponent ? ::dlclose(gComponent) : -1;
            gComponent = nullptr;
            Record("COMPONENT-UNLOADED", "-", rc, "");
        } else if (command == "sdk-load") {
            gSdk = ::dlopen(rest().c_str(), RTLD_NOW | RTLD_LOCAL);
            Record("SDK-LOADED", gSdk ? "ok" : "fail", 0, "");
        } else if (command == "sdk-call") {
            std::string which;
            words >> which;
            using StatusFn = int (*)();
            auto fn = SdkFunction<StatusFn>(which == "init" ? "idsdk_init" : "idsdk_deinit");
            Record("SDK-CALL", which, fn ? fn() : -999, "");
        } else if (command == "bench-plugin") {
            long count = 0;
            words >> count;
            BenchPlugin(count, rest());
        } else if (command == "bench-direct") {
            long count = 0;
            words >> count;
            BenchDirect(count);
        } else if (command == "mapped") {
            std::string text = rest();
            Record("MAPPED", Mapped(text) ? "yes" : "no", 0, text.c_str());
        } else if (command == "wait-unmapped") {
            std::string text = rest();
            Record("UNMAPPED", WaitUntil([&] { return !Mapped(text); }) ? "yes" : "no", 0, text.c_str());
        } else if (command == "log-lock-hold") {
            gLogLock.lock();
            Record("LOG-LOCK", "held", 0, "");
        } else if (command == "log-lock-release") {
            gLogLock.unlock();
            Record("LOG-LOCK", "released", 0, "");
        } else if (command == "block-next-log") {
            std::string which = rest();
            bool armed = false;
            if (which == "host") {
                gBlockNextHostLog = true;
                armed = true;
            } else if (which == "component" && gComponent != nullptr) {
                using CallOnLogFn = void (*)(void (*)());
                auto set = reinterpret_cast<CallOnLogFn>(::dlsym(gComponent, "ComponentCallOnLog"));
                if (set != nullptr) {
                    set(&WaitForLogLock);
                    armed = true;
                }
            }
            Record("BLOCK-NEXT-LOG", armed ? "ok" : "fail", 0, which.c_str());
        } else if (command == "wait-log-lock-waiter") {
            const bool waiting = WaitUntil([] { return gLogLockWaiters.load() > 0; });
            Record("LOG-LOCK-WAITER", waiting ? "yes" : "no", 0, "");
        } else if (command == "repeat") {
            std::string tag, name;
            long count = 0;
            words >> tag >> count >> name;
            std::string data = rest();
            for (long i = 0; i < count; ++i) {
                Send(tag, name, data);
            }
        } else if (command == "loop") {
            std::string name;
            words >> name;
            std::thread(Loop, name, rest()).detach();
        } else if (command == "unload-racing") {
            int threadCount = 0;
            long count = 0;
            std::string name;
            words >> threadCount >> count >> name;
            const std::string data = rest();
            std::atomic<bool> stop{false};
            std::atomic<long> sent{0};
            const Plugin plugin = gPlugin;
            std::vector<std::thread> senders;
            for (int i = 0; i < threadCount && plugin.processMessage != nullptr; ++i) {
                senders.emplace_back([&stop, &sent, plugin, name, data] {
                    while (!stop.load()) {
                        plugin.freeMessage(plugin.processMessage(name.c_str(), data.c_str()));
                        ++sent;
                    }
                });
            }
            while (!senders.empty() && sent.load() < count) {
                std::this_thread::yield();
            }
            stop = true;
            int rc = gPlugin.handle ? ::dlclose(gPlugin.handle) : -1;
            gPlugin = Plugin();
            Record("UNLOADED", "racing", rc, "");
            for (std::thread& sender : senders) {
                sender.join();
            }
            Record("SENT", "racing", sent.load(), "");
        } else if (command == "exit-racing") {
            long count = 0;
            words >> count;
            while (gLoopSent.load() < count) {
                std::this_thread::yield();
            }
            std::exit(0);
        } else if (command == "memory-reset") {
            std::ofstream("/proc/self/clear_refs") << "5\n";
            Record("MEMORY-RESET", "-", 0, "");
        } else if (command == "memory") {
            std::ifstream status("/proc/self/status");
            long long peak = -1, current = -1;
            for (std::string entry; std::getline(status, entry);) {
                if (entry.rfind("VmHWM:", 0) == 0) {
                    peak = std::atoll(entry.c_str() + 6);
                } else if (entry.rfind("VmRSS:", 0) == 0) {
                    current = std::atoll(entry.c_str() + 6);
                }
            }
            Record("MEMORY", std::to_string(peak), current, "");
        } else if (command == "send-file") {
            std::string tag, name;
            words >> tag >> name;
            std::ifstream file(rest(), std::ios::binary);
            std::string data((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
            Send(tag, name, data);
            std::string().swap(data);
        } else if (command == "wait-file") {
            std::string path = rest();
            struct stat status;
            auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
            bool found = false;
            while (!(found = ::stat(path.c_str(), &status) == 0) &&
                   std::chrono::steady_clock::now() < deadline) {
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
            Record("WAITED", found ? "yes" : "no", 0, path.c_str());
        } else if (command == "rename") {
            std::string from, to;
            words >> from >> to;
            Record("RENAMED", std::rename(from.c_str(), to.c_str()) == 0 ? "ok" : "fail", 0, to.c_str());
        } else if (command == "release") {
            int fd = ::open(rest().c_str(), O_WRONLY | O_CLOEXEC);
            ssize_t written = fd < 0 ? -1 : ::write(fd, "x", 1);
            if (fd >= 0) {
                ::close(fd);
            }
            Record("RELEASED", written == 1 ? "ok" : "fail", 0, "");
        } else if (command == "exit-now") {
            for (auto& entry : threads) {
                entry.second.join();
            }
            std::cout.flush();
            gExiting = true;
            std::exit(0);
        } else if (!command.empty()) {
            Record("UNKNOWN", command, 0, "");
        }
    }
    for (auto& entry : threads) {
        entry.second.join();
    }
    return 0;
}
