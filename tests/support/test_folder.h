// A sandbox folder for the running test: KORVEX_BINARY_DIR/test-sandbox/AREA/Suite.Test (".../none"
// outside a test), emptied.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace korvex::testing {

inline std::string fresh_test_folder(const std::string& area) {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  const std::string test = info != nullptr ? std::string(info->test_suite_name()) + "." + info->name() : "none";
  const std::string dir = std::string(KORVEX_BINARY_DIR) + "/test-sandbox/" + area + "/" + test;
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir;
}

}  // namespace korvex::testing
