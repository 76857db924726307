#!/usr/bin/env python3
"""A "GetUserID" round trip through the desktop SDK host stand-in, the real identity wrapper
plug-in, the real identity SDK and the stand-in identity client plug-in module, against the same
host calling idsdk_get_user_info on the identity SDK directly. Prints the medians and their ratio.

Runs inside the test sandbox (it lays the sign-in helper and the module out under /opt); use
bench/identitywrapper_run, which builds the release and enters the sandbox first.
"""
import argparse
import os
import shutil
import statistics
import subprocess

APP = "/opt/WexaHost"
HELPER = "/opt/Quorvex/QvxIdentityManager/Current"
MODULES = "/opt/Quorvex/QvxIdentityManager/Plugins/2.0"


def lay_out(build):
    os.makedirs(APP + "/plugins", exist_ok=True)
    os.makedirs(HELPER, exist_ok=True)
    os.makedirs(MODULES, exist_ok=True)
    shutil.copy(build + "/standins/bin/wexahost", APP + "/wexahost")
    shutil.copy(build + "/wexasdk/identitywrapper/libWexaSDKIdentityWrapper.so", APP + "/plugins/")
    shutil.copy(build + "/QvxIdentitySDK/libQvxIdentitySDK.so", APP + "/plugins/")
    with open(APP + "/plugins/QvxIdentitySDK.config", "w") as f:
        f.write('{"ssoServer": {"supportBothLocalAndAdmin": true}}\n')
    with open(HELPER + "/QvxIdentityManager", "w") as f:
        f.write("#!/bin/sh\n")
    os.chmod(HELPER + "/QvxIdentityManager", 0o755)
    shutil.copy(build + "/standins/modules/libQvxSSOClientStandin.so", MODULES + "/libQvxSSOClient.so")
    with open(HELPER + "/IDSDKVersionCompatibility.config", "w") as f:
        f.write('{"ssoClientPlugin": [{"module": "libQvxSSOClient.so", "modulePath": "%s", "version": "2.0",'
                ' "compatibleSsoServicesVersion": {"minVersion": "1.0"}}]}\n' % MODULES)
    with open("/tmp/module-control", "w") as f:
        f.write("user.0=bench-user\n")


def records(output):
    """(kind, tag, number, payload) of every record the host printed."""
    pos = 0
    while pos < len(output):
        end = output.index(b"\n", pos)
        kind, tag, number, length = output[pos:end].split()
        pos = end + 1
        size = max(int(length), 0)
        yield kind.decode(), tag.decode(), int(number), output[pos:pos + size]
        pos += size + 1


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True)
    parser.add_argument("--runs", type=int, default=2000)
    args = parser.parse_args()
    lay_out(os.path.abspath(args.build))
    sdk = APP + "/plugins/libQvxIdentitySDK.so"
    script = "\n".join([
        "load %s/plugins/libWexaSDKIdentityWrapper.so" % APP,
        "init {}",
        'send first GetUserID {"idsdk": 1}',
        'bench-plugin %d {"idsdk": 1}' % args.runs,
        "sdk-load " + sdk,
        "sdk-call init",
        "bench-direct %d" % args.runs,
        "sdk-call deinit",
        "finalize",
    ]) + "\n"
    env = dict(os.environ, QV_IDSDK_STANDIN_CONTROL="/tmp/module-control")
    done = subprocess.run([APP + "/wexahost"], input=script.encode(), stdout=subprocess.PIPE, env=env,
                          check=True)
    plugin, direct, first = [], [], None
    for kind, tag, number, payload in records(done.stdout):
        if kind == "REPLY" and tag == "first":
            first = payload.decode()
            if "bench-user" not in first:
                raise SystemExit("the first GetUserID did not read the user:\n" + first)
        elif kind == "BENCH" and tag == "plugin":
            plugin.append(number / 1000.0)
        elif kind == "BENCH" and tag == "direct":
            if payload != b"1000":
                raise SystemExit("idsdk_get_user_info answered " + payload.decode())
            direct.append(number / 1000.0)
    plugin_median = statistics.median(plugin)
    direct_median = statistics.median(direct)
    print("runs: %d each" % args.runs)
    print("GetUserID round trip through the plug-in: median %.1f us (min %.1f, 90th percentile %.1f)" %
          (plugin_median, min(plugin), sorted(plugin)[int(len(plugin) * 0.9)]))
    print("idsdk_get_user_info called directly:        median %.2f us (min %.2f)" %
          (direct_median, min(direct)))
    print("ratio: %.0f" % (plugin_median / direct_median))
    memory(env)


def memory(env):
    """Peak resident memory of the host while the plug-in handles one 1 MiB request: a single long
    text, and the most values a request may hold (answered back whole by "Login" without "idsdk")."""
    mib = 1 << 20
    frame = '{"idsdk": 1, "x": ""}'
    one_text = '{"idsdk": 1, "x": "%s"}' % ("x" * (mib - len(frame)))
    values = '{"a": [' + ",".join(["0"] * 99990) + '], "x": "'
    values += "x" * (mib - len(values) - 2) + '"}'
    cases = [("one 1 MiB text, GetUserID", "GetUserID", one_text),
             ("1 MiB of 99,992 values, echoed by Login", "Login", values)]
    print("peak memory of the host for one 1 MiB request (VmHWM, peak reset before the request):")
    for name, message, data in cases:
        assert len(data) == mib, len(data)
        with open("/tmp/bench-request", "w") as f:
            f.write(data)
        script = "\n".join([
            "load %s/plugins/libWexaSDKIdentityWrapper.so" % APP,
            "init {}",
            'send warm GetUserID {"idsdk": 1}',
            "memory",
            "memory-reset",
            "memory",
            "send-file big %s /tmp/bench-request" % message,
            "memory",
            "finalize",
        ]) + "\n"
        done = subprocess.run([APP + "/wexahost"], input=script.encode(), stdout=subprocess.PIPE, env=env,
                              check=True)
        readings, code = [], None
        for kind, tag, number, payload in records(done.stdout):
            if kind == "MEMORY":
                readings.append((int(tag), number))
            elif kind == "REPLY" and tag == "big":
                code = payload.split(b"\n")[1].strip().decode()
        before = readings[1][1]
        peak = readings[2][0]
        print("  %-40s before %6.1f MB, peak %6.1f MB, added %5.1f MB (%s)" %
              (name, before / 1024.0, peak / 1024.0, (peak - before) / 1024.0, code))


if __name__ == "__main__":
    main()
