/*
 * Checks the general system helpers against the live host. Operating-system, machine and host
 * facts are compared with uname and gethostname, and detection of the web-services UI library is
 * checked by mapping it with dlopen. Locale results are driven by LANG, and path texts are checked
 * for prefixes, sub-paths and canonical forms. Sorting and small bit, buffer, clock, sequence-id
 * and console helpers are also covered. Tests that redirect stdout run their body through
 * idstdtest::InChild and check the string it returns. RelativeAndAbsoluteForms changes the working
 * directory and does not restore it, and UserAgentText leaves LANG set.
 */
#include <dlfcn.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "IdStdUtil/StdGeneralUtil.h"
#include "IdStdUtil/StdLocaleTables.h"
#include "IdStdUtil/StdStringUtil.h"
#include "in_child.h"
#include "test_files.h"

namespace {

using namespace Quorvex::StdUtil;

// Shorthands that convert through the library's own converters, so wide results can be compared
// with narrow uname, hostname and temp-dir texts.
std::string N(const std::wstring& text) {
    return StdStringUtil::WideToNarrow(text);
}
std::wstring Wd(const std::string& text) {
    return StdStringUtil::NarrowToWide(text);
}

TEST(SystemFacts, OperatingSystemAndMachine) {
    struct utsname info {};
    ASSERT_EQ(uname(&info), 0);
    // Starts as "old" so that a getter returning true without assigning its out parameter fails
    // the comparison.
    std::string text = "old";
    EXPECT_TRUE(StdGeneralUtil::GetOsName(text));
    EXPECT_EQ(text, "Linux");
    EXPECT_TRUE(StdGeneralUtil::GetOsRelease(text));
    EXPECT_EQ(text, info.release);
    EXPECT_TRUE(StdGeneralUtil::GetMachineName(text));
    EXPECT_EQ(text, info.machine);
    // Sysname and release joined by a slash, for example "Linux" and "6.1.0" give "Linux/6.1.0".
    EXPECT_EQ(StdGeneralUtil::GetOsVersion(), std::string(info.sysname) + "/" + info.release);
    EXPECT_EQ(StdGeneralUtil::GetArchitectureName(), "x64");
    // The buffer is zeroed and gethostname gets one byte less than its size, so the text stays
    // NUL-terminated even if the name is cut short.
    char host[256] = {};
    gethostname(host, 255);
    EXPECT_EQ(N(StdGeneralUtil::GetHostName()), host);
}

// The test expects no mapping at the start, a mapping after dlopen and none again after dlclose.
// The check therefore has to reflect the current mappings on each call, not a first answer.
TEST(SystemFacts, WebServicesUILibraryIsSeenOnceMapped) {
    EXPECT_FALSE(StdGeneralUtil::IsQvWebServicesUILoaded());
    void* handle = dlopen(QV_WEBSERVICES_UI_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle, nullptr) << dlerror();
    EXPECT_TRUE(StdGeneralUtil::IsQvWebServicesUILoaded());
    dlclose(handle);
    EXPECT_FALSE(StdGeneralUtil::IsQvWebServicesUILoaded());
}

TEST(SystemFacts, WebServicesUITestWritesNothingAndRedirectsNothing) {
    // Standard output and error stay where they are while the test runs on another thread.
    const std::string answer = idstdtest::InChild([] {
        const std::string file = qvtest::MakeTempDir() + "/out";
        // A failure returns a message that can never equal "200", so it shows up in the final
        // expectation.
        if (!freopen(file.c_str(), "w", stdout)) {
            return std::string("freopen failed");
        }
        std::thread writer([] {
            for (int i = 0; i < 200; ++i) {
                printf("line %d\n", i);
            }
        });
        for (int i = 0; i < 50; ++i) {
            StdGeneralUtil::IsQvWebServicesUILoaded();
        }
        writer.join();
        // Output redirected to a file is fully buffered; without this flush ReadFile could count
        // fewer lines than were printed.
        fflush(stdout);
        const std::string out = qvtest::ReadFile(file);
        // Counting line feeds rather than comparing text lets the two threads interleave freely.
        // Any lost printf, or any whole line printed by the check itself, moves the count away
        // from 200.
        return std::to_string(std::count(out.begin(), out.end(), '\n'));
    });
    EXPECT_EQ(answer, "200");
}

TEST(Locale, UserLocaleFromLang) {
    const struct {
        const char* lang;
        const wchar_t* locale;
    } cases[] = {
        {"de_DE.UTF-8", L"de-DE"},          {"en_GB", L"en-GB"}, {"C", L"C"}, {"", L""},
        {"zh_Hant_TW.Big5", L"zh-Hant-TW"},
    };
    // Expected mapping: the codeset after '.' is dropped and '_' becomes '-', so "de_DE.UTF-8"
    // gives "de-DE". "C" passes through and an empty LANG gives an empty locale.
    for (const auto& c : cases) {
        setenv("LANG", c.lang, 1);
        EXPECT_EQ(StdGeneralUtil::GetUserLocale(), c.locale) << c.lang;
    }
    unsetenv("LANG");
    // Only an unset LANG falls back to "en-US"; an empty one does not.
    EXPECT_EQ(StdGeneralUtil::GetUserLocale(), L"en-US");
}

TEST(Locale, MapsToSupportedLocales) {
    const struct {
        const wchar_t* locale;
        const wchar_t* supported;  // nullptr: none
    } cases[] = {
        {L"zh-Hant-HK", L"zh-TW"}, {L"zh-Hant-SG", L"zh-TW"}, {L"en-GB", L"en-US"}, {L"pt-BR", L"pt-BR"},
        {L"pt-AO", L"pt-PT"},      {L"fr", L"fr-FR"},         {L"de_DE", nullptr},  {L"EN-us", nullptr},
        {L"zh-Hans-SG", L"zh-CN"}, {L"zh-SG", L"zh-CN"},      {L"ru", L"ru-RU"},    {L"", nullptr},
        {L"xx-YY", nullptr},
    };
    // The out parameter starts as "untouched" so a failed mapping is shown to leave it alone. The
    // cases show exact, case-sensitive matching: "EN-us" and "de_DE" fail. Hant scripts map to
    // zh-TW, Hans and bare zh-SG to zh-CN, and a bare language gets a default region (fr to
    // fr-FR).
    for (const auto& c : cases) {
        std::wstring supported = L"untouched";
        EXPECT_EQ(StdGeneralUtil::MapToSupportedLocale(c.locale, supported), c.supported != nullptr)
            << N(c.locale);
        EXPECT_EQ(supported, c.supported != nullptr ? c.supported : L"untouched") << N(c.locale);
    }
    // The table sizes are pinned, so adding or removing an entry in either table makes this test
    // fail.
    EXPECT_EQ(LocaleAliasMap().size(), 28u);
    EXPECT_EQ(LanguageToLocaleMap().size(), 18u);
}

TEST(Locale, UserAgentText) {
    unsetenv("LANG");
    struct utsname info {};
    ASSERT_EQ(uname(&info), 0);
    const std::string os = std::string(info.sysname) + "/" + info.release;
    // With LANG unset the locale part is "en-US". The application name is copied verbatim, and the
    // expected text ends with a space.
    EXPECT_EQ(StdGeneralUtil::GetUserAgent("MyApp"), "QvxIdDesktopClient/1.11.4.8 (" + os + ";en-US;MyApp) ");
    setenv("LANG", "ja_JP.UTF-8", 1);
    // "%1%" is expected back literally, so the name is not treated as a format placeholder.
    EXPECT_EQ(StdGeneralUtil::GetUserAgent("%1%"), "QvxIdDesktopClient/1.11.4.8 (" + os + ";ja-JP;%1%) ");
}

TEST(PathTexts, RootDrivesAndNetworkPrefixes) {
    EXPECT_TRUE(StdGeneralUtil::HasRootDirectory(L"/x"));
    EXPECT_FALSE(StdGeneralUtil::HasRootDirectory(L"x/y"));
    EXPECT_TRUE(StdGeneralUtil::HasNoRootDirectory(L""));
    EXPECT_TRUE(StdGeneralUtil::HasNoDrivePrefix(L""));
    EXPECT_FALSE(StdGeneralUtil::HasNoDrivePrefix(L"C:/x"));
    // The expected results count a colon at index 0 or 1 as a drive prefix (":x", "C:/x") but not
    // one at index 2 ("ab:c").
    EXPECT_FALSE(StdGeneralUtil::HasNoDrivePrefix(L":x"));
    EXPECT_TRUE(StdGeneralUtil::HasNoDrivePrefix(L"ab:c"));
    EXPECT_EQ(StdGeneralUtil::GetDrivePrefix(L"C:/x"), L"C:");
    EXPECT_EQ(StdGeneralUtil::GetDrivePrefix(L"/usr"), L"");
    EXPECT_TRUE(StdGeneralUtil::IsNetworkPath(L"\\\\server\\share"));
    EXPECT_TRUE(StdGeneralUtil::IsNetworkPath(L"/\\x"));
    // Two leading separators of either kind make a network path; a single "/" or "/x" does not.
    EXPECT_TRUE(StdGeneralUtil::IsNetworkPath(L"//x"));
    EXPECT_FALSE(StdGeneralUtil::IsNetworkPath(L"/x"));
    EXPECT_FALSE(StdGeneralUtil::IsNetworkPath(L"/"));
    EXPECT_EQ(StdGeneralUtil::RecodePathText(L"/a/b c"), L"/a/b c");
}

TEST(PathTexts, SubPathsCompareCanonicalFormsWithoutCase) {
    const std::string dir = qvtest::MakeTempDir();
    qvtest::WriteFile(dir + "/sub/file", "");
    // A strict sub-path excludes the path itself and needs a separator boundary: "/tmpx" is not
    // under "/tmp".
    EXPECT_TRUE(StdGeneralUtil::IsSubPath(L"/", L"/tmp"));
    EXPECT_FALSE(StdGeneralUtil::IsSubPath(L"/tmp", L"/tmp"));
    EXPECT_FALSE(StdGeneralUtil::IsSubPath(L"/tmp", L"/tmpx"));
    EXPECT_TRUE(StdGeneralUtil::IsSameOrSubPath(L"/tmp", L"/tmp"));
    // Existing paths are resolved first, so "sub/../sub/file" counts as inside dir.
    EXPECT_TRUE(StdGeneralUtil::IsSubPath(Wd(dir), Wd(dir + "/sub/../sub/file")));
    // Case is ignored even for paths that do not exist and so cannot be resolved.
    EXPECT_TRUE(StdGeneralUtil::IsSubPath(L"/NOT/THERE", L"/not/there/x"));
    EXPECT_FALSE(StdGeneralUtil::IsSubPath(Wd(dir + "/sub"), Wd(dir)));
    EXPECT_TRUE(StdGeneralUtil::IsSameOrSubPath(L"/A/b", L"/a/B"));
}

TEST(PathTexts, RelativeAndAbsoluteForms) {
    const std::string dir = qvtest::MakeTempDir();
    // The relative results below depend on this working directory, which is not restored
    // afterwards.
    ASSERT_EQ(chdir(dir.c_str()), 0);
    EXPECT_EQ(StdGeneralUtil::MakeRelativePath(L"/usr", L"/usr/lib"), L"lib");
    qvtest::WriteFile(dir + "/lib/x", "");
    // An entry of that name in the working folder turns the relative text into its absolute path.
    EXPECT_EQ(N(StdGeneralUtil::MakeRelativePath(L"/usr", L"/usr/lib")), dir + "/lib");
    EXPECT_EQ(StdGeneralUtil::MakeRelativePath(L"/", L"/usr"), L"usr");
    EXPECT_EQ(StdGeneralUtil::MakeRelativePath(L"/usr", L"/usr"), L"");
    // When the second path is not under the first, it comes back unchanged.
    EXPECT_EQ(StdGeneralUtil::MakeRelativePath(L"/usr/lib", L"/nowhere/x"), L"/nowhere/x");

    EXPECT_EQ(N(StdGeneralUtil::MakeAbsolutePath(L"lib/./x", Wd(dir))), dir + "/lib/x");
    EXPECT_EQ(N(StdGeneralUtil::MakeAbsolutePath(L"missing", Wd(dir + "/lib"))), dir + "/lib/missing");
    // A relative base "lib" is itself resolved against the working directory.
    EXPECT_EQ(N(StdGeneralUtil::MakeAbsolutePath(L"x", L"lib")), dir + "/lib/x");
    EXPECT_EQ(StdGeneralUtil::MakeAbsolutePath(L"/a/../b", L"/base"),
              L"/a/../b");  // does not exist: as written
    std::vector<std::wstring> paths{L"lib/../lib", L"/missing/.."};
    StdGeneralUtil::CanonicalizePaths(paths);
    // "lib/../lib" resolves against the working directory. "/missing/.." is kept as written
    // because it does not exist.
    EXPECT_EQ(paths, (std::vector<std::wstring>{Wd(dir + "/lib"), L"/missing/.."}));
}

TEST(Sorting, ByTheCFunctionsInEitherDirection) {
    std::vector<std::string> list{"b", "A", "a", "C"};
    // Taken from the expectations: the first flag ignores case and the second reverses the order.
    // Without either flag the order is plain byte order, so capitals come first.
    StdGeneralUtil::SortStrings(list, false, false);
    EXPECT_EQ(list, (std::vector<std::string>{"A", "C", "a", "b"}));
    StdGeneralUtil::SortStrings(list, false, true);
    EXPECT_EQ(list, (std::vector<std::string>{"b", "a", "C", "A"}));
    StdGeneralUtil::SortStrings(list, true, false);
    // The case-free sort does not pin the relative order of "A" and "a", so only the last two
    // places are checked.
    EXPECT_EQ(list[3], "C");
    EXPECT_EQ(list[2], "b");
    std::vector<std::wstring> wide{L"b", L"A", L"c"};
    StdGeneralUtil::SortStrings(wide, true, true);
    EXPECT_EQ(wide, (std::vector<std::wstring>{L"c", L"b", L"A"}));
}

TEST(SmallFunctions, BitsBuffersAndClocks) {
    EXPECT_TRUE(StdGeneralUtil::SplitBitFlags(0).empty());
    // Each set bit's value is returned, lowest first: 10 gives 2 and 8. The top bit comes back as
    // INT32_MIN, and -1 gives all 32 bits.
    EXPECT_EQ(StdGeneralUtil::SplitBitFlags(10), (std::vector<int>{2, 8}));
    EXPECT_EQ(StdGeneralUtil::SplitBitFlags(static_cast<int>(0x80000001u)), (std::vector<int>{1, INT32_MIN}));
    EXPECT_EQ(StdGeneralUtil::SplitBitFlags(-1).size(), 32u);

    char dst[4] = {'.', '.', '.', '.'};
    // Copies min(destination size, source size) bytes and returns the destination. Here 2 of "abc"
    // are copied and the rest of dst is untouched.
    EXPECT_EQ(StdGeneralUtil::CopyMemoryBounded(dst, 2, "abc", 3), dst);
    EXPECT_EQ(std::string(dst, 4), "ab..");
    StdGeneralUtil::CopyMemoryBounded(dst, 4, "x", 1);
    EXPECT_EQ(std::string(dst, 4), "xb..");

    EXPECT_EQ(StdGeneralUtil::RecodeAsUtf8("caf\xC3\xA9"), "caf\xC3\xA9");
    // The 0xFF byte is never valid UTF-8, and invalid input is expected to give an empty string
    // rather than partial text.
    EXPECT_EQ(StdGeneralUtil::RecodeAsUtf8("bad\xFF"), "");

    char text[] = "abcd";
    StdGeneralUtil::ReverseBuffer(text, 4);
    EXPECT_STREQ(text, "dcba");
    StdGeneralUtil::ReverseBuffer(text, 0);
    EXPECT_STREQ(text, "dcba");

    // Each of 100 calls must stay within [0, 1000), so the value is expected to be the millisecond
    // within the current second, not a running total.
    for (int i = 0; i < 100; ++i) {
        const long ms = StdGeneralUtil::GetMonotonicMilliseconds();
        ASSERT_GE(ms, 0);
        ASSERT_LT(ms, 1000);
    }
}

TEST(SmallFunctions, SequenceIdsCarryACounterFrom1To255) {
    SequenceIdGenerator generator;
    const auto nowNs = [] {
        return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                         std::chrono::system_clock::now().time_since_epoch())
                                         .count());
    };
    // Only the low 56 bits of the nanosecond clock are kept, to match id >> 8, which leaves 56
    // bits.
    const uint64_t before = nowNs() & ((uint64_t(1) << 56) - 1);
    for (int i = 1; i <= 256; ++i) {
        const uint64_t id = generator.Next();
        // The low byte counts 1 to 255 and then wraps to 1, skipping 0: the 256th id carries 1.
        EXPECT_EQ(id & 0xFF, static_cast<uint64_t>(i <= 255 ? i : 1)) << i;
        // The rest is the clock's nanoseconds without their top 8 bits.
        EXPECT_GE(id >> 8, before);
    }
}

TEST(SmallFunctions, ConsolePrinterWritesWholeLines) {
    const std::string answer = idstdtest::InChild([] {
        const std::string file = qvtest::MakeTempDir() + "/console";
        if (!freopen(file.c_str(), "w", stdout)) {
            return std::string("freopen failed");
        }
        // Four threads each print 50 lines of 40 identical letters. Every line read back must be
        // whole and of one letter, so PrintLine's text and line feed never interleave with another
        // thread's.
        ConsolePrinter printer;
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t) {
            threads.emplace_back([&printer, t] {
                for (int i = 0; i < 50; ++i) {
                    printer.PrintLine(std::string(40, static_cast<char>('a' + t)));
                }
            });
        }
        for (auto& thread : threads) {
            thread.join();
        }
        // The expected single "xy" line means the first call leaves the line open and the second
        // ends it.
        printer.Print("x", false);
        printer.Print("y", true);
        fflush(stdout);
        return qvtest::ReadFile(file);
    });
    size_t start = 0;
    int lines = 0;
    while (start < answer.size()) {
        const size_t end = answer.find('\n', start);
        // Every line, including the last, must end in a line feed.
        ASSERT_NE(end, std::string::npos);
        const std::string line = answer.substr(start, end - start);
        if (line != "xy") {
            ASSERT_EQ(line.size(), 40u) << line;
            EXPECT_EQ(line.find_first_not_of(line[0]), std::string::npos) << line;
        }
        ++lines;
        start = end + 1;
    }
    // 4 threads times 50 lines, plus the "xy" line, gives 201.
    EXPECT_EQ(lines, 201);
}

}  // namespace
