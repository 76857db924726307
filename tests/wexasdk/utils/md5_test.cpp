/*
 * Checks cMD5 digests as hex text against known inputs, against the same text fed through MD5Init,
 * MD5Update and MD5FinalToString in pieces of many sizes, against files added one after another to
 * one running digest, and with an MD5Callback that watches a large file and stops it early. The
 * one-call helpers and the step-by-step calls are expected to give the same text for the same
 * bytes.
 */
#include "MD5.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "test_files.h"

namespace {

TEST(cMD5, TestSuiteOfRfc1321) {
    const std::pair<const char*, const char*> vectors[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
         "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    cMD5 md5;
    for (const auto& v : vectors) {
        EXPECT_EQ(md5.CalcMD5FromString(v.first), v.second) << v.first;
        // Hashing again on the same object must give the same digest, so a finished digest leaves
        // no state behind.
        EXPECT_EQ(md5.CalcMD5FromString(v.first), v.second) << "again: " << v.first;
    }
    // A null string is expected to hash like the empty one.
    EXPECT_EQ(md5.CalcMD5FromString(nullptr), "d41d8cd98f00b204e9800998ecf8427e");
}

TEST(cMD5, UpdatesInPiecesOfEverySizeGiveTheSameDigest) {
    std::string text;
    for (int i = 0; i < 1000; ++i)
        text += static_cast<char>('a' + i % 26);
    cMD5 whole;
    const std::string expected = whole.CalcMD5FromString(text.c_str());
    // Sizes around the 64-byte block and the 56-byte padding limit end pieces at every place
    // relative to a block edge; 1000 bytes in pieces of 3 give 333 full pieces and one of 1.
    for (unsigned piece : {1u, 3u, 55u, 56u, 63u, 64u, 65u, 127u, 999u}) {
        cMD5 md5;
        md5.MD5Init();
        for (size_t at = 0; at < text.size(); at += piece) {
            const unsigned length = static_cast<unsigned>(std::min<size_t>(piece, text.size() - at));
            md5.MD5Update(reinterpret_cast<unsigned char*>(&text[at]), length);
        }
        EXPECT_EQ(md5.MD5FinalToString(), expected) << piece;
    }
    unsigned char digest[16];
    cMD5 raw;
    raw.MD5Update(reinterpret_cast<unsigned char*>(const_cast<char*>("abc")), 3);
    raw.MD5Final(digest);
    EXPECT_EQ(digest[0], 0x90);
    EXPECT_EQ(digest[15], 0x72);
}

TEST(cMD5, FilesCanContinueOneDigest) {
    const std::string dir = qvtest::MakeTempDir("/tmp");
    qvtest::WriteFile(dir + "/one", "message ");
    qvtest::WriteFile(dir + "/two", "digest");
    cMD5 md5;
    EXPECT_EQ(md5.CalcMD5FromFile((dir + "/one").c_str(), true), md5.CalcMD5FromString("message "));
    md5.MD5Init();
    // With false, the file's bytes only extend the digest begun by MD5Init and the empty string
    // comes back; "message " then "digest" together form "message digest".
    EXPECT_EQ(md5.CalcMD5FromFile((dir + "/one").c_str(), false), "");
    EXPECT_EQ(md5.CalcMD5FromFile((dir + "/missing").c_str(), false), "");  // leaves the digest alone
    EXPECT_EQ(md5.CalcMD5FromFile((dir + "/two").c_str(), false), "");
    EXPECT_EQ(md5.MD5FinalToString(), "f96b697d7cb7938d525a2f31aaf161d0");
    EXPECT_EQ(md5.CalcMD5FromFile((dir + "/missing").c_str(), true), "");
    ASSERT_EQ(mkfifo((dir + "/pipe").c_str(), 0600), 0);
    // A FIFO with no writer gives the empty string at once instead of waiting for one, and a
    // folder gives it too.
    EXPECT_EQ(md5.CalcMD5FromFile((dir + "/pipe").c_str(), true), "");  // never blocks on a pipe
    EXPECT_EQ(md5.CalcMD5FromFile(dir.c_str(), true), "");
}

class StopAfterFirst : public MD5Callback {
public:
    int ReportProgress() override {
        reports.push_back(GetCurrent());
        // Returning 1 once any bytes are counted is what lets the file be cut short after its
        // first piece.
        return GetCurrent() > 0 ? 1 : 0;
    }
    std::vector<unsigned long long> reports;
};

TEST(cMD5, CallbackSeesProgressAndCanStopAfterTheFirstPiece) {
    const std::string dir = qvtest::MakeTempDir("/tmp");
    const std::string big = dir + "/big";
    const long long piece = 16LL * 1024 * 1024;
    {
        const int fd = open(big.c_str(), O_CREAT | O_WRONLY, 0600);
        ASSERT_GE(fd, 0);
        // ftruncate makes a 16 MiB plus 4096-byte file of zeros, so stopping after one piece
        // leaves bytes unread.
        ASSERT_EQ(ftruncate(fd, piece + 4096), 0);
        close(fd);
    }
    StopAfterFirst callback;
    cMD5 md5(&callback);
    const std::string digest = md5.CalcMD5FromFile(big.c_str(), true);
    EXPECT_EQ(callback.GetTotal(), static_cast<unsigned long long>(piece + 4096));
    ASSERT_GE(callback.reports.size(), 2u);
    EXPECT_EQ(callback.reports[0], 0u);  // the total was set
    EXPECT_EQ(callback.reports[1], static_cast<unsigned long long>(piece));
    // The digest is expected to cover only the first piece's zeros, since the callback asked to
    // stop.
    std::vector<unsigned char> zeros(static_cast<size_t>(piece), 0);
    cMD5 reference;
    reference.MD5Init();
    reference.MD5Update(zeros.data(), static_cast<unsigned>(zeros.size()));
    EXPECT_EQ(digest, reference.MD5FinalToString());
}

}  // namespace
