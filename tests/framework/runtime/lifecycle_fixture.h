// A simulated loader around the in-process library: sandbox game folder, virtual clock,
// captured debugger output, and helpers to call the exports.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "framework-rt/src/log/log.h"
#include "framework/src/runtime/lifecycle.h"
#include "sim/host/sandbox_fs.h"
#include "sim/host/sim_host.h"

namespace korvex::testing {

class LifecycleTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  // Builds the loader; call once per test before any export.
  void load(sim::HostOptions options = {});
  std::uint64_t hook() { return korvex_input_hook(1, 2, 3, 4, 0.5, 1.5, 2.5, 3.5); }
  // The log file's lines without timestamps.
  std::vector<std::string> log_lines(const std::string& name = "korvex.log") const;
  std::string log_text(const std::string& name = "korvex.log") const;

  std::unique_ptr<sim::SandboxFs> fs_;
  std::unique_ptr<sim::Host> host_;
};

}  // namespace korvex::testing
