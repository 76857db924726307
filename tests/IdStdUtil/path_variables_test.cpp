/*
 * Tests the path variable functions of StdGeneralUtil. ReplacePathVariables swaps %NAME% tokens
 * through a resolver callback and returns how many tokens it found. ResolvePathVariable answers
 * the default names, and ExpandPathVariables replaces tokens and then makes the path canonical,
 * for one path or a list. Recorder stands in as a resolver that records each name it is asked for,
 * so a test can check both the text and the calls. Several tests write a user-dirs.dirs file into
 * a temporary folder named by XDG_CONFIG_HOME, or unset that variable, and change the working
 * directory. These tests therefore shape the environment that the later default lookups read.
 */
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "IdStdUtil/StdGeneralUtil.h"
#include "IdStdUtil/StdStringUtil.h"
#include "in_child.h"
#include "sandbox.h"
#include "test_files.h"

namespace {

using Quorvex::StdUtil::PathVariableResolver;
using Quorvex::StdUtil::StdGeneralUtil;
using Quorvex::StdUtil::StdStringUtil;

// Narrows wide text, both for failure messages and to compare a result with the narrow paths the
// sandbox helpers return.
std::string N(const std::wstring& text) {
    return StdStringUtil::WideToNarrow(text);
}

// Answers NAME with <NAME> and records every name asked for; knows nothing else than upper case.
struct Recorder {
    // The list sits behind a shared_ptr so that any copy made of the resolver still appends to the
    // one list the test reads afterwards.
    std::shared_ptr<std::vector<std::wstring>> asked = std::make_shared<std::vector<std::wstring>>();
    // The lambda captures the shared pointer by value, not this, so it stays usable even after the
    // Recorder that made it is gone.
    PathVariableResolver Resolver() const {
        auto names = asked;
        return [names](std::wstring name, std::wstring& value) {
            names->push_back(name);
            // Refuses an empty name, "/" and any name holding a lower-case ASCII letter. A refused
            // token still counts as found but stays as written, as the "%lower%" and "%%" cases
            // show.
            if (name.empty() || name == L"/" ||
                name.find_first_of(L"abcdefghijklmnopqrstuvwxyz") != std::wstring::npos) {
                return false;
            }
            value = L"<" + name + L">";
            return true;
        };
    }
};

TEST(ReplacePathVariables, TokensAreShortestPairsThatDoNotCrossLines) {
    // A carriage return, a line feed or U+2028 ends a candidate token. In "%A\n%B%" the first %
    // cannot pair across the line feed, so the % after it pairs with B and the count is 1. In
    // "%A\r%" nothing follows the break, so the count is 0.
    const struct {
        std::wstring text;
        std::wstring expected;
        unsigned count;
    } cases[] = {
        {L"%A%/x", L"<A>/x", 1},
        {L"%lower%/x", L"%lower%/x", 1},
        {L"%%/x", L"%%/x", 1},
        {L"50% off", L"50% off", 0},
        {L"100%/%A%", L"100%/%A%", 1},  // "%/%" pairs first; "A%" holds no token
        {L"%A%%B%", L"<A><B>", 2},
        {L"%A\n%B%", L"%A\n<B>", 1},
        {L"%A\r%", L"%A\r%", 0},
        {std::wstring(L"%A") + wchar_t(0x2028) + L"%", std::wstring(L"%A") + wchar_t(0x2028) + L"%", 0},
        {L"a%B%c%D%e%", L"a<B>c<D>e%", 2},
        {L"", L"", 0},
    };
    for (const auto& c : cases) {
        std::wstring text = c.text;
        Recorder recorder;
        // The count includes tokens the resolver refused, so it is the number found, not the
        // number replaced.
        EXPECT_EQ(StdGeneralUtil::ReplacePathVariables(text, recorder.Resolver()), c.count) << N(c.text);
        EXPECT_EQ(text, c.expected) << N(c.text);
        // Each found token asks the resolver exactly once, and text without a pair never calls it.
        EXPECT_EQ(recorder.asked->size(), c.count);
    }
}

TEST(ReplacePathVariables, ValuesAreInsertedLiterally) {
    // X's value "%Y%" is inserted without being scanned again, so it is never resolved. Y answers
    // true but leaves its value as it was handed in, which here is empty, so its token disappears:
    // "%Y%/".
    std::wstring text = L"%X%/%Y%";
    const unsigned count =
        StdGeneralUtil::ReplacePathVariables(text, [](std::wstring name, std::wstring& value) {
            if (name == L"X") {
                value = L"%Y%";
            }
            return true;  // Y: answered without a value
        });
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(text, L"%Y%/");
}

TEST(ReplacePathVariables, ResolverErrorsLeaveTheTextUntouched) {
    // The resolver throws on B after A has already been resolved. The text afterwards still reads
    // "%A%/%B%", so no replacement is written until every token has resolved.
    std::wstring text = L"%A%/%B%";
    EXPECT_THROW(StdGeneralUtil::ReplacePathVariables(text,
                                                      [](std::wstring name, std::wstring& value) -> bool {
                                                          if (name == L"B") {
                                                              throw std::runtime_error("no B");
                                                          }
                                                          value = L"a";
                                                          return true;
                                                      }),
                 std::runtime_error);
    EXPECT_EQ(text, L"%A%/%B%");
    // An empty std::function throws bad_function_call once a token needs it.
    EXPECT_THROW(StdGeneralUtil::ReplacePathVariables(text, PathVariableResolver()), std::bad_function_call);
    std::wstring plain = L"no tokens";
    // With no token in the text, the empty resolver is never called and the count is 0.
    EXPECT_EQ(StdGeneralUtil::ReplacePathVariables(plain, PathVariableResolver()), 0u);
}

TEST(ResolvePathVariable, DefaultVariablesIgnoreCase) {
    // Names are matched without regard to case. ExePath and AppPath both give the executable's
    // folder, AppData and LocalAppData give the same data folder, and Temp and the empty name give
    // empty text.
    unsetenv("XDG_CONFIG_HOME");
    const std::wstring exeDir = StdGeneralUtil::GetExecutableDirectory();
    EXPECT_EQ(StdGeneralUtil::ResolvePathVariable(L"ExePath"), exeDir);
    EXPECT_EQ(StdGeneralUtil::ResolvePathVariable(L"apppath"), exeDir);
    EXPECT_EQ(StdGeneralUtil::ResolvePathVariable(L"PROGRAMFILES"), L"/usr/bin");
    EXPECT_EQ(StdGeneralUtil::ResolvePathVariable(L"AppData"), L"/root/.local/share");
    EXPECT_EQ(StdGeneralUtil::ResolvePathVariable(L"localappdata"), L"/root/.local/share");
    EXPECT_EQ(StdGeneralUtil::ResolvePathVariable(L"Temp"), L"");
    EXPECT_EQ(StdGeneralUtil::ResolvePathVariable(L""), L"");
}

TEST(ExpandPathVariables, ReplacesThenMakesCanonical) {
    const std::string config = qvtest::MakeTempDir();
    const std::string data = qvtest::MakeTempDir();
    // Creating this file makes data/logs exist when the expanded path is made canonical.
    qvtest::WriteFile(data + "/logs/x", "");
    // The data folder is written with "./logs/..", so "%AppData%/logs" first becomes data +
    // "/./logs/../logs" and is then made canonical to data + "/logs".
    qvtest::WriteFile(config + "/user-dirs.dirs", "XDG_DATA_HOME=\"" + data + "/./logs/..\"\n");
    setenv("XDG_CONFIG_HOME", config.c_str(), 1);

    std::wstring path = L"%AppData%/logs";
    EXPECT_EQ(StdGeneralUtil::ExpandPathVariables(path), 1u);
    EXPECT_EQ(N(path), data + "/logs");
    path = L"%appdata%/logs";
    EXPECT_EQ(StdGeneralUtil::ExpandPathVariables(path), 1u);
    EXPECT_EQ(N(path), data + "/logs");
    path = L"%NoSuchName%/x";
    // An unknown name counts as a found token, yet the whole path stays exactly as written.
    EXPECT_EQ(StdGeneralUtil::ExpandPathVariables(path), 1u);
    EXPECT_EQ(path, L"%NoSuchName%/x");

    // Without tokens the path is still made canonical.
    ASSERT_EQ(chdir(data.c_str()), 0);
    // A relative path resolves against the working directory set just above: "logs/../logs"
    // becomes data + "/logs".
    path = L"logs/../logs";
    EXPECT_EQ(StdGeneralUtil::ExpandPathVariables(path), 0u);
    EXPECT_EQ(N(path), data + "/logs");
}

TEST(ExpandPathVariables, AnEmptyDefaultStaysAsWritten) {
    // A user whose HOME is empty and whose settings file names an empty data folder.
    const std::string config = qvtest::MakeTempDir();
    // The default resolves to empty text. That counts as a found token but keeps the token in
    // place, rather than producing "/x".
    qvtest::WriteFile(config + "/user-dirs.dirs", "XDG_DATA_HOME=\"\"\n");
    setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    std::wstring path = L"%AppData%/x";
    EXPECT_EQ(StdGeneralUtil::ExpandPathVariables(path), 1u);
    EXPECT_EQ(path, L"%AppData%/x");
}

TEST(ExpandPathVariables, HomeErrorsOfTheDefaultsReachTheCaller) {
    qvtest::AddSandboxUser("pvuser", 4713, 4713, "/tmp/homes/pvuser");
    // The user change and the unsetenv happen inside the lambda, and only its answer string comes
    // back. Without a passwd entry and a HOME, the AppData default has no home folder, and its
    // runtime_error leaves the path untouched.
    const std::string answer = idstdtest::InChild([] {
        idstdtest::BecomeUser(54322);  // no user database entry
        unsetenv("HOME");
        std::wstring path = L"/a/%AppData%";
        try {
            StdGeneralUtil::ExpandPathVariables(path);
        } catch (const std::runtime_error& e) {
            return std::string(e.what()) + "|" + N(path);
        }
        return std::string("no error");
    });
    EXPECT_EQ(answer, "passwd struct invalid.|/a/%AppData%");
}

TEST(ExpandPathVariables, EveryListElementStartsWithAFreshCopyOfTheResolver) {
    // Counting numbers its own calls. Each list element gets a fresh copy starting at 0, so
    // "/n%A%%B%" becomes "/n12" and "/n%C%" becomes "/n1" rather than "/n3".
    int callerCalls = 0;
    struct Counting {
        int* callerCalls;
        int calls = 0;
        bool operator()(std::wstring, std::wstring& value) {
            ++calls;
            value = std::to_wstring(calls);
            return true;
        }
    };
    PathVariableResolver resolver = Counting{&callerCalls};
    std::vector<std::wstring> paths{L"/n%A%%B%", L"/n%C%", L"/plain"};
    StdGeneralUtil::ExpandPathVariables(paths, resolver);
    EXPECT_EQ(paths, (std::vector<std::wstring>{L"/n12", L"/n1", L"/plain"}));
    // target<Counting>() reaches the object stored inside the caller's std::function. Its count of
    // 0 shows that only copies were called.
    EXPECT_EQ(resolver.target<Counting>()->calls, 0);

    // One path: the caller's resolver is copied too.
    std::wstring one = L"/n%A%";
    EXPECT_EQ(StdGeneralUtil::ExpandPathVariables(one, resolver), 1u);
    EXPECT_EQ(one, L"/n1");
    EXPECT_EQ(resolver.target<Counting>()->calls, 0);
}

TEST(ExpandPathVariables, ListErrorsKeepEarlierReplacementsAndMakeNothingCanonical) {
    const std::string dir = qvtest::MakeTempDir();
    ASSERT_EQ(chdir(dir.c_str()), 0);
    // Elements are handled in order. The throw at "%FAIL%" keeps index 1's "a", leaves the last
    // "%A%" unreached and leaves "." relative, so the canonical step runs only after every element
    // was replaced.
    std::vector<std::wstring> paths{L".", L"%A%", L"%FAIL%", L"%A%"};
    EXPECT_THROW(StdGeneralUtil::ExpandPathVariables(paths,
                                                     [](std::wstring name, std::wstring& value) -> bool {
                                                         if (name == L"FAIL") {
                                                             throw std::runtime_error("fail");
                                                         }
                                                         value = L"a";
                                                         return true;
                                                     }),
                 std::runtime_error);
    EXPECT_EQ(paths, (std::vector<std::wstring>{L".", L"a", L"%FAIL%", L"%A%"}));

    // With the default resolver and no error, "." becomes the working directory and %ProgramFiles%
    // the canonical form of /usr/bin.
    std::vector<std::wstring> defaults{L".", L"%ProgramFiles%"};
    unsetenv("XDG_CONFIG_HOME");
    StdGeneralUtil::ExpandPathVariables(defaults);
    EXPECT_EQ(N(defaults[0]), dir);
    EXPECT_EQ(defaults[1], StdGeneralUtil::GetCanonicalPath(L"/usr/bin"));
}

}  // namespace
