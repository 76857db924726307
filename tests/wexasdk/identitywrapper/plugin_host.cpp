/*
 * Runs the wexahost program as a child process over a temporary layout holding copies of the host
 * and the wrapper plug-in, and parses what it prints into records. PluginLayout's constructor
 * builds the folders, and PutSdk copies a chosen libQvxIdentitySDK.so variant into a folder.
 * Control writes the control file and Journal reads the journal file back; the child is pointed at
 * both through QV_IDSDK_CONTROL and QV_IDSDK_JOURNAL. Run fills the plug-in path into a script,
 * feeds it on standard input, and splits standard output into HostRecord entries that HostRun
 * filters by kind and tag. MarkerFile keeps an empty file for its lifetime.
 */
#include "plugin_host.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <sstream>
#include <stdexcept>

#include "test_files.h"

namespace idwrappertest {

// Returns copies of the records of this kind in output order; an empty tag matches every tag.
std::vector<HostRecord> HostRun::Of(const std::string& kind, const std::string& tag) const {
    std::vector<HostRecord> found;
    for (const HostRecord& record : records) {
        if (record.kind == kind && (tag.empty() || record.tag == tag)) {
            found.push_back(record);
        }
    }
    return found;
}

// Gives the payload of the single REPLY with this tag, "<null>" when its length was negative, and
// "<missing>" when there are none or more than one.
std::string HostRun::Reply(const std::string& tag) const {
    std::vector<HostRecord> replies = Of("REPLY", tag);
    if (replies.size() != 1) {
        return "<missing>";
    }
    return replies[0].isNull ? "<null>" : replies[0].payload;
}

// Each LOG record becomes "tag|payload", the tag being the level as Logged reads it, e.g.
// "2|text".
std::vector<std::string> HostRun::Logs() const {
    std::vector<std::string> lines;
    for (const HostRecord& record : Of("LOG")) {
        lines.push_back(record.tag + "|" + record.payload);
    }
    return lines;
}

// The level must equal the tag as decimal text, and part may sit anywhere in the payload.
bool HostRun::Logged(int level, const std::string& part) const {
    for (const HostRecord& record : Of("LOG", std::to_string(level))) {
        if (record.payload.find(part) != std::string::npos) {
            return true;
        }
    }
    return false;
}

PluginLayout::PluginLayout() {
    root = qvtest::MakeTempDir("/tmp");
    hostDir = root + "/host";
    pluginDir = root + "/plugin";
    host = hostDir + "/wexahost";
    plugin = pluginDir + "/libWexaSDKIdentityWrapper.so";
    qvtest::CopyFile(QV_WEXAHOST_PROGRAM, host);
    qvtest::CopyFile(QV_WRAPPER_PLUGIN, plugin);
}

std::string PluginLayout::PutSdk(const std::string& variant, const std::string& folder) const {
    std::string target = folder + "/libQvxIdentitySDK.so";
    qvtest::CopyFile(std::string(QV_IDSDK_STANDIN_ROOT) + "/" + variant + "/libQvxIdentitySDK.so", target);
    return target;
}

void PluginLayout::Control(const std::string& text) const {
    qvtest::WriteFile(root + "/control", text);
}

std::vector<std::string> PluginLayout::Journal() const {
    std::vector<std::string> lines;
    // A missing journal gives an empty list rather than a read error.
    if (!qvtest::PathExists(root + "/journal")) {
        return lines;
    }
    std::istringstream text(qvtest::ReadFile(root + "/journal"));
    for (std::string line; std::getline(text, line);) {
        lines.push_back(line);
    }
    return lines;
}

HostRun PluginLayout::Run(const std::string& script) const {
    std::string text = script;
    // Replaces every "@PLUGIN@", which is 8 characters long, with the plug-in's path.
    for (size_t at; (at = text.find("@PLUGIN@")) != std::string::npos;) {
        text.replace(at, 8, plugin);
    }
    qvtest::ChildOptions options;
    options.argv = {host};
    options.stdinText = text;
    options.env["QV_IDSDK_CONTROL"] = root + "/control";
    options.env["QV_IDSDK_JOURNAL"] = root + "/journal";
    options.timeout = std::chrono::seconds(40);
    // Entries of env are applied after the control and journal variables, so a test can override
    // either.
    for (const auto& variable : env) {
        options.env[variable.first] = variable.second;
    }
    // When uid is set, the child runs as that user, with a group id of the same number.
    if (uid) {
        options.uid = *uid;
        options.gid = static_cast<gid_t>(*uid);
    }

    HostRun run;
    run.child = qvtest::RunChild(options);
    // A crash, a sanitizer's report or a hang of the host or the plug-in fails every test.
    if (!run.child.exited || run.child.exitCode != 0) {
        ADD_FAILURE() << "host ended badly: exited " << run.child.exited << ", code " << run.child.exitCode
                      << ", signal " << run.child.termSignal << ", timed out " << run.child.timedOut << "\n"
                      << run.child.err;
    }
    const std::string& out = run.child.out;
    size_t at = 0;
    while (at < out.size()) {
        size_t lineEnd = out.find('\n', at);
        // A last line without a line feed is dropped.
        if (lineEnd == std::string::npos) {
            break;
        }
        // Each record is a header line "kind tag number length", then length bytes of payload and
        // a line feed. A negative length marks a null payload with no bytes. For example, "REPLY 3
        // 0 5\nhello\n" gives payload "hello", and the next record starts after the final feed.
        std::istringstream header(out.substr(at, lineEnd - at));
        HostRecord record;
        long long length = 0;
        header >> record.kind >> record.tag >> record.number >> length;
        at = lineEnd + 1;
        record.isNull = length < 0;
        if (length > 0) {
            record.payload = out.substr(at, static_cast<size_t>(length));
            at += static_cast<size_t>(length);
        }
        at += 1;  // the line feed after the payload
        run.records.push_back(record);
    }
    return run;
}

// The opening script loads the plug-in and initialises it. Run replaces only "@PLUGIN@", so
// "@LOGGER@" reaches the host as written.
std::string Start() {
    return "load @PLUGIN@\ninit {\"logger_fn\": \"@LOGGER@\"}\n";
}

int CountContaining(const std::vector<std::string>& lines, const std::string& part) {
    int count = 0;
    for (const std::string& line : lines) {
        if (line.find(part) != std::string::npos) {
            ++count;
        }
    }
    return count;
}

// Creates an empty file at path; the destructor unlinks it.
MarkerFile::MarkerFile(const std::string& path) : mPath(path) {
    qvtest::WriteFile(mPath, "");
}

MarkerFile::~MarkerFile() {
    ::unlink(mPath.c_str());
}

}  // namespace idwrappertest
