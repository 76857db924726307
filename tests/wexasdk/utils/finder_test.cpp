/*
 * Tests Finder's walk of a directory tree through its callback. Each entry is first reported with
 * a marker set and a matched flag from the patterns. A folder whose contents were walked is
 * reported again afterwards, with no marker and matched false. The callback's answer on a first
 * report can continue, skip a folder's contents, or end reading of the folder being read.
 * StartFind returns the number of matched first reports. Expected orders are built from readdir's
 * own order, so nothing assumes sorting. Also covered: include and exclude patterns, List, symlink
 * loops, matchers owned by the caller, and errors from empty callbacks and bad patterns.
 */
#include "Finder.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "test_files.h"

namespace {

using qvtest::WriteFile;

// One callback call: the path, the matched flag, and whether the marker was set (a first visit).
struct Report {
    std::string path;
    bool matched;
    bool first;
    bool operator==(const Report& other) const {
        return path == other.path && matched == other.matched && first == other.first;
    }
};

// Lets gtest print reports in failure messages.
std::ostream& operator<<(std::ostream& out, const Report& r) {
    return out << (r.first ? "first " : "second ") << r.path << (r.matched ? " matched" : "");
}

// The entries of a folder in the order the system reads them.
std::vector<std::string> SystemOrder(const std::string& folder) {
    std::vector<std::string> names;
    // readdir returns entries in an order the filesystem chooses, so the expectations copy that
    // order instead of sorting.
    DIR* dir = opendir(folder.c_str());
    while (dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        // The self and parent entries are dropped, and the expected lists never include them.
        if (name != "." && name != "..")
            names.push_back(name);
    }
    closedir(dir);
    return names;
}

// Records every report and answers from a table of paths.
class Recorder {
public:
    std::vector<Report> reports;
    std::string answerTwoFor;
    std::string answerOneFor;

    // Answers only on first visits: kSkipFolder for answerTwoFor and kStopFolder for answerOneFor.
    // A folder's second report gets kContinue.
    int OnEntry(const FindData& data) {
        reports.push_back({data.path->str(), data.matched, data.marker != nullptr});
        if (data.marker != nullptr && data.path->str() == answerTwoFor)
            return Finder::kSkipFolder;
        if (data.marker != nullptr && data.path->str() == answerOneFor)
            return Finder::kStopFolder;
        return Finder::kContinue;
    }
};

// Adapter for the function-pointer form of the callback; the Recorder travels as the user pointer.
int RecordPlain(const FindData& data, void* user) {
    return static_cast<Recorder*>(user)->OnEntry(data);
}

class FinderTree : public ::testing::Test {
protected:
    void SetUp() override {
        // A fresh temporary tree: two files at the root and a folder sub holding one file.
        root_ = qvtest::MakeTempDir("/tmp");
        WriteFile(root_ + "/one", "1");
        WriteFile(root_ + "/two", "22");
        ASSERT_EQ(mkdir((root_ + "/sub").c_str(), 0755), 0);
        WriteFile(root_ + "/sub/inner", "333");
    }

    // The expected reports of the whole tree, in the system's order.
    std::vector<Report> Expected(bool descend) const {
        std::vector<Report> expected;
        for (const std::string& name : SystemOrder(root_)) {
            expected.push_back({root_ + "/" + name, true, true});
            // When descending, sub's content follows its first report, and then sub is reported
            // again with neither match nor marker. Without descending, that second report is left
            // out too.
            if (name == "sub" && descend) {
                expected.push_back({root_ + "/sub/inner", true, true});
                expected.push_back({root_ + "/sub", false, false});
            }
        }
        return expected;
    }

    std::string root_;
};

TEST_F(FinderTree, ReportsFoldersBeforeAndAfterTheirContents) {
    Recorder recorder;
    Finder finder(RecordPlain, &recorder);
    // 4 counts the matched first reports: one, two, sub and sub/inner, with the folder included.
    EXPECT_EQ(finder.StartFind(Path(root_)), 4);
    EXPECT_EQ(recorder.reports, Expected(true));
}

TEST_F(FinderTree, AnswerTwoSkipsTheFolder) {
    Recorder recorder;
    recorder.answerTwoFor = root_ + "/sub";
    // The std::function form of the callback, with no user pointer.
    Finder finder(Finder::Callback([&recorder](const FindData& data) { return recorder.OnEntry(data); }));
    // Skipping sub leaves out inner and sub's second report, so the count is 3.
    EXPECT_EQ(finder.StartFind(Path(root_)), 3);
    EXPECT_EQ(recorder.reports, Expected(false));
}

TEST_F(FinderTree, AnswerOneEndsOnlyTheFolderBeingRead) {
    // A second file in sub, so that ending the folder early visibly drops an entry.
    WriteFile(root_ + "/sub/second", "x");
    const std::vector<std::string> inner = SystemOrder(root_ + "/sub");
    Recorder recorder;
    // Stops on whichever inner entry the system reads first.
    recorder.answerOneFor = root_ + "/sub/" + inner[0];
    Finder finder([&recorder](const FindData& data) { return recorder.OnEntry(data); });
    const int count = finder.StartFind(Path(root_));
    EXPECT_EQ(count, 4);  // three root entries and the first inner one
    std::vector<Report> expected;
    for (const std::string& name : SystemOrder(root_)) {
        expected.push_back({root_ + "/" + name, true, true});
        if (name == "sub") {
            expected.push_back({root_ + "/sub/" + inner[0], true, true});
            // Unlike kSkipFolder, kStopFolder still lets sub get its second report, and reading of
            // the root goes on.
            expected.push_back({root_ + "/sub", false, false});
        }
    }
    EXPECT_EQ(recorder.reports, expected);
}

TEST_F(FinderTree, AFileRootIsOneReportAndAMissingRootNone) {
    Recorder recorder;
    Finder finder(RecordPlain, &recorder, "*.txt", nullptr, false);
    // A file root is reported once with a marker, but "one" does not match *.txt, so the count is
    // 0.
    EXPECT_EQ(finder.StartFind(Path(root_ + "/one")), 0);
    ASSERT_EQ(recorder.reports.size(), 1u);
    EXPECT_EQ(recorder.reports[0], (Report{root_ + "/one", false, true}));
    recorder.reports.clear();
    // A missing root produces no report at all.
    EXPECT_EQ(finder.StartFind(Path(root_ + "/missing")), 0);
    EXPECT_TRUE(recorder.reports.empty());
    ASSERT_EQ(symlink("nowhere", (root_ + "/dangling.txt").c_str()), 0);
    // A dangling link named .txt is still reported and matched, so its own name is what gets
    // tested.
    EXPECT_EQ(finder.StartFind(Path(root_ + "/dangling.txt")), 1);
    EXPECT_EQ(recorder.reports.back(), (Report{root_ + "/dangling.txt", true, true}));
}

TEST(Finder, PatternsSetTheMatchedFlagOnNames) {
    const std::string root = qvtest::MakeTempDir("/tmp");
    for (const char* name : {"debug.log", "app.log", "notes.txt"})
        WriteFile(root + "/" + name, "x");
    ASSERT_EQ(mkdir((root + "/folder.log").c_str(), 0755), 0);
    ASSERT_EQ(mkdir((root + "/debugdir.log").c_str(), 0755), 0);
    Recorder recorder;
    Finder finder(RecordPlain, &recorder, "*.log", "debug*", false);
    // The exclude removes debug.log and debugdir.log, and notes.txt fails the include, leaving
    // app.log and folder.log; folders count as well as files.
    EXPECT_EQ(finder.StartFind(Path(root)), 2);
    for (const Report& r : recorder.reports) {
        // Skips second reports, which carry matched false.
        if (!r.first)
            continue;
        const std::string name = Path(r.path).FileName().str();
        EXPECT_EQ(r.matched, name == "app.log" || name == "folder.log") << name;
    }
    recorder.reports.clear();
    Finder simple(RecordPlain, &recorder, ".LOG", nullptr, true);
    // With the last flag true, ".LOG" matched all four .log names, files and folders alike.
    EXPECT_EQ(simple.StartFind(Path(root)), 4);
}

TEST(Finder, ListReturnsMatchingFilesOnlyAndFollowsLinkedFolders) {
    const std::string root = qvtest::MakeTempDir("/tmp");
    const std::string other = qvtest::MakeTempDir("/tmp");
    WriteFile(root + "/a.log", "x");
    WriteFile(root + "/b.txt", "x");
    WriteFile(root + "/deep/c.log", "x");
    WriteFile(other + "/linked.log", "x");
    ASSERT_EQ(symlink(other.c_str(), (root + "/link").c_str()), 0);
    auto names = [](const std::vector<Path>& paths) {
        std::vector<std::string> out;
        for (const Path& p : paths)
            out.push_back(p.str());
        std::sort(out.begin(), out.end());
        return out;
    };
    // Without recursion, only the root's own .log file is returned.
    EXPECT_EQ(names(Finder::List(Path(root), false, "*.log", nullptr, false)),
              (std::vector<std::string>{root + "/a.log"}));
    std::vector<std::string> expected = {root + "/a.log", root + "/deep/c.log", other + "/linked.log"};
    std::sort(expected.begin(), expected.end());
    // Recursion enters deep and, through the link, the other folder; linked.log comes back under
    // its target's path.
    EXPECT_EQ(names(Finder::List(Path(root), true, "*.log", nullptr, false)), expected);
    // With no pattern every file counts (a.log, b.txt, c.log and linked.log), but no folder or
    // link does.
    EXPECT_EQ(Finder::List(Path(root), true, nullptr, nullptr, false).size(), 4u);
}

TEST(Finder, LinkLoopsEnd) {
    const std::string root = qvtest::MakeTempDir("/tmp");
    WriteFile(root + "/a/file", "x");
    // up points back to the root and self points to a, so blindly following links would loop.
    ASSERT_EQ(symlink(root.c_str(), (root + "/a/up").c_str()), 0);
    ASSERT_EQ(symlink((root + "/a").c_str(), (root + "/a/self").c_str()), 0);
    Recorder recorder;
    Finder finder(RecordPlain, &recorder);
    EXPECT_EQ(finder.StartFind(Path(root)), 4);  // a, file, up, self: each once
    // Only a/file is a file, and the loop links add no repeats.
    EXPECT_EQ(Finder::List(Path(root), true).size(), 1u);
}

TEST(Finder, MatchersHandedInStayTheCallers) {
    StdStringMatcherSimple include("x", false, StdStringMatcherSimple::kMatchContains);
    StdStringMatcherWildCard exclude("*.tmp");
    {
        Finder finder(Finder::Callback(), "*.a", "*.b", false);
        finder.SetStringMatcher(&include, &exclude);
        EXPECT_EQ(finder.DoCallback(FindData()), 0);  // an empty callback answers 0
    }
    // Still usable: the finder deleted neither.
    EXPECT_EQ(include.Match("box"), 0);
    EXPECT_EQ(exclude.Match("a.tmp"), 0);
}

TEST(Finder, CallbackHoldingAnEmptyFunctionObjectRaises) {
    // Unlike a default Callback, one wrapping an empty std::function still makes the call, which
    // throws.
    Finder finder{Finder::Callback{std::function<int(const FindData&)>()}};
    EXPECT_THROW(finder.DoCallback(FindData()), std::bad_function_call);
}

TEST(Finder, ABadPatternRaisesOutOfTheConstructor) {
    // The include pattern ends up in a std::regex during construction, so "bad(" throws there.
    EXPECT_THROW(Finder(Finder::Callback(), "bad(", nullptr, false), std::regex_error);
}

}  // namespace
