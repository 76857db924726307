/*
 * Checks how LogStatement builds one line from any number of pieces. Each piece is printed
 * (numbers in decimal, booleans as 1 or 0, enumerations as their integer value) and followed by
 * exactly one blank, so blanks inside the pieces add up and are never collapsed.
 */
#include "log_statement_manager.h"

#include <gtest/gtest.h>

#include <climits>
#include <stdexcept>
#include <string>

#include "log_utils.h"

namespace {

using Quorvex::HXPUtils::UtilsLogStatementManager;

enum SampleKind { kSampleZero, kSampleOne, kSampleTwo, kSampleThree };

// Blanks are never merged or trimmed: the piece " " plus its own blank gives two leading spaces,
// an empty piece leaves two blanks in a row, and no pieces at all give an empty string.
TEST(LogStatement, JoinsEveryPieceWithOneTrailingBlank) {
    EXPECT_EQ(LogStatementManager::LogStatement("a", 5, "b"), "a 5 b ");
    EXPECT_EQ(LogStatementManager::LogStatement("x", -12, 7u), "x -12 7 ");
    EXPECT_EQ(LogStatementManager::LogStatement("x"), "x ");
    EXPECT_EQ(LogStatementManager::LogStatement("a", "", "b"), "a  b ");
    EXPECT_EQ(LogStatementManager::LogStatement(" ", "a"), "  a ");
    EXPECT_EQ(LogStatementManager::LogStatement(), "");
    EXPECT_EQ(LogStatementManager::LogStatement("[", "main", "]", " ", "Argument(", "--install_mode",
                                                ") is not supported."),
              "[ main ]   Argument( --install_mode ) is not supported. ");
    EXPECT_EQ(LogStatementManager::LogStatement("ErrorCode: ", 3051), "ErrorCode:  3051 ");
}

TEST(LogStatement, NumbersBooleansAndEnumerations) {
    EXPECT_EQ(UtilsLogStatementManager::LogStatement("n", 0, -1), "n 0 -1 ");
    EXPECT_EQ(UtilsLogStatementManager::LogStatement("n", INT_MIN), "n -2147483648 ");
    EXPECT_EQ(UtilsLogStatementManager::LogStatement("n", UINT_MAX), "n 4294967295 ");
    EXPECT_EQ(UtilsLogStatementManager::LogStatement("b", true, false), "b 1 0 ");
    // An unscoped enumeration prints as its integer value, here the fourth enumerator, 3.
    EXPECT_EQ(UtilsLogStatementManager::LogStatement("e", kSampleThree), "e 3 ");
    EXPECT_EQ(UtilsLogStatementManager::LogStatement(42, "x"), "42 x ");
}

TEST(LogStatement, TextPiecesAreKeptVerbatim) {
    EXPECT_EQ(LogStatementManager::LogStatement("a", "\n]"), "a \n] ");
    std::string withNul("a\0b", 3);
    EXPECT_EQ(LogStatementManager::LogStatement(withNul), std::string("a\0b ", 4));
    // A C string ends at its first NUL while a std::string keeps every byte, so the same
    // characters give "p a " here but "a\0b " above.
    const char* cut = "a\0b";
    EXPECT_EQ(LogStatementManager::LogStatement("p", cut), "p a ");
    const char* null = nullptr;
    EXPECT_THROW(LogStatementManager::LogStatement("p", null), std::logic_error);
    // Both manager names produce the same line for the same pieces.
    EXPECT_EQ(LogStatementManager::LogStatement("[", "f", "]", 1u, true),
              UtilsLogStatementManager::LogStatement("[", "f", "]", 1u, true));
}

}  // namespace
