// The launcher's texts file "strings.json" and the JSON text readers behind it, in both forms: as a
// text (the JSON layer's reader, which must report anything but an object or array as unread, and
// whose results must write out and read back) and as a file read by the JSON layer's file
// reader.
#include <cstddef>
#include <cstdint>
#include <string>

#include <json/value.h>

#include "fuzz_support.h"
#include "json_utils.h"

namespace {

const char kTextsFile[] = "/opt/strings.json";
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // "/opt" private to this process: parallel fuzzing processes each write their own file.
    qvfuzz::EnterPrivateFolders();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace Quorvex::HXPUtils;
    const std::string text(reinterpret_cast<const char*>(data), size);

    Json::Value root;
    std::string errors;
    if (JsonUtils::QvuString2Json(text, root, errors, "")) {
        qvfuzz::Check(root.isObject() || root.isArray());
        const std::string written = JsonUtils::Json2Qvstring(root, "");
        // Written text reads back, and that value writes and reads back as itself. (Not always the
        // value first read: the writer replaces bytes that are no UTF-8, swallowing some of the
        // bytes after them, so members may get other names and another order.)
        Json::Value again;
        qvfuzz::Check(JsonUtils::QvuString2Json(written, again, errors, ""));
        const std::string rewritten = JsonUtils::Json2Qvstring(again, "");
        Json::Value third;
        qvfuzz::Check(JsonUtils::QvuString2Json(rewritten, third, errors, ""));
        qvfuzz::Check(third == again);
        // What the launcher keeps of a texts file: every member that is no object or array, as text.
        for (auto it = root.begin(); it != root.end(); ++it) {
            if (!it->isObject() && !it->isArray()) {
                (void)it->asString();
            }
        }
    }
    // The same text through the plain-value conversion, which keeps non-JSON text as a string.
    const Json::Value converted = JsonUtils::AsJson<std::string>(text, "");
    (void)JsonUtils::JsonAs<std::string>(converted, "");

    qvfuzz::WriteFileOrDie(kTextsFile, data, size);
    bool parsed = false;
    const Json::Value fromFile = JsonUtils::ParseJson(kTextsFile, parsed, "");
    (void)JsonUtils::Json2Qvstring(fromFile, "");
    return 0;
}
