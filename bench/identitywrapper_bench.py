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
    parser.add_argument("--memory-only", action="store_true", help="only the peak memory figures")
    args = parser.parse_args()
    lay_out(os.path.abspath(args.build))
    if args.memory_only:
        memory(dict(os.environ, QV_IDSDK_STANDIN_CONTROL="/tmp/module-control"))
        return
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


def memory_key(i):
    digits = "abcdefghijklmnopqrstuvwxyz0123456789"
    return digits[i // 46656 % 36] + digits[i // 1296 % 36] + digits[i // 36 % 36] + digits[i % 36]


def nested_arrays(depth, per_level):
    """An array nested depth deep, per_level values at every level."""
    inner = "0"
    for _ in range(depth):
        inner = "[" + ",".join(["0"] * (per_level - 1) + [inner]) + "]"
    return inner


def padded(head, key):
    """head (an object's opening and members) closed by a padding member: 1 MiB exactly."""
    text = head + ', "%s": "' % key
    return text + "x" * ((1 << 20) - len(text) - 2) + '"}'


def memory_shapes():
    """(name, data): the 1 MiB shapes, each with "idsdk" (read by the identity SDK path) and
    without it (answered back whole by "Login"), and the deep echo."""
    shapes = [
        ("flat: one long text", '{"idsdk": 1, "x": ""}'),
        ("members: 99,990 object members",
         "{" + '"idsdk": 1, ' + ",".join('"%s":0' % memory_key(i) for i in range(99990))),
        ("values: an array of 99,990 numbers", '{"idsdk": 1, "a": [' + ",".join(["0"] * 99990) + "]"),
        ("strings: 99,990 short strings", '{"idsdk": 1, "a": [' + ",".join(['"s"'] * 99990) + "]"),
        ("nested: 250 deep, 398 values a level", '{"idsdk": 1, "a": ' + nested_arrays(250, 398)),
    ]
    cases = []
    for name, head in shapes:
        if name.startswith("flat"):
            data = '{"idsdk": 1, "x": "' + "x" * ((1 << 20) - len('{"idsdk": 1, "x": ""}')) + '"}'
        else:
            data = padded(head, "x")
        assert len(data) == 1 << 20, (name, len(data))
        cases.append((name + ", GetUserID", "GetUserID", data))
        cases.append((name + ", echoed by Login", "Login", data.replace('"idsdk"', '"other"', 1)))
    # The most the bounds allow at once: a tree close to its bound answered back in a reply close
    # to its own (the values eight or nine levels deep, so that every line of the reply is long).
    members = ",".join('"%s":0' % memory_key(i) for i in range(74000))
    cases.append(("at both bounds: 74,000 members 9 deep, echoed by Login", "Login",
                  '{"a": ' + '{"b": ' * 8 + "{" + members + "}" * 9 + "}"))
    cases.append(("at both bounds: 99,990 numbers 8 deep, echoed by Login", "Login",
                  '{"a": ' + "[" * 8 + ",".join(["0"] * 99990) + "]" * 8 + "}"))
    deep = '{"a": ' + nested_arrays(254, 389) + "}"
    cases.append(("deep echo: %d bytes, 254 deep, echoed by Login" % len(deep), "Login", deep))
    return cases


def memory(env):
    """Peak resident memory the host adds while the plug-in handles one request of each shape
    (VmHWM, the peak reset before the request; the host's own copy of the request counts too)."""
    print("peak memory added in the host by one request (VmHWM, peak reset before the request):")
    for name, message, data in memory_shapes():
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
        readings, code, size = [], None, 0
        for kind, tag, number, payload in records(done.stdout):
            if kind == "MEMORY":
                readings.append((int(tag), number))
            elif kind == "REPLY" and tag == "big":
                code = payload.split(b"\n")[1].strip().decode()
                size = len(payload)
        before = readings[1][1]
        peak = readings[2][0]
        print("  %-62s added %5.1f MB, reply %9d bytes (%s)" % (name, (peak - before) / 1024.0, size, code))


if __name__ == "__main__":
    main()
