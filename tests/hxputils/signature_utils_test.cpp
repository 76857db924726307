/*
 * Checks how the signature helpers answer for different kinds of path, without any real signature
 * check. Regular files, pipes, links, device nodes and non-executable files pass. Folders and
 * links to folders are refused with HXP_STATUS_PATH_IS_DIRECTORY, and absent paths get
 * HXP_STATUS_FILE_NOT_FOUND with exactly one warning. The fixture routes
 * LogUtils::kLogMessageCallbackFn into a vector so each test can assert which log lines, if any,
 * were written. It also gives each test a fresh temporary folder to build paths in.
 */
#include "signature_utils.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <boost/filesystem/exception.hpp>

#include <string>
#include <utility>
#include <vector>

#include "log_utils.h"
#include "test_files.h"

namespace {

using namespace Quorvex::HXPUtils;

// Collects the library's log lines for the duration of a test.
class SignatureTest : public testing::Test {
protected:
    void SetUp() override {
        // The lambda captures this, so TearDown has to clear the callback before the fixture is
        // destroyed; otherwise a later log line would be written into a vector that no longer
        // exists.
        LogUtils::kLogMessageCallbackFn = [this](int level, const char* text) {
            lines.emplace_back(level, text);
        };
        folder = qvtest::MakeTempDir();
    }
    void TearDown() override { LogUtils::kLogMessageCallbackFn = nullptr; }

    // Each entry is the level and text of one log line, in the order the library wrote them.
    std::vector<std::pair<int, std::string>> lines;
    std::string folder;
};

TEST_F(SignatureTest, ExistingNonFoldersPassWithoutLogLines) {
    const std::string file = folder + "/archive.tar.gz";
    qvtest::WriteFile(file, "x");
    const std::string fifo = folder + "/pipe";
    // A named pipe is not a regular file, yet it is expected to pass like one.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string link = folder + "/link";
    ASSERT_EQ(symlink(file.c_str(), link.c_str()), 0);
    // The file named no-exec is written with mode 0600 and must pass as well.
    qvtest::WriteFile(folder + "/no-exec", "x", 0600);

    for (const std::string& path : {file, fifo, link, std::string("/dev/null"), folder + "/no-exec"}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(SignatureUtils::IsSignatureValid(path, true, "tag"), HXP_STATUS_SUCCESS);
        // VerifyProcessSignature takes the path by non-const reference, so a copy is passed and
        // then compared to confirm the path is given back unchanged.
        std::string copy = path;
        EXPECT_EQ(ProcessUtils::VerifyProcessSignature(copy, "tag"), HXP_STATUS_SUCCESS);
        EXPECT_EQ(copy, path);
    }
    // None of the five paths writes a log line, so a pass is silent.
    EXPECT_TRUE(lines.empty());
}

TEST_F(SignatureTest, FoldersAndLinksToFoldersAreRefusedSilently) {
    const std::string link = folder + "/to-folder";
    ASSERT_EQ(symlink("/tmp", link.c_str()), 0);
    // A folder is refused whatever the second argument is, and without a log line.
    EXPECT_EQ(SignatureUtils::IsSignatureValid("/tmp", false, ""), HXP_STATUS_PATH_IS_DIRECTORY);
    // The Impl form is called directly on a link, showing that the link is followed to its folder
    // target.
    EXPECT_EQ(SignatureUtils::IsSignatureValidImpl(link, false, ""), HXP_STATUS_PATH_IS_DIRECTORY);
    std::string path = link;
    EXPECT_EQ(ProcessUtils::VerifyProcessSignature(path, "tag"), HXP_STATUS_PATH_IS_DIRECTORY);
    EXPECT_TRUE(lines.empty());
}

// A missing file, a dangling link and the empty string all count as nothing at the path, and each
// of the two helpers logs exactly one warning in its own wording.
TEST_F(SignatureTest, NothingAtThePathGivesOneWarningPerForm) {
    const std::string missing = folder + "/missing";
    const std::string dangling = folder + "/dangling";
    ASSERT_EQ(symlink(missing.c_str(), dangling.c_str()), 0);

    for (const std::string& path : {missing, dangling, std::string()}) {
        SCOPED_TRACE(path);
        lines.clear();
        std::string copy = path;
        EXPECT_EQ(ProcessUtils::VerifyProcessSignature(copy, "tag"), HXP_STATUS_FILE_NOT_FOUND);
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].first, LOGLEVEL_WARNING);
        // The tag follows the bracketed function name; IsSignatureValid below is given an empty
        // tag, which leaves three spaces after the bracket.
        EXPECT_EQ(lines[0].second, "[ VerifyProcessSignature ]  tag Path: " + path + " doesn't exists ");

        lines.clear();
        EXPECT_EQ(SignatureUtils::IsSignatureValid(path, false, ""), HXP_STATUS_FILE_NOT_FOUND);
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].first, LOGLEVEL_WARNING);
        EXPECT_EQ(lines[0].second, "[ IsSignatureValid ]   File: " + path + " doesn't exist ");
    }
}

TEST_F(SignatureTest, StatusThatCannotBeReadIsAnErrorNotAPass) {
    // A loop of links can be neither followed nor examined.
    const std::string loop = folder + "/loop";
    // A link that points at itself cannot be resolved; following it fails with too many levels of
    // links.
    ASSERT_EQ(symlink(loop.c_str(), loop.c_str()), 0);
    // A 300-character name is longer than the common 255-byte limit for one name, so examining it
    // fails as well.
    const std::string tooLong = folder + "/" + std::string(300, 'n');
    for (const std::string& path : {loop, tooLong}) {
        SCOPED_TRACE(path);
        // The Impl form lets boost's filesystem_error escape instead of turning it into a status.
        EXPECT_THROW(SignatureUtils::IsSignatureValidImpl(path, false, ""),
                     boost::filesystem::filesystem_error);

        // The full test meets the error in its existence test and refuses the file there.
        lines.clear();
        EXPECT_EQ(SignatureUtils::IsSignatureValid(path, false, ""), HXP_STATUS_FILE_NOT_FOUND);
        // More than one line may be written here, so only the last one is checked.
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.back().second, "[ IsSignatureValid ]   File: " + path + " doesn't exist ");
    }
}

TEST_F(SignatureTest, CertificateQuestionsAnswerYesWithoutLookingAtTheFile) {
    // Both answer true for a path that does not exist, so neither depends on the file.
    EXPECT_TRUE(SignatureUtils::VerifyCertificate(folder + "/missing", "tag"));
    EXPECT_TRUE(SignatureUtils::IsSignedBySubjectName(folder + "/missing", "CN=Someone", "tag"));
    for (const char* extension : {"", ".exe", ".gz", ".dll", ".sh"}) {
        // No extension, the empty one included, counts as whitelisted.
        EXPECT_FALSE(SignatureUtils::IsWhitelistedFiletype(extension, "tag")) << extension;
    }
    EXPECT_TRUE(lines.empty());
}

}  // namespace
