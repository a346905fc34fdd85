/*
 * Sets up and takes down the simulated loader for the lifecycle tests, and reads back the log it
 * leaves in the sandbox folder.
 */
#include "tests/framework/runtime/lifecycle_fixture.h"

#include "framework/src/game/win32.h"
#include "framework/src/registry/action_queue.h"
#include "sim/scenario/scenario.h"
#include "tests/support/test_folder.h"

namespace korvex::testing {

void LifecycleTest::SetUp() {}

void LifecycleTest::TearDown() {
  // Runtime and log are reset while the host still exists, and the host goes before the file
  // system it points to.
  lifecycle_reset_for_tests();
  reset_log_for_tests();
  reset_win32_caches();
  host_.reset();
  fs_.reset();
}

void LifecycleTest::load(sim::HostOptions options) {
  fs_ = std::make_unique<sim::SandboxFs>(fresh_test_folder("lifecycle"));
  host_ = std::make_unique<sim::Host>(&KORVEX_LINK, fs_.get(), std::move(options));
}

std::string LifecycleTest::log_text(const std::string& name) const { return fs_->read_text(name).value_or(""); }

std::vector<std::string> LifecycleTest::log_lines(const std::string& name) const {
  return sim::strip_timestamps(log_text(name));
}

}  // namespace korvex::testing
