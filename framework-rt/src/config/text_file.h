// Reading a configuration file through the host link table's file services, and the UTF-8
// clean-up applied to configuration text.
//
// `read_text_file` opens the file (CreateFileW: read access, share mode 7, open existing),
// reads at most `limit` bytes (a longer file is cut there), closes it and returns the bytes with
// every ill-formed UTF-8 sequence replaced by U+FFFD. A file that cannot be opened is
// `NotFound`; a read that fails after the open is `Io`. `valid_utf8_text` holds for every
// result.
#pragma once

#include <cstddef>
#include <string_view>

#include "framework-rt/src/host/link.h"
#include "framework-rt/src/host/memory.h"
#include "framework-rt/src/log/error.h"

namespace korvex {

inline constexpr std::size_t kKorvexTomlLimit = 65536;

// `path`: a UTF-16 path without NUL; the terminator is added here. `cut`, when given, tells
// whether the file held more than `limit` bytes.
ErrorOr<String> read_text_file(const LinkTable& link, std::u16string_view path, std::size_t limit, bool* cut = nullptr);

// Each maximal ill-formed subsequence (overlong forms, surrogates, code points above U+10FFFF,
// stray continuation bytes, a sequence cut short) becomes one U+FFFD ("\xEF\xBF\xBD").
String replace_invalid_utf8(std::string_view bytes);
bool valid_utf8_text(std::string_view bytes);

// The embedded configuration of the link table: up to its NUL, at most 4096 bytes.
std::string_view embedded_config_text(const LinkTable& link);

}  // namespace korvex
