// File kinds and the versions carried inside font, colour-profile, ICU and CMap files. Every fixture
// is built here byte by byte from the formats' layouts.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "file_utils.h"
#include "log_capture.h"
#include "test_files.h"

namespace {

using namespace Quorvex::HXPUtils;

using Bytes = std::string;

// Writes value as two big-endian bytes at at, growing the buffer with zero bytes when needed. Only
// the low 16 bits are kept.
void Put16(Bytes& bytes, size_t at, unsigned int value) {
    if (bytes.size() < at + 2)
        bytes.resize(at + 2, '\0');
    bytes[at] = static_cast<char>((value >> 8) & 0xFF);
    bytes[at + 1] = static_cast<char>(value & 0xFF);
}

// A big-endian 32-bit write, done as two 16-bit halves with the high half first.
void Put32(Bytes& bytes, size_t at, std::uint32_t value) {
    Put16(bytes, at, value >> 16);
    Put16(bytes, at + 2, value & 0xFFFF);
}

// Overwrites text.size() bytes at at. The buffer is grown with zero bytes first so that replace
// never runs past the end.
void PutText(Bytes& bytes, size_t at, const std::string& text) {
    if (bytes.size() < at + text.size())
        bytes.resize(at + text.size(), '\0');
    bytes.replace(at, text.size(), text);
}

// One font table directory entry. The record's checksum field is left as zero bytes by Font.
struct TableRecord {
    std::string tag;
    std::uint32_t offset;
    std::uint32_t length;
};

// A font: signature, table count, the directory records, then a head table at headAt whose font
// revision is revision (16.16 fixed point). fileSize pads or cuts the result.
Bytes Font(const std::string& signature, const std::vector<TableRecord>& records, size_t headAt,
           std::uint32_t revision, size_t fileSize = 0) {
    // Each directory record is 16 bytes, starting at offset 12: tag at +0, offset at +8 and length
    // at +12.
    Bytes bytes;
    PutText(bytes, 0, signature);
    Put16(bytes, 4, static_cast<unsigned int>(records.size()));
    for (size_t i = 0; i < records.size(); ++i) {
        PutText(bytes, 12 + 16 * i, records[i].tag);
        Put32(bytes, 12 + 16 * i + 8, records[i].offset);
        Put32(bytes, 12 + 16 * i + 12, records[i].length);
    }
    // A headAt of 0 means no head table. Otherwise the table starts with 0x00010000 followed by
    // the revision, and the buffer is extended to cover 54 bytes of head.
    if (headAt != 0) {
        Put32(bytes, headAt, 0x00010000);
        Put32(bytes, headAt + 4, revision);
        bytes.resize(std::max(bytes.size(), headAt + 54), '\0');
    }
    // A nonzero fileSize is applied last, so it can cut off the head table or the records written
    // above.
    if (fileSize != 0)
        bytes.resize(fileSize, '\0');
    return bytes;
}

// The four-byte signature contains zero bytes, so its length is passed explicitly.
const std::string kTrueType("\x00\x01\x00\x00", 4);

// An ICC profile header with the given creation date and time.
Bytes Profile(unsigned int year, unsigned int month, unsigned int day, unsigned int hours,
              unsigned int minutes, unsigned int seconds, size_t size = 128) {
    // 128 zero bytes with 128 written into the first field. The six date fields are 16-bit values
    // from offset 24 through 35.
    Bytes bytes(128, '\0');
    Put32(bytes, 0, 128);
    PutText(bytes, 36, "acsp");
    const unsigned int fields[] = {year, month, day, hours, minutes, seconds};
    for (size_t i = 0; i < 6; ++i)
        Put16(bytes, 24 + 2 * i, fields[i]);
    // Resizing below 128 cuts the header. The short profile case cuts it at 35 bytes, which drops
    // the last byte of the seconds field.
    bytes.resize(size, '\0');
    return bytes;
}

// The standard ICU data header with a format tag and the two four-byte versions.
Bytes IcuData(const std::string& tag, std::vector<unsigned char> format, std::vector<unsigned char> data,
              size_t size = 32) {
    // Writes 32 at offset 0, two fixed bytes at 2 and 20 at offset 4. The tag goes at 12, format
    // version bytes at 16 to 19 and data version bytes at 20 to 23.
    Bytes bytes;
    Put16(bytes, 0, 32);
    bytes += "\xda\x27";
    Put16(bytes, 4, 20);
    PutText(bytes, 12, tag);
    for (size_t i = 0; i < 4; ++i) {
        // Each version byte is written as a one-character string, so values above 127, such as
        // 255, go in unchanged.
        PutText(bytes, 16 + i, std::string(1, static_cast<char>(format[i])));
        PutText(bytes, 20 + i, std::string(1, static_cast<char>(data[i])));
    }
    bytes.resize(size, '\0');
    return bytes;
}

// Each test gets a fresh temporary folder. The log lines and levels checked below come from the
// capture base class.
class FileVersionsTest : public qvtest::LogCaptureTest {
protected:
    void SetUp() override {
        LogCaptureTest::SetUp();
        folder = qvtest::MakeTempDir();
    }
    // Writes bytes under the test folder and returns the full path that the library calls take.
    std::string Write(const std::string& name, const Bytes& bytes) {
        const std::string path = folder + "/" + name;
        qvtest::WriteFile(path, bytes);
        return path;
    }
    std::string folder;
};

// The extension is checked first, so an .ICC file in a Fonts folder is a colour profile. After
// that, only the immediate parent folder name counts, in any letter case, and it must match
// exactly, so Fontsx and Fonts/sub do not.
TEST(FileTypes, KindComesFromTheExtensionThenTheFolderName) {
    struct Case {
        const char* path;
        FileType kind;
    };
    const Case cases[] = {
        {"a/Fonts/x.ICC", FILE_TYPE_COLOR_PROFILE},
        {"a/FONTS/x.ttf", FILE_TYPE_FONT},
        {"/usr/share/fonts/x.otf", FILE_TYPE_FONT},
        {"x.ttf", FILE_TYPE_OTHER},
        {"a/icu/x.dat", FILE_TYPE_ICU},
        {"a/ICU/x.dat", FILE_TYPE_ICU},
        {"a/CMAP/Sample-UTF16-H", FILE_TYPE_CMAP},
        {"a/Fonts/sub/a.ttf", FILE_TYPE_OTHER},
        {".icc", FILE_TYPE_COLOR_PROFILE},
        {"a/x.Icm", FILE_TYPE_COLOR_PROFILE},
        {"a/x.icc/", FILE_TYPE_OTHER},
        {"a/Fontsx/y", FILE_TYPE_OTHER},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(FileUtils::GetFileType(c.path, ""), c.kind);
    }
}

TEST_F(FileVersionsTest, FontRevisionsGiveMajorAndThousandths) {
    struct Case {
        std::string signature;
        std::uint32_t revision;
        const char* version;
    };
    // The fraction is scaled to thousandths, rounded, and printed without zero padding or carry.
    // 0x051E is 1310/65536, about 19.99 thousandths, which gives 1.20. 0xFFFF rounds to 1000,
    // which gives 1.1000.
    const Case cases[] = {
        {kTrueType, 0x00010000, "1.0"}, {"OTTO", 0x00018000, "1.500"},  {"true", 0x0001051E, "1.20"},
        {"typ1", 0x00028F5C, "2.560"},  {"mor0", 0x0001FFFF, "1.1000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        const std::string path =
            Write("font.ttf", Font(c.signature, {{"cmap", 200, 10}, {"head", 60, 0x36}}, 60, c.revision));
        std::string version;
        EXPECT_EQ(FileUtils::GetFontVersion(path, version, "tag"), HXP_STATUS_SUCCESS);
        EXPECT_EQ(version, c.version);
    }
    EXPECT_TRUE(lines.empty());

    // Through the kind test: a font in a "Fonts" folder.
    ASSERT_EQ(::mkdir((folder + "/Fonts").c_str(), 0755), 0);
    // head sits at 28, directly after the single 16-byte record. GetFileVersion reaches the font
    // reader because the parent folder is Fonts.
    const std::string font = Write("Fonts/a.ttf", Font(kTrueType, {{"head", 28, 0x36}}, 28, 0x00030000));
    FileUtils utils;
    EXPECT_EQ(utils.GetFileVersion(font, ""), "3.0");
}

// A head table stored past the initially loaded bytes still yields its revision: 0x00020000 gives
// 2.0.
TEST_F(FileVersionsTest, HeadTableBeyondTheFirstBytesIsReadAgainAndOnlyTheLowLengthBitsCount) {
    // The head record's length 0x00010036 counts as 0x36; the table ends beyond byte 8192.
    const std::string path = Write("far.ttf", Font("OTTO", {{"head", 9000, 0x00010036}}, 9000, 0x00020000));
    std::string version;
    EXPECT_EQ(FileUtils::GetFontVersion(path, version, ""), HXP_STATUS_SUCCESS);
    EXPECT_EQ(version, "2.0");

    // A head table whose end lies beyond the end of the file.
    const std::string cut = Write("cut.ttf", Font("OTTO", {{"head", 9000, 0x36}}, 9000, 0x00020000, 9020));
    version = "kept";
    EXPECT_EQ(FileUtils::GetFontVersion(cut, version, "tag"), HXP_STATUS_FONT_FILE_CORRUPTED);
    EXPECT_EQ(version, "kept");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(levels[0], LOGLEVEL_DEBUG);
    EXPECT_EQ(lines[0], "[ GetFontVersion ]  tag Unable to read head table in font file: " + cut + " ");
}

TEST_F(FileVersionsTest, BrokenFontsGiveTheirStatusesAndLeaveTheVersionAlone) {
    struct Case {
        const char* name;
        Bytes bytes;  // empty: the file is not written
        HXPStatus status;
        std::string line;  // after "[ GetFontVersion ]  tag "
    };
    // Each case expects its status, an unchanged version and exactly one log line, with %p
    // replaced by the path. The zerohead case shows that a head record with offset 0 counts as
    // missing rather than as a table at the file start.
    const std::vector<Case> cases = {
        {"missing.ttf", "", HXP_STATUS_FONT_FILE_CORRUPTED, "Font file: %p is found as corrupted "},
        {"short.ttf", Bytes("\x00\x01\x00", 3), HXP_STATUS_FONT_FILE_CORRUPTED,
         "Font file: %p is found as corrupted "},
        {"woff.ttf", "wOFF" + Bytes(40, '\0'), HXP_STATUS_FONT_NOT_SUPPORTED,
         "The signature ( 1179012983 ) of current font ( %p ) is not supported "},
        {"notables.ttf", Font(kTrueType, {}, 0, 0, 64), HXP_STATUS_FONT_HEADER_MISSING,
         "Header information is missing in font file: %p is found as corrupted "},
        {"nohead.ttf", Font(kTrueType, {{"cmap", 28, 10}}, 0, 0, 64), HXP_STATUS_FONT_HEADER_MISSING,
         "Header information is missing in font file: %p is found as corrupted "},
        {"zerohead.ttf", Font(kTrueType, {{"head", 0, 0x36}}, 0, 0, 64), HXP_STATUS_FONT_HEADER_MISSING,
         "Header information is missing in font file: %p is found as corrupted "},
        // The directory claims 4000 tables but the file ends after the first record.
        {"cutdirectory.ttf", Font(kTrueType, {{"cmap", 28, 10}}, 0, 0, 28).replace(4, 2, "\x0f\xa0"),
         HXP_STATUS_FONT_HEADER_MISSING,
         "Header information is missing in font file: %p is found as corrupted "},
        // A head offset that points just before the end of the loaded bytes.
        {"headoutside.ttf", Font(kTrueType, {{"head", 60, 4}}, 0, 0, 64), HXP_STATUS_FONT_FILE_CORRUPTED,
         "Unable to read head table in font file: %p "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        lines.clear();
        const std::string path = folder + "/" + c.name;
        // Cases with empty bytes are not written, so their path names a missing file.
        if (!c.bytes.empty())
            Write(c.name, c.bytes);
        std::string version = "kept";
        EXPECT_EQ(FileUtils::GetFontVersion(path, version, "tag"), c.status);
        EXPECT_EQ(version, "kept");
        std::string expected = "[ GetFontVersion ]  tag " + c.line;
        expected.replace(expected.find("%p"), 2, path);
        EXPECT_EQ(lines, std::vector<std::string>{expected});
    }
    // An empty file and a folder are as good as missing.
    Write("empty.ttf", "");
    std::string version;
    EXPECT_EQ(FileUtils::GetFontVersion(folder + "/empty.ttf", version, ""), HXP_STATUS_FONT_FILE_CORRUPTED);
    EXPECT_EQ(FileUtils::GetFontVersion(folder, version, ""), HXP_STATUS_FONT_FILE_CORRUPTED);
}

TEST_F(FileVersionsTest, ColourProfileVersionIsTheCreationDateWithMinutesOfTheDay) {
    std::string version;
    EXPECT_EQ(
        FileUtils::GetColorProfileVersion(Write("a.icc", Profile(2019, 5, 21, 13, 45, 58)), version, ""),
        HXP_STATUS_SUCCESS);
    // 825 is 13 * 60 + 45 minutes. With 58 seconds it stays 825, while 59 seconds in the next call
    // gives 826.
    EXPECT_EQ(version, "2019.5.21.825");
    EXPECT_EQ(
        FileUtils::GetColorProfileVersion(Write("b.ICM", Profile(2019, 5, 21, 13, 45, 59)), version, ""),
        HXP_STATUS_SUCCESS);
    EXPECT_EQ(version, "2019.5.21.826");

    version = "kept";
    // A 35-byte file lacks the last byte of the date fields and fails with the general status. The
    // empty file below is instead reported as corrupted and logged.
    EXPECT_EQ(
        FileUtils::GetColorProfileVersion(Write("short.icc", Profile(2019, 5, 21, 1, 2, 3, 35)), version, ""),
        HXP_STATUS_FAILED);
    const std::string empty = Write("empty.icc", "");
    EXPECT_EQ(FileUtils::GetColorProfileVersion(empty, version, "tag"), HXP_STATUS_COLOR_PROFILE_CORRUPTED);
    EXPECT_EQ(lines, std::vector<std::string>{"[ GetColorProfileVersion ]  tag Color Profile file: " + empty +
                                              " is found as corrupted "});
    // Not a colour-profile name: the file is not read.
    EXPECT_EQ(FileUtils::GetColorProfileVersion(Write("a.bin", Profile(2019, 5, 21, 1, 2, 3)), version, ""),
              HXP_STATUS_BAD_ARGS);
    EXPECT_EQ(version, "kept");
}

TEST_F(FileVersionsTest, IcuVersionJoinsFormatAndDataVersionDigits) {
    std::string version;
    // Each four-byte version becomes one number, with its bytes weighted 1000, 100, 10 and 1, so
    // {6,2,0,0} gives 6200.
    EXPECT_EQ(FileUtils::GetICUFileVersion(Write("cnvt.cnv", IcuData("cnvt", {6, 2, 0, 0}, {4, 2, 0, 0})),
                                           version, ""),
              HXP_STATUS_SUCCESS);
    EXPECT_EQ(version, "6200.4200");
    // The weighted bytes are summed without limiting each to one digit: 6*1000 + 9*100 + 1*10 +
    // 255 = 7165. The mixed-case tag CmnD is recognized.
    EXPECT_EQ(FileUtils::GetICUFileVersion(Write("cmnd.dat", IcuData("CmnD", {1, 0, 0, 0}, {6, 9, 1, 255})),
                                           version, ""),
              HXP_STATUS_SUCCESS);
    EXPECT_EQ(version, "1000.7165");

    version = "kept";
    const std::string resb = Write("resb.res", IcuData("ResB", {1, 0, 0, 0}, {1, 0, 0, 0}));
    // The tag ResB is not recognized, which gives its own status and one logged line.
    EXPECT_EQ(FileUtils::GetICUFileVersion(resb, version, "tag"), HXP_STATUS_ICU_FILE_NOT_RECOGNIZED);
    EXPECT_EQ(lines, std::vector<std::string>{
                         "[ GetICUFileVersion ]  tag Unable to recognize ICU file: " + resb + " "});
    // A 24-byte file, shorter than the 32-byte header, fails with the general status. A missing
    // file has a separate status.
    EXPECT_EQ(FileUtils::GetICUFileVersion(Write("24.dat", IcuData("cnvt", {6, 2, 0, 0}, {4, 2, 0, 0}, 24)),
                                           version, ""),
              HXP_STATUS_FAILED);
    EXPECT_EQ(FileUtils::GetICUFileVersion(folder + "/missing.dat", version, ""), HXP_STATUS_FILE_NOT_FOUND);
    EXPECT_EQ(version, "kept");
}

TEST_F(FileVersionsTest, CMapVersionHasFourParts) {
    struct Case {
        std::string text;
        HXPStatus status;
        const char* version;
    };
    const std::string start =
        "/CIDInit /ProcSet findresource begin\nbegincmap\n";
    const std::vector<Case> cases = {
        {start + "/CMapVersion 10.003 def\nendcmap\n", HXP_STATUS_SUCCESS, "10.3.0.0"},
        {start + "/CMapVersion 1.2.3.4 def\n", HXP_STATUS_SUCCESS, "1.2.3.4"},
        {start + "/CMapVersion\t\n 1.2. \tdef\n", HXP_STATUS_SUCCESS, "1.2.0.0"},
        {start + "/CMapVersion 1.2..7 def\n", HXP_STATUS_SUCCESS, "1.2.0.7"},
        {start + "/CMapVersion 1..7 def\n", HXP_STATUS_FAILED, nullptr},
        // The first statement that matches decides; one with three dots does not match.
        {start + "/CMapVersion 1.2.3.4.5 def /CMapVersion 6.7 def\n", HXP_STATUS_SUCCESS, "6.7.0.0"},
        {start + "/CMapVersion 1.99999999999 def\n", HXP_STATUS_SUCCESS, "1.0.0.0"},
        {start + "/CMapVersion 1.2def\n", HXP_STATUS_FAILED, nullptr},
        {start + "/CMapVersion 12 def\n", HXP_STATUS_FAILED, nullptr},
        {"/CMapVersion 1.2 def\n", HXP_STATUS_FAILED, nullptr},
        // The closing "def" may not end on the last loaded byte.
        {start + "/CMapVersion 1.2 def", HXP_STATUS_FAILED, nullptr},
        {start + "/CMapVersion 1.2 def ", HXP_STATUS_SUCCESS, "1.2.0.0"},
        // After the first 8192 bytes nothing is read.
        {start + std::string(8200, ' ') + "/CMapVersion 1.2 def\n", HXP_STATUS_FAILED, nullptr},
    };
    for (const Case& c : cases) {
        // Traces up to 60 characters after the common prefix, or from the start when the case does
        // not begin with it.
        SCOPED_TRACE(c.text.substr(start.size() < c.text.size() ? start.size() : 0, 60));
        std::string version = "kept";
        EXPECT_EQ(FileUtils::GetCMAPFileVersion(Write("Sample-H", c.text), version, ""), c.status);
        EXPECT_EQ(version, c.version != nullptr ? c.version : "kept");
    }
    // The eleven-digit group was refused by the number reader, with its own warning.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(levels[0], LOGLEVEL_WARNING);
    EXPECT_NE(lines[0].find("[ StringToInt ]"), std::string::npos);

    lines.clear();
    const std::string empty = Write("empty", "");
    std::string version;
    // An empty file gets the corrupted status and one logged line, unlike the plain failure of a
    // file that lacks a statement.
    EXPECT_EQ(FileUtils::GetCMAPFileVersion(empty, version, "tag"), HXP_STATUS_CMAP_FILE_CORRUPTED);
    EXPECT_EQ(lines, std::vector<std::string>{"[ GetCMAPFileVersion ]  tag CMap file: " + empty +
                                              " is found as corrupted "});
}

// The version statement is found exactly where the regular expression
// /CMapVersion[\s\t]+(\d+)\.(\d+)\.?(\d*)\.?(\d*)[\s\t]+def finds it, with the same groups.
TEST_F(FileVersionsTest, CMapVersionStatementIsFoundAsItsPatternFindsIt) {
    // The reference pattern. The library must agree with it on every generated text, both on
    // whether a statement is found and on its groups.
    const std::regex pattern("/CMapVersion[\\s\\t]+(\\d+)\\.(\\d+)\\.?(\\d*)\\.?(\\d*)[\\s\\t]+def");
    const char* pieces[] = {"/CMapVersion", " ", "\t", "\n", "1", "23", ".", "..", "def", "x", "4", "5", "."};
    // A fixed seed, so each run checks the same 2000 texts.
    std::mt19937 generator(16);
    std::uniform_int_distribution<size_t> pick(0, sizeof pieces / sizeof pieces[0] - 1);
    std::uniform_int_distribution<int> count(1, 6);
    int matched = 0;
    for (int sample = 0; sample < 2000; ++sample) {
        // Half of the samples start like a statement, so that many of them are one.
        std::string text = sample % 2 == 0 ? "begincmap " : "begincmap /CMapVersion 1.";
        for (int i = count(generator); i > 0; --i)
            text += pieces[pick(generator)];
        // A quarter of the samples, all of them odd ones that begin /CMapVersion 1., get a closing
        // def appended, which raises the number of matches.
        if (sample % 4 == 1)
            text += " def";
        // The trailing ! keeps any closing def off the last byte, which the reader refuses. The
        // pattern is then searched in the text without it.
        text += "!";
        std::string expected;
        std::smatch match;
        const std::string searched = text.substr(0, text.size() - 1);
        if (std::regex_search(searched, match, pattern)) {
            ++matched;
            for (int group = 1; group <= 4; ++group) {
                const std::string digits = match[group].str();
                // Empty groups count as 0 and the rest go through stoi, so 003 becomes 3, the same
                // form the library joins.
                expected += (group > 1 ? "." : "") + std::to_string(digits.empty() ? 0 : std::stoi(digits));
            }
        }
        std::string version;
        const HXPStatus status = FileUtils::GetCMAPFileVersion(Write("cmap", text), version, "");
        SCOPED_TRACE(text);
        EXPECT_EQ(status, expected.empty() ? HXP_STATUS_FAILED : HXP_STATUS_SUCCESS);
        // When nothing matches, both the expected and the returned version are empty.
        EXPECT_EQ(version, expected);
    }
    // Guards against a generator that yields too few statements for the comparison to test
    // anything.
    EXPECT_GT(matched, 50);
}

TEST_F(FileVersionsTest, FileVersionIsEmptyForOtherFilesAndFailedReads) {
    FileUtils utils;
    // Kind 0: the file is not even looked at.
    EXPECT_EQ(utils.GetFileVersion("/nonexistent/x.ttf", ""), "");
    ASSERT_EQ(::mkdir((folder + "/icu").c_str(), 0755), 0);
    // An ICU file with an unrecognized tag gives an empty string rather than a status. A
    // recognized tag with {1,0,0,0} versions gives 1000.1000.
    EXPECT_EQ(utils.GetFileVersion(Write("icu/x.dat", IcuData("ResB", {1, 0, 0, 0}, {1, 0, 0, 0})), ""), "");
    EXPECT_EQ(utils.GetFileVersion(Write("icu/y.dat", IcuData("cnvt", {1, 0, 0, 0}, {1, 0, 0, 0})), ""),
              "1000.1000");
    // Midnight gives zero minutes of the day, hence 2020.1.2.0.
    EXPECT_EQ(utils.GetFileVersion(Write("p.icc", Profile(2020, 1, 2, 0, 0, 0)), ""), "2020.1.2.0");
}

TEST_F(FileVersionsTest, ReadersRefuseFifosAndDevicesWithoutBlocking) {
    const std::string fifo = folder + "/icu/pipe.dat";
    ASSERT_EQ(::mkdir((folder + "/icu").c_str(), 0755), 0);
    // A pipe with no writer would block a reader that opened and read it as an ordinary file. Here
    // each call must return its failure status instead.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    std::string version = "kept";
    EXPECT_EQ(FileUtils::GetICUFileVersion(fifo, version, ""), HXP_STATUS_FAILED);
    EXPECT_EQ(FileUtils::GetFontVersion(fifo, version, ""), HXP_STATUS_FONT_FILE_CORRUPTED);
    // /dev/zero is an endless device, and the CMap reader reports it as corrupted.
    EXPECT_EQ(FileUtils::GetCMAPFileVersion("/dev/zero", version, ""), HXP_STATUS_CMAP_FILE_CORRUPTED);
    EXPECT_EQ(version, "kept");
}

TEST(ColourProfileExtensions, AnyLetterCaseMatches) {
    // /x/y/.icc counts: a name that is only a dot and an extension still has that extension.
    for (const char* path : {"a.icm", "a.CSF", "a.Icc", "a.pf", "/x/y/.icc"}) {
        EXPECT_TRUE(FileUtils::IsFileTypeColorProfile(path, "")) << path;
    }
    // Only the last extension counts, a name without a dot has none, a trailing slash leaves no
    // file name, and .p is not a profile extension.
    for (const char* path : {"a.icc.bak", "icc", "a/", "a.p"}) {
        EXPECT_FALSE(FileUtils::IsFileTypeColorProfile(path, "")) << path;
    }
}

}  // namespace
