// What any reader of a library's dynamic section must give back, whatever the bytes: the two
// families read it with their own code into records of the same shape.
#pragma once

#include <string>

#include "fuzz_support.h"

namespace qvfuzz {

// `read` and `reason` are the reader's answer; `names` what it filled in.
template <typename Names>
void CheckDynamicNames(bool read, const std::string& reason, const Names& names) {
    if (!read) {
        // A refusal always says why.
        Check(!reason.empty());
        return;
    }
    // A file of another kind names nothing; RPATH counts only without RUNPATH; every name is a
    // text without its terminating zero byte.
    Check(!names.foreign || (names.needed.empty() && !names.hasRunPath && !names.hasRPath));
    Check(!(names.hasRunPath && names.hasRPath));
    Check(names.hasRunPath == !names.runPath.empty());
    Check(names.hasRPath == !names.rPath.empty());
    for (const auto* list : {&names.needed, &names.runPath, &names.rPath}) {
        for (const std::string& name : *list) {
            Check(name.find('\0') == std::string::npos && name.size() <= 4096);
        }
    }
}

}  // namespace qvfuzz
