// The INI registry's writer: a value path and a value from the input are written into a small
// file; each write is either refused with the file unchanged, or reads back exactly, with the rest
// of the file intact. Input: one byte giving the length of the path, the path, then the value
// (both UTF-8).
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "IdStdUtil/StdRegistryUtil.h"
#include "IdStdUtil/StdStringUtil.h"
#include "fuzz_support.h"

using namespace Quorvex::StdUtil;

namespace {

const char kStart[] = "top=1\n[s]\nk=v\n";

// The one file, in the run's own folder.
const std::string& FileName() {
    static const std::string name = qvfuzz::RunFolder() + "/reg.ini";
    return name;
}

std::string Content(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1)
        return 0;
    const size_t pathLength = data[0];
    if (size < 1 + pathLength)
        return 0;
    const std::string pathBytes(reinterpret_cast<const char*>(data) + 1, pathLength);
    const std::string valueBytes(reinterpret_cast<const char*>(data) + 1 + pathLength, size - 1 - pathLength);
    std::wstring valuePath;
    std::wstring value;
    try {
        valuePath = StdStringUtil::NarrowToWide(pathBytes);
        value = StdStringUtil::NarrowToWide(valueBytes);
    } catch (...) {
        return 0;
    }
    const std::string& file = FileName();
    {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out << kStart;
    }
    const std::wstring wfile = StdStringUtil::NarrowToWide(file);
    if (!StdRegistryUtil::WriteString(wfile, valuePath, value)) {
        if (Content(file) != kStart)
            abort();  // a refused write changed the file
        return 0;
    }
    if (StdRegistryUtil::ReadString(wfile, valuePath, L"\n<missing>") != value)
        abort();  // written, but read back different
    if (valuePath != L"s/k" && StdRegistryUtil::ReadString(wfile, L"s/k", L"") != L"v")
        abort();  // another value was lost
    if (valuePath != L"top" && StdRegistryUtil::ReadString(wfile, L"top", L"") != L"1")
        abort();
    return 0;
}
