// Paths cross between the SDK's wide text and the system's narrow form as UTF-8.
#pragma once

#include <boost/filesystem/path.hpp>

#include <string>

#include "IdStdUtil/StdStringUtil.h"

namespace Quorvex {
namespace StdUtil {

inline boost::filesystem::path ToPath(const std::wstring& path) {
    return boost::filesystem::path(StdStringUtil::WideToNarrow(path));
}

inline std::wstring FromPath(const boost::filesystem::path& path) {
    return StdStringUtil::NarrowToWide(path.string());
}

}  // namespace StdUtil
}  // namespace Quorvex
