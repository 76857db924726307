// Benchmark of the identity SDK with the stand-in plug-in module (run inside the test sandbox by
// bench/idsdk_run, since the SDK reads "/opt/Quorvex/QvxIdentityManager/..."):
//   1. idsdk_init + idsdk_deinit cycles: the first (reads the configuration, loads the module) and
//      the median of the later ones (each reads the configuration again and finds the module
//      already mapped);
//   2. a forwarded call, idsdk_get_boolean(2) (checks, the core's getter under its mutex, then
//      ISSOClient::IsLoggedIn), against the same virtual call made directly on the stand-in's
//      client object (left out when batches is 0).
// With a library to install beside the module (the stand-in module that needs one), the module's
// library check covers that library and the folder it lies in on every cycle.
// Usage: idsdk_bench <stand-in module> [cycles] [batches] [library beside it]
#include <dlfcn.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "QvxIdentitySDK/ISSOClientFactory.h"
#include "QvxIdentitySDK/SSOClientPrivate.h"
#include "QvxIdentitySDK/idsdk.h"

namespace {

using Clock = std::chrono::steady_clock;

void WriteFile(const std::string& path, const std::string& text) {
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) {
        std::perror(path.c_str());
        std::exit(1);
    }
    std::fwrite(text.data(), 1, text.size(), file);
    std::fclose(file);
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

const char kConfig[] = "/tmp/bench/QvxIdentitySDK.config";

void NameConfiguration() {
    const std::string path = kConfig;
    Quorvex::IdentityServices::SSOClientPrivate::SetSSOClientConfigFileOverride(
        std::wstring(path.begin(), path.end()));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <stand-in module> [cycles] [batches] [library beside it]\n", argv[0]);
        return 2;
    }
    const int cycles = argc > 2 ? std::atoi(argv[2]) : 2000;
    const int batches = argc > 3 ? std::atoi(argv[3]) : 200;
    const std::string beside = argc > 4 ? argv[4] : "";
    const int callsPerBatch = 20000;

    // The installation the SDK looks for, inside the sandbox.
    const std::string helper = "/opt/Quorvex/QvxIdentityManager/Current";
    const std::string plugins = "/opt/Quorvex/QvxIdentityManager/Plugins/2.0";
    for (const std::string& folder : {helper, plugins, std::string("/tmp/bench")})
        std::filesystem::create_directories(folder);
    std::filesystem::copy_file(argv[1], plugins + "/libQvxSSOClient.so",
                               std::filesystem::copy_options::overwrite_existing);
    chmod((plugins + "/libQvxSSOClient.so").c_str(), 0755);
    if (!beside.empty()) {
        const std::string name = plugins + "/" + std::filesystem::path(beside).filename().string();
        std::filesystem::copy_file(beside, name, std::filesystem::copy_options::overwrite_existing);
        chmod(name.c_str(), 0755);
    }
    WriteFile(helper + "/QvxIdentityManager", "");
    WriteFile(helper + "/IDSDKVersionCompatibility.config",
              "{\"ssoClientPlugin\": [{\"module\": \"libQvxSSOClient.so\", \"modulePath\": \"" + plugins +
                  "\", \"version\": \"2.0\", \"compatibleSsoServicesVersion\": {\"minVersion\": \"1.0\"}}]}");
    WriteFile(kConfig, "{}");
    unsetenv("QV_IDSDK_STANDIN_JOURNAL");
    unsetenv("QV_IDSDK_STANDIN_CONTROL");

    // 1. init + deinit cycles.
    NameConfiguration();
    auto start = Clock::now();
    if (idsdk_init() != 1000 || idsdk_deinit() != 1000) {
        std::fprintf(stderr, "the SDK did not initialise with the stand-in module\n");
        return 1;
    }
    const double firstUs = std::chrono::duration<double, std::micro>(Clock::now() - start).count();
    std::vector<double> cycleUs;
    for (int i = 0; i < cycles; ++i) {
        NameConfiguration();
        start = Clock::now();
        const int init = idsdk_init();
        const int deinit = idsdk_deinit();
        cycleUs.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
        if (init != 1000 || deinit != 1000) {
            std::fprintf(stderr, "cycle %d: init %d deinit %d\n", i, init, deinit);
            return 1;
        }
    }

    // Which SDK was timed (bench/idsdk_run may put an earlier build first).
    Dl_info sdk{};
    if (dladdr(reinterpret_cast<void*>(&idsdk_init), &sdk) != 0 && sdk.dli_fname != nullptr)
        std::printf("identity SDK:                             %s\n", sdk.dli_fname);
    std::printf("first idsdk_init + idsdk_deinit:          %9.1f us\n", firstUs);
    std::printf("later idsdk_init + idsdk_deinit (median): %9.1f us  (%d cycles)\n", Median(cycleUs), cycles);
    if (batches <= 0)
        return 0;

    // 2. Forwarded against direct calls on the same object.
    NameConfiguration();
    if (idsdk_init() != 1000)
        return 1;
    void* handle = dlopen((plugins + "/libQvxSSOClient.so").c_str(), RTLD_LAZY | RTLD_NOLOAD);
    if (!handle)
        handle = dlopen((plugins + "/libQvxSSOClient.so").c_str(), RTLD_LAZY);
    using Factory = Quorvex::IdentityServices::ISSOClientFactory* (*)();
    auto factory = reinterpret_cast<Factory>(dlsym(handle, "_Z19GetSSOClientFactoryv"));
    Quorvex::IdentityServices::ISSOClient* client = factory ? factory()->GetSSOClient() : nullptr;
    if (!client) {
        std::fprintf(stderr, "no client object\n");
        return 1;
    }
    volatile bool sink = false;
    std::vector<double> forwardedNs;
    std::vector<double> directNs;
    for (int b = 0; b < batches; ++b) {
        start = Clock::now();
        for (int i = 0; i < callsPerBatch; ++i)
            sink = idsdk_get_boolean(IDSDK_BOOL_LOGGED_IN);
        forwardedNs.push_back(std::chrono::duration<double, std::nano>(Clock::now() - start).count() /
                              callsPerBatch);
        start = Clock::now();
        for (int i = 0; i < callsPerBatch; ++i)
            sink = client->IsLoggedIn();
        directNs.push_back(std::chrono::duration<double, std::nano>(Clock::now() - start).count() /
                           callsPerBatch);
    }
    (void)sink;
    idsdk_deinit();

    const double forwarded = Median(forwardedNs);
    const double direct = Median(directNs);
    std::printf("idsdk_get_boolean(2), forwarded (median): %9.1f ns\n", forwarded);
    std::printf("ISSOClient::IsLoggedIn, direct (median):  %9.1f ns\n", direct);
    std::printf("forwarded / direct:                       %9.2f  (difference %.1f ns)\n", forwarded / direct,
                forwarded - direct);
    return 0;
}
