// Builders of log texts: every piece is written as text and followed by exactly one blank.
//
// Callers pass the line prefix as pieces ("[", the function's name, "]"); the builders add nothing
// of their own. Both scopes below share one implementation, so the same pieces always give the same
// text.
#pragma once

#include <string>
#include <type_traits>

namespace Quorvex {
namespace HXPUtils {
namespace LogStatementDetail {

inline std::string PieceText(const std::string& piece) {
    return piece;
}
// A null pointer is not a valid piece: constructing the text throws std::logic_error.
inline std::string PieceText(const char* piece) {
    return std::string(piece);
}
inline std::string PieceText(int piece) {
    return std::to_string(piece);
}
inline std::string PieceText(unsigned int piece) {
    return std::to_string(piece);
}
inline std::string PieceText(bool piece) {
    return std::to_string(static_cast<int>(piece));
}
template <typename Enum, std::enable_if_t<std::is_enum<Enum>::value, int> = 0>
inline std::string PieceText(Enum piece) {
    return std::to_string(static_cast<int>(piece));
}

template <typename... Pieces>
std::string Join(const Pieces&... pieces) {
    std::string text;
    ((text += PieceText(pieces), text += ' '), ...);
    return text;
}

// One scope of the builder; Tag only tells the scopes apart.
template <typename Tag>
struct Builder {
    static std::string LogStatement() { return std::string(); }

    template <typename... Pieces>
    static std::string LogStatement(const std::string& first, Pieces... rest) {
        return Join(first, rest...);
    }

    template <typename... Pieces>
    static std::string LogStatement(int first, Pieces... rest) {
        return Join(first, rest...);
    }

    template <typename... Pieces>
    static std::string LogStatement(unsigned int first, Pieces... rest) {
        return Join(first, rest...);
    }
};

struct UtilsTag;
struct LauncherTag;

}  // namespace LogStatementDetail

// The utility library's builder.
using UtilsLogStatementManager = LogStatementDetail::Builder<LogStatementDetail::UtilsTag>;

}  // namespace HXPUtils
}  // namespace Quorvex

// The launcher's builder (used by the launcher's own code and by HXPLogHelper).
using LogStatementManager =
    Quorvex::HXPUtils::LogStatementDetail::Builder<Quorvex::HXPUtils::LogStatementDetail::LauncherTag>;
