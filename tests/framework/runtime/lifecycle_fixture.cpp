#include "tests/framework/runtime/lifecycle_fixture.h"

#include <filesystem>

#include "framework/src/game/win32.h"
#include "framework/src/registry/action_queue.h"
#include "sim/scenario/scenario.h"

namespace korvex::testing {

std::string fresh_sandbox(const std::string& name) {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string dir = std::string(KORVEX_BINARY_DIR) + "/test-sandbox/" + name + "/" +
                    (info ? std::string(info->test_suite_name()) + "." + info->name() : "none");
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir;
}

void LifecycleTest::SetUp() {}

void LifecycleTest::TearDown() {
  lifecycle_reset_for_tests();
  reset_log_for_tests();
  reset_win32_caches();
  host_.reset();
  fs_.reset();
}

void LifecycleTest::load(sim::HostOptions options) {
  fs_ = std::make_unique<sim::SandboxFs>(fresh_sandbox("lifecycle"));
  host_ = std::make_unique<sim::Host>(&KORVEX_LINK, fs_.get(), std::move(options));
}

std::string LifecycleTest::log_text(const std::string& name) const { return fs_->read_text(name).value_or(""); }

std::vector<std::string> LifecycleTest::log_lines(const std::string& name) const {
  return sim::strip_timestamps(log_text(name));
}

}  // namespace korvex::testing
