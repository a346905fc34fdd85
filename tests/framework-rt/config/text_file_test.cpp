// Reading configuration files through a link table whose file services are a small in-memory
// stand-in for the host's (one file system, reads returning at most a few bytes at a time,
// optional read failure), and the start-up layers built from them.
#include "framework-rt/src/config/text_file.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>

#include "framework/src/settings/framework_settings.h"

namespace korvex {
namespace {

// The fake services are plain functions without a context argument, so they find this state
// through g_fs. A test sets the files and failures up before the read and looks at the recorded
// values after it.
struct FakeFiles {
  std::map<std::u16string, std::string> files;
  std::size_t chunk = 1000;   // most bytes one ReadFile returns
  int fail_after_reads = -1;  // ReadFile fails on this call (0-based); -1 never
  // Raised by each successful open and lowered by each close; TearDown expects it back at 0, also
  // after a read that failed.
  int open_handles = 0;
  int reads = 0;
  std::u16string last_path;
  // Recorded before the file is looked up, so a failed open leaves its path and arguments here as
  // well.
  std::uint32_t last_access = 0, last_share = 0, last_disposition = 0, last_flags = 0;
};
// Set only between SetUp and TearDown; the fake services dereference it without a check.
FakeFiles* g_fs = nullptr;

// Holds its own copy of the file's bytes and a read position, so each open starts at the
// beginning.
struct Handle {
  std::string data;
  std::size_t pos = 0;
};

void* fake_create(const char16_t* path, std::uint32_t access, std::uint32_t share, void*, std::uint32_t disposition,
                  std::uint32_t flags, void*) {
  g_fs->last_path = path;
  g_fs->last_access = access;
  g_fs->last_share = share;
  g_fs->last_disposition = disposition;
  g_fs->last_flags = flags;
  auto it = g_fs->files.find(path);
  // All bits set is INVALID_HANDLE_VALUE, which CreateFileW returns on failure. It does not return
  // null, so a caller that tested for null would take this for an open file.
  if (it == g_fs->files.end()) return reinterpret_cast<void*>(~std::uintptr_t{0});
  ++g_fs->open_handles;
  return new Handle{it->second, 0};
}

std::int32_t fake_read(void* file, void* buffer, std::uint32_t size, std::uint32_t* done, void*) {
  auto* h = static_cast<Handle*>(file);
  // Compares the count before raising it: with fail_after_reads = 2, calls 0 and 1 succeed and the
  // third fails. The count never equals -1, so the default never fails.
  if (g_fs->reads++ == g_fs->fail_after_reads) return 0;
  // Gives the smallest of what is left, what was asked for and chunk. At the end of the data this
  // is 0 bytes with a successful return, which is how ReadFile reports the end of a file.
  std::size_t n = h->data.size() - h->pos;
  if (n > size) n = size;
  if (n > g_fs->chunk) n = g_fs->chunk;
  std::memcpy(buffer, h->data.data() + h->pos, n);
  h->pos += n;
  *done = static_cast<std::uint32_t>(n);
  return 1;
}

std::int32_t fake_close(void* handle) {
  --g_fs->open_handles;
  delete static_cast<Handle*>(handle);
  return 1;
}

// The link table points at variables that hold the functions, not at the functions themselves, so
// these cells have to outlive each table that refers to them.
CreateFileWFn g_create_cell = fake_create;
ReadFileFn g_read_cell = fake_read;
CloseHandleFn g_close_cell = fake_close;

class TextFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_fs = &fs;
    // Zeroing makes each service that is not set below null and the embedded configuration an
    // empty text.
    std::memset(&link, 0, sizeof link);
    link.create_file = &g_create_cell;
    link.read_file = &g_read_cell;
    link.close_handle = &g_close_cell;
  }
  void TearDown() override {
    EXPECT_EQ(fs.open_handles, 0);
    g_fs = nullptr;
  }
  FakeFiles fs;
  LinkTable link;
};

TEST(Utf8Cleanup, EachIllFormedSubsequenceBecomesOneReplacement) {
  const std::string r = "\xEF\xBF\xBD";
  struct Case {
    std::string in, out;
  };
  // One text is split after \xFF because a hex escape takes in every hex digit that follows, and
  // the next letters, d, e and f, are such digits.
  const Case cases[] = {
      {"plain", "plain"},
      {"\xC3\xA9t\xC3\xA9", "\xC3\xA9t\xC3\xA9"},
      {"\xF0\x9F\x91\x94 tie", "\xF0\x9F\x91\x94 tie"},
      {"a\x80z", "a" + r + "z"},                          // stray continuation byte
      {"a\xC0\xAFz", "a" + r + r + "z"},                  // overlong lead: each byte alone
      {"a\xE0\x80\x80z", "a" + r + r + r + "z"},          // overlong three-byte form
      {"a\xED\xA0\x80z", "a" + r + r + r + "z"},          // surrogate
      {"a\xF4\x90\x80\x80z", "a" + r + r + r + r + "z"},  // above U+10FFFF
      {"a\xE2\x82z", "a" + r + "z"},                      // cut short: one replacement for the prefix
      {"a\xF0\x9F\x91", "a" + r},                         // cut at the end
      {"\xFF\xFE", r + r},
      // Longer texts, read eight plain bytes at a time until a byte that is not.
      {"12345678\x80z", "12345678" + r + "z"},
      {"abc\xFF" "defghijkl", "abc" + r + "defghijkl"},
      {"abcdefghijklmnop\xE2\x82", "abcdefghijklmnop" + r},
      {"abcdefgh\xC3\xA9ijklmnopq", "abcdefgh\xC3\xA9ijklmnopq"},
  };
  for (const Case& c : cases) {
    const String out = replace_invalid_utf8(c.in);
    EXPECT_EQ(std::string(out), c.out);
    EXPECT_TRUE(valid_utf8_text(out));
    // The check must agree with the replacement: a text is valid exactly when replacing changes
    // nothing in it.
    EXPECT_EQ(valid_utf8_text(c.in), c.in == c.out);
  }
}

TEST_F(TextFileTest, ReadsInPiecesUpToTheLimitAndReplacesInvalidBytes) {
  std::string big(70000, 'a');
  big[10] = '\xFF';
  fs.files[u"C:\\game\\korvex.toml"] = big;
  ErrorOr<String> text = read_text_file(link, u"C:\\game\\korvex.toml", kKorvexTomlLimit);
  ASSERT_FALSE(text.is_error());
  // The limit counts bytes read from the file, before replacement, so the result may be longer
  // than the limit, here by 2.
  EXPECT_EQ(text.value().size(), kKorvexTomlLimit - 1 + 3);  // the one bad byte became three
  EXPECT_EQ(text.value().substr(10, 3), "\xEF\xBF\xBD");
  EXPECT_EQ(fs.last_access, kGenericRead);
  // Share mode 7 lets others read, write and delete the file while it is open. Disposition 3 is
  // OPEN_EXISTING, so a missing file is not created, and 0x80 is FILE_ATTRIBUTE_NORMAL.
  EXPECT_EQ(fs.last_share, 7u);
  EXPECT_EQ(fs.last_disposition, 3u);
  EXPECT_EQ(fs.last_flags, 0x80u);
}

TEST_F(TextFileTest, CutInsideACharacterAtTheLimit) {
  fs.files[u"f"] = "ab\xC3\xA9";
  // Three of the four bytes are read, which leaves the first half of a two-byte character. It
  // becomes one replacement of three bytes instead of being kept or dropped.
  ErrorOr<String> text = read_text_file(link, u"f", 3);
  ASSERT_FALSE(text.is_error());
  EXPECT_EQ(std::string(text.value()), "ab\xEF\xBF\xBD");
}

TEST_F(TextFileTest, MissingFileAndFailingRead) {
  ErrorOr<String> missing = read_text_file(link, u"nope", 100);
  ASSERT_TRUE(missing.is_error());
  EXPECT_EQ(missing.error().kind(), ErrorKind::NotFound);

  fs.files[u"f"] = std::string(5000, 'x');
  // At 1000 bytes a read, two reads succeed and the third fails. The 2000 bytes already read are
  // not returned as a shorter text; the whole call is an error.
  fs.fail_after_reads = 2;
  ErrorOr<String> failed = read_text_file(link, u"f", 100000);
  ASSERT_TRUE(failed.is_error());
  EXPECT_EQ(failed.error().kind(), ErrorKind::Io);
}

TEST_F(TextFileTest, MissingServicesReadAsNotFound) {
  // The file exists and could be opened, but without a read service the answer is the same as for
  // a missing file.
  link.read_file = nullptr;
  fs.files[u"f"] = "x = 1";
  ErrorOr<String> text = read_text_file(link, u"f", 100);
  ASSERT_TRUE(text.is_error());
  EXPECT_EQ(text.error().kind(), ErrorKind::NotFound);
}

TEST_F(TextFileTest, StartupLayersEmbeddedCutAt4096ThenKorvexToml) {
  // A text filling the whole table without a NUL: only its 4096 bytes count, so the last line
  // is cut to "zz = 12345".
  std::string embedded(4085, '#');
  // 4085 bytes plus these 13 make 4098, so the copy below leaves out the final "67".
  embedded += "\nzz = 1234567";
  std::memcpy(link.embedded_config, embedded.data(), kEmbeddedConfigSize);
  fs.files[u"C:\\game\\korvex.toml"] = "[korvex]\nmodel_wait_ms = 70000\nprofile_ms = 10\n\xFF = 1\n";
  Diagnostics d;
  const StartupLayers layers = read_startup_layers(link, u"C:\\game\\", d);
  EXPECT_EQ(layers.embedded_bytes, 4096u);
  EXPECT_TRUE(layers.korvex_toml_found);
  EXPECT_EQ(layers.config.lookup("korvex.zz"), std::optional<std::string_view>("12345"));
  EXPECT_EQ(std::vector<std::string>(d.begin(), d.end()),
            std::vector<std::string>{"korvex.toml line 4: bad key (use letters, digits, `_`, `-` and `.`)"});
  // Cleared so that the next check sees only what reading the settings reports, without the parse
  // error above.
  d.clear();
  const FrameworkSettings s = read_framework_settings(layers.config, d);
  EXPECT_EQ(s.korvex.model_wait_ms, 5000u);
  EXPECT_EQ(s.korvex.profile_ms, 10u);
  EXPECT_EQ(std::vector<std::string>(d.begin(), d.end()),
            (std::vector<std::string>{"unknown setting `korvex.zz`", "bad value for `korvex.model_wait_ms`: 70000"}));
}

TEST_F(TextFileTest, StartupLayersWithoutKorvexToml) {
  const char text[] = "model_wait_ms = 100\n";
  // The size includes the closing NUL, which ends the embedded text; embedded_bytes does not count
  // it.
  std::memcpy(link.embedded_config, text, sizeof text);
  Diagnostics d;
  const StartupLayers layers = read_startup_layers(link, u"", d);
  EXPECT_EQ(layers.embedded_bytes, sizeof text - 1);
  EXPECT_FALSE(layers.korvex_toml_found);
  // The file name is added straight to the folder, so an empty folder gives the bare name. A
  // missing korvex.toml is no error and leaves the diagnostics empty.
  EXPECT_EQ(fs.last_path, u"korvex.toml");
  EXPECT_EQ(layers.config.lookup("korvex.model_wait_ms"), std::optional<std::string_view>("100"));
  EXPECT_TRUE(d.empty());
}

}  // namespace
}  // namespace korvex
