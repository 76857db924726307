// A test fixture that collects the utility library's log lines (level and text) while a test runs.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "log_utils.h"

namespace qvtest {

class LogCaptureTest : public testing::Test {
protected:
    void SetUp() override {
        Quorvex::HXPUtils::LogUtils::SetupLog("test", [this](int level, const char* line) {
            levels.push_back(level);
            lines.emplace_back(line);
        });
    }
    void TearDown() override { Quorvex::HXPUtils::LogUtils::SetupLog("test", nullptr); }

    std::vector<int> levels;
    std::vector<std::string> lines;
};

}  // namespace qvtest
