// main() of every test executable: enters the sandbox, then runs GoogleTest.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>

#include "sandbox.h"

int main(int argc, char** argv) {
    bool listing = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--gtest_list_tests") == 0)
            listing = true;
    }
    // Listing the tests (done by the build) touches nothing and needs no sandbox.
    if (!listing) {
        qvtest::EnterSandbox(argc, argv);
    }
    testing::InitGoogleMock(&argc, argv);
    return RUN_ALL_TESTS();
}
