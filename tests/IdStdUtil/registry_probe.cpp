// Shows what the identity utility library computed while it was loaded: prints the per-user
// registry file name on one line, then writes "probe/key" = "value" to it (empty file name) and
// prints the answer of the write and of a read back.
#include <iostream>

#include "IdStdUtil/StdRegistryUtil.h"
#include "IdStdUtil/StdStringUtil.h"

int main() {
    using Quorvex::StdUtil::StdRegistryUtil;
    using Quorvex::StdUtil::StdStringUtil;
    std::cout << StdStringUtil::WideToNarrow(StdRegistryUtil::GetDefaultFileName()) << '\n';
    const bool written = StdRegistryUtil::WriteString(L"", L"probe/key", L"value");
    std::cout << (written ? "written" : "not written") << '\n';
    std::cout << StdStringUtil::WideToNarrow(StdRegistryUtil::ReadString(L"", L"probe/key", L"default"))
              << '\n';
    return 0;
}
