#include "WexaUtilGeneral.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <sys/mount.h>

#include <cstdlib>
#include <regex>
#include <set>
#include <string>

#include "WexaUtil.h"
#include "sandbox.h"
#include "test_files.h"

namespace {

// After a DPI is stored, pixels scale by the stored DPI over 96: with 144 stored, 100 becomes
// 100*144/96 = 150, and the reverse turns 150 back into 100. With Y at 192, a Y value of 10
// becomes 20.
TEST(WexaUtilGeneral, DpiScaling) {
    EXPECT_EQ(WexaUtil::GetTranslatedDPIPixelX(100, false), 0);  // nothing stored yet
    EXPECT_EQ(WexaUtil::GetTranslatedDPIPixelX(100, true), 9600);
    EXPECT_FALSE(WexaUtil::IsHiDPI());
    EXPECT_EQ(WexaUtil::CurrentDPIX(144), 144);
    // Zero asks for the stored value and stores nothing new.
    EXPECT_EQ(WexaUtil::CurrentDPIX(0), 144);
    EXPECT_TRUE(WexaUtil::IsHiDPI());
    EXPECT_EQ(WexaUtil::GetTranslatedDPIPixelX(100, false), 150);
    EXPECT_EQ(WexaUtil::GetTranslatedDPIPixelX(150, true), 100);
    EXPECT_EQ(WexaUtil::GetTranslatedDPIPixelX(-100, false), -150);
    EXPECT_EQ(WexaUtil::CurrentDPIY(192), 192);
    EXPECT_EQ(WexaUtil::GetTranslatedDPIPixel(10, true, false), 20);
    EXPECT_EQ(WexaUtil::GetTranslatedDPIPixel(10, false, false), 15);
    WexaUtil::RECT rect{10, 10, -20, 0x100000014LL};  // the last keeps only its low 32 bits: 20
    // Left and right scale by X (10 to 15, -20 to -30), and top and bottom scale by Y (10 to 20,
    // 20 to 40).
    WexaUtil::GetTranslatedDPIRect(&rect, false);
    EXPECT_EQ(rect.left, 15);
    EXPECT_EQ(rect.top, 20);
    EXPECT_EQ(rect.right, -30);
    EXPECT_EQ(rect.bottom, 40);
    WexaUtil::GetTranslatedDPIRect(nullptr, false);
}

TEST(WexaUtilGeneral, GuidsAndNoncesByForm) {
    // A version-4 GUID: the third group starts with 4 and the fourth with 8, 9, a or b.
    const std::regex guid("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
    const std::regex decimal("[0-9]{1,20}");
    std::set<std::string> guids;
    std::set<std::string> nonces;
    for (int i = 0; i < 50; ++i) {
        const std::string id = WexaUtil::NewGuid();
        EXPECT_TRUE(std::regex_match(id, guid)) << id;
        guids.insert(id);
        const std::string nonce = WexaUtil::GenerateNonce();
        EXPECT_TRUE(std::regex_match(nonce, decimal)) << nonce;
        // The nonce must fit an unsigned 64-bit number.
        EXPECT_LE(std::stold(nonce), 18446744073709551615.0L);
        nonces.insert(nonce);
    }
    EXPECT_EQ(guids.size(), 50u);
    EXPECT_EQ(nonces.size(), 50u);
}

TEST(WexaUtilGeneral, EnvironmentAndFixedAnswers) {
    setenv("WEXA_TEST_VARIABLE", "value with = sign", 1);
    EXPECT_EQ(WexaUtil::GetEnvironmentVariable("WEXA_TEST_VARIABLE"), "value with = sign");
    unsetenv("WEXA_TEST_VARIABLE");
    EXPECT_EQ(WexaUtil::GetEnvironmentVariable("WEXA_TEST_VARIABLE"), "");
    Path out("/something");
    EXPECT_FALSE(WexaUtil::IsQvSSOInstalled(out));
    // The call answers false and also empties the path it was given.
    EXPECT_TRUE(out.empty());
}

// "lsb_release -r" answers first; the release file only when it gives no digits. The stand-in
// answers only to exactly "-r".
TEST(WexaUtilGeneral, OsVersionFromLsbReleaseThenTheReleaseFile) {
    const char* oldPath = getenv("PATH");
    const std::string savedPath = oldPath ? oldPath : "";
    setenv("PATH", QV_STANDIN_DIR, 1);
    qvtest::OverlayFile("/etc/os-release",
                        "PRETTY_NAME=\"Ubuntu 20.04.6 LTS\"\nNAME=\"Ubuntu\"\nVERSION_ID=\"20.04\"\n");
    struct Case {
        const char* lsbRelease;  // null: lsb_release answers nothing
        unsigned long long expected;
    };
    const Case cases[] = {
        {"20.04", WexaUtil::GetVersionFromParts(20, 4, 0, 0)},
        {"11", WexaUtil::GetVersionFromParts(11, 0, 0, 0)},
        {"n/a", WexaUtil::GetVersionFromParts(20, 4, 6, 0)},
        {nullptr, WexaUtil::GetVersionFromParts(20, 4, 6, 0)},
    };
    for (const Case& c : cases) {
        if (c.lsbRelease)
            setenv("QV_LSB_RELEASE", c.lsbRelease, 1);
        else
            unsetenv("QV_LSB_RELEASE");
        EXPECT_EQ(WexaUtil::GetOSVersion(), c.expected) << (c.lsbRelease ? c.lsbRelease : "(none)");
    }
    setenv("PATH", "/nonexistent", 1);  // no lsb_release at all
    EXPECT_EQ(WexaUtil::GetOSVersion(), WexaUtil::GetVersionFromParts(20, 4, 6, 0));
    qvtest::OverlayFile("/etc/os-release", "NAME=\"no digits here\"\n");
    EXPECT_EQ(WexaUtil::GetOSVersion(), 0u);
    // Two overlays were stacked, so two detaches bring back the real file.
    umount2("/etc/os-release", MNT_DETACH);
    umount2("/etc/os-release", MNT_DETACH);
    unsetenv("QV_LSB_RELEASE");
    setenv("PATH", savedPath.c_str(), 1);
}

TEST(WexaUtilGeneral, LocalIpIsDottedTextAndCached) {
    const std::string ip = WexaUtil::GetLocalIP();
    // An empty answer skips the checks; otherwise a second call must return the same text.
    if (!ip.empty()) {
        in_addr address;
        EXPECT_EQ(inet_pton(AF_INET, ip.c_str(), &address), 1) << ip;
        EXPECT_EQ(WexaUtil::GetLocalIP(), ip);
    }
}

TEST(WexaUtilGeneral, PreferencesLiveInAnIniFile) {
    const std::string file = qvtest::MakeTempDir("/tmp") + "/prefs.ini";
    EXPECT_EQ(WexaUtil::GetSystemPreference("k", "S", file.c_str()), "");
    // With type "int", "12 apples" is stored as 12.
    EXPECT_TRUE(WexaUtil::SetSystemPreference("k", "12 apples", "int", "S", file.c_str()));
    EXPECT_EQ(qvtest::ReadFile(file), "[S]\nk=12\n");
    EXPECT_FALSE(WexaUtil::SetSystemPreference("k", "12", nullptr, "S", file.c_str()));
    EXPECT_EQ(WexaUtil::GetSystemPreference("k", "S", file.c_str()), "12");
    EXPECT_TRUE(WexaUtil::SetSystemPreference("top", "x", nullptr, nullptr, file.c_str()));
    EXPECT_EQ(WexaUtil::GetSystemPreference("top", nullptr, file.c_str()), "x");
    EXPECT_TRUE(WexaUtil::RemoveSystemPreference("top", nullptr, file.c_str()));
    EXPECT_FALSE(WexaUtil::RemoveSystemPreference("top", nullptr, file.c_str()));
    EXPECT_TRUE(WexaUtil::RemoveSystemPreference("k", "S", file.c_str()));
    // Removing the last key deletes the file.
    EXPECT_FALSE(qvtest::PathExists(file));  // emptied, so deleted
    // A null section writes an empty "[]" header, and a null file path uses /tmp/default.ini.
    EXPECT_TRUE(WexaUtil::SetSystemPreference("d", "1", nullptr, nullptr, nullptr));
    EXPECT_EQ(qvtest::ReadFile("/tmp/default.ini"), "[]\nd=1\n");
}

}  // namespace
