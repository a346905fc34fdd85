// Log line format, the file and debugger sinks, and the fatal path.
#include <gmock/gmock.h>

#include "framework-rt/src/log/fatal.h"
#include "framework-rt/src/log/log.h"
#include "sim/host/system_modules.h"
#include "tests/framework/runtime/lifecycle_fixture.h"

namespace korvex::testing {
namespace {

using ::testing::HasSubstr;

TEST(LogFormat, TimestampColumns) {
  struct Case {
    std::uint64_t ms;
    const char* expected;
  } cases[] = {
      {0, "[     0.000] x"},
      {12045, "[    12.045] x"},
      {3600000, "[  3600.000] x"},
      {1234567890, "[1234567.890] x"},
  };
  for (const auto& c : cases) {
    String out;
    format_log_line(out, c.ms, "x");
    EXPECT_EQ(std::string(out), c.expected);
  }
}

class Log : public LifecycleTest {};

TEST_F(Log, LinesCarryTheTimeSinceTheLogOpenedWithCrLf) {
  load();
  ASSERT_TRUE(open_log(u"C:\\Games\\VI\\test.log"));
  host_->advance_ms(12045);
  log("hello {}", 5);
  EXPECT_EQ(fs_->read_text("test.log").value(), "[    12.045] hello 5\r\n");
}

TEST_F(Log, NulReachesTheFileButNotTheDebugger) {
  load();
  ASSERT_TRUE(open_log(u"test.log"));
  log_line(std::string_view("a\0b", 3));
  EXPECT_EQ(fs_->read_text("test.log").value(), std::string("[     0.000] a\0b\r\n", 18));
  auto debug = host_->debug_lines();
  ASSERT_EQ(debug.size(), 1u);
  EXPECT_EQ(debug[0], "korvex: [     0.000] ab\r\n");
}

TEST_F(Log, AFailedWriteClosesTheFileForTheRestOfTheRun) {
  load();
  ASSERT_TRUE(open_log(u"test.log"));
  log("one");
  fs_->inject(sim::Fault::ShortWrite, u"test.log", 1);
  log("two");
  log("three");
  EXPECT_FALSE(log_file_open());
  EXPECT_EQ(fs_->read_text("test.log").value().find("three"), std::string::npos);
  EXPECT_EQ(host_->debug_lines().size(), 3u);  // the debugger still gets everything
  EXPECT_EQ(fs_->open_handles(), 0);
}

// The disk fills in the middle of a line: the part that reached it is cut off again, so the
// file holds whole lines only, through the started runtime's own cutter (SetFilePointerEx and
// SetEndOfFile from the system's modules).
TEST_F(Log, ADiskThatFillsInTheMiddleOfALineLeavesNoTornLine) {
  auto modules = sim::install_system_modules();
  load();
  korvex_early_init();  // opens korvex.log and sets the cutter
  ASSERT_TRUE(log_file_open());
  log("before the disk fills");
  const std::string whole = fs_->read_text("korvex.log").value();
  fs_->inject(sim::Fault::ShortWrite, u"korvex.log", 1);
  log("this line reaches the disk only halfway");
  log("and this one not at all");
  EXPECT_FALSE(log_file_open());
  EXPECT_EQ(fs_->read_text("korvex.log").value(), whole);
  ASSERT_GE(whole.size(), 2u);
  EXPECT_EQ(whole.substr(whole.size() - 2), "\r\n");
  EXPECT_EQ(korvex_unload(), 0);
}

TEST_F(Log, EachStartRecreatesTheFile) {
  load();
  fs_->write_text("korvex.log", "old run\r\n");
  ASSERT_TRUE(open_log(u"korvex.log"));
  log("new");
  EXPECT_EQ(fs_->read_text("korvex.log").value(), "[     0.000] new\r\n");
}

using LogDeathTest = Log;

TEST_F(LogDeathTest, FatalIsCutAt511BytesAndAborts) {
  load();
  ASSERT_TRUE(open_log(u"test.log"));
  const std::string message(600, 'm');
  EXPECT_DEATH(
      {
        host_->on_abort = [&] {
          auto lines = host_->debug_lines();
          const std::string& last = lines.back();
          std::fprintf(stderr, "debug-length=%zu prefix-ok=%d\n", last.size(),
                       last.rfind("korvex: FATAL: panicked at ", 0) == 0);
        };
        fatal(message);
      },
      "debug-length=511 prefix-ok=1");
}

TEST_F(LogDeathTest, NullFromTheAllocatorIsFatal) {
  load();
  EXPECT_DEATH(
      {
        host_->on_abort = [&] { std::fprintf(stderr, "%s", host_->debug_lines().back().c_str()); };
        host_->fail_allocation_after(1);
        String s(100, 'x');  // 100 characters and the terminating NUL
      },
      "memory allocation of 101 bytes failed");
}

}  // namespace
}  // namespace korvex::testing
