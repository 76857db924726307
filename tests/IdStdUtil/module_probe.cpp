// A shared library that holds the identity utility library, to show which file its module path
// functions name when it is loaded through a link.
#include <string>

#include "IdStdUtil/StdGeneralUtil.h"

namespace {
std::wstring g_answer;
}

extern "C" __attribute__((visibility("default"))) const wchar_t* IdStdUtilProbeModulePath(
    const wchar_t* name) {
    g_answer = Quorvex::StdUtil::StdGeneralUtil::GetModulePath(name);
    return g_answer.c_str();
}

extern "C" __attribute__((visibility("default"))) const wchar_t* IdStdUtilProbeModuleDirPath(
    const wchar_t* name) {
    g_answer = Quorvex::StdUtil::StdGeneralUtil::GetModuleDirPath(name);
    return g_answer.c_str();
}
