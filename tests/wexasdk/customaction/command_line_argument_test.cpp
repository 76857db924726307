// The custom action's argument map.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CommandLineArgument.h"

namespace {

struct Parsed {
    std::vector<std::string> args;
    const char* separator;
    std::vector<std::string> expected;  // GetCommandLineArgument("=") after parsing
};

// Builds an argv whose first entry is a program name, which the constructor skips as argv[0], and
// parses it with the given separator.
CommandLineArgument Parse(const std::vector<std::string>& args, const char* separator) {
    std::vector<const char*> argv{"Tidyhook"};
    // The c_str pointers stay valid for the constructor call because `args` is held by reference
    // by the caller throughout.
    for (const std::string& arg : args)
        argv.push_back(arg.c_str());
    return CommandLineArgument(static_cast<int>(argv.size()), argv.data(), separator);
}

TEST(CommandLineArgument, ArgumentForms) {
    const Parsed cases[] = {
        {{"action=pre"}, "=", {"action=pre"}},
        {{"ACTION=post"}, "=", {"action=post"}},
        {{"a==b"}, "=", {"a==b"}},
        {{"=x"}, "=", {"x"}},
        {{"action"}, "=", {"action"}},
        {{"", "===", "action="}, "=", {"action"}},
        {{"action=pre", "Action=post"}, "=", {"action=post"}},
        {{"action=pre", "x"}, "=", {"action=pre", "x"}},
        {{"b=2", "a=1"}, "=", {"a=1", "b=2"}},
        // The argument is cut once, at the first separator character.
        {{"Key:=Value"}, ":=", {"key==Value"}},
        // A separator that begins with a blank is no separator: whole arguments become names.
        {{"action=pre", "X"}, " =", {"action=pre", "x"}},
        {{"action=pre"}, nullptr, {"action=pre"}},
        {{"action=pre"}, "", {"action=pre"}},
    };
    // Each case's expected list is what GetCommandLineArgument gives: keys lowercased, values kept
    // as given, later duplicates winning, and entries ordered by key.
    for (const Parsed& c : cases) {
        const CommandLineArgument arguments = Parse(c.args, c.separator);
        // The first argument is streamed so that a failing case can be told apart; the guard
        // covers an empty argument list.
        EXPECT_EQ(arguments.GetCommandLineArgument("="), c.expected) << (c.args.empty() ? "" : c.args[0]);
        // The count equals the number of rejoined entries, so each distinct key counts once.
        EXPECT_EQ(arguments.GetArgumentCount(), c.expected.size());
    }
}

TEST(CommandLineArgument, NoArgumentsGiveAnEmptyMap) {
    const char* argv[] = {"Tidyhook", "action=pre"};
    EXPECT_EQ(CommandLineArgument(1, argv, "=").GetArgumentCount(), 0u);
    // A count of 0 and a null argv both leave the map empty, even with arguments on offer.
    EXPECT_EQ(CommandLineArgument(0, argv, "=").GetArgumentCount(), 0u);
    EXPECT_EQ(CommandLineArgument(2, nullptr, "=").GetArgumentCount(), 0u);
}

TEST(CommandLineArgument, ValuesAndDefaults) {
    const CommandLineArgument arguments = Parse({"action=", "Mode=Fast", "flag"}, "=");
    // "action=" stores an empty value: HasArgument finds it, but GetArgumentValue answers the
    // default, "none".
    EXPECT_EQ(arguments.GetArgumentValue("ACTION", "none"), "none");
    EXPECT_TRUE(arguments.HasArgument("action"));
    EXPECT_EQ(arguments.GetArgumentValue("mode", nullptr), "Fast");
    EXPECT_EQ(arguments.GetArgumentValue("MODE", nullptr), "Fast");
    // An absent key with a null default answers an empty string.
    EXPECT_EQ(arguments.GetArgumentValue("missing", nullptr), "");
    EXPECT_FALSE(arguments.HasArgument("missing"));
    EXPECT_TRUE(arguments.HasArgument("FLAG"));
    // With a null separator, key and value are joined directly ("modeFast"), and valueless keys
    // stand alone.
    EXPECT_EQ(arguments.GetCommandLineArgument(nullptr),
              (std::vector<std::string>{"action", "flag", "modeFast"}));
}

TEST(CommandLineArgument, SettingAndRemoving) {
    CommandLineArgument arguments = Parse({"a=1"}, "=");
    // An empty key is refused.
    EXPECT_FALSE(arguments.SetArgumentValue("", "x"));
    EXPECT_TRUE(arguments.SetArgumentValue("B", "two"));
    EXPECT_TRUE(arguments.SetArgumentValue("a", "one"));
    EXPECT_EQ(arguments.GetCommandLineArgument("="), (std::vector<std::string>{"a=one", "b=two"}));
    // A null value removes the key; the second removal fails because the key is already gone.
    EXPECT_TRUE(arguments.SetArgumentValue("A", nullptr));
    EXPECT_FALSE(arguments.SetArgumentValue("A", nullptr));
    EXPECT_EQ(arguments.GetArgumentCount(), 1u);
    // Parsing again starts from an empty map.
    const char* argv[] = {"Tidyhook", "c=3"};
    arguments.SetCommandLineArgument(2, argv, "=");
    EXPECT_EQ(arguments.GetCommandLineArgument("="), std::vector<std::string>{"c=3"});
}

}  // namespace
