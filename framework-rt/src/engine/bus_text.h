// Text fields of the bus block and of encoded values: read up to the first NUL inside the
// field, empty when not UTF-8; written cut to the field's limit at a character boundary and
// padded with zero bytes.
#pragma once

#include <cstddef>
#include <string_view>

namespace korvex::bus {

// The text of a fixed field of `size` bytes: up to the first NUL, or "" when not valid UTF-8.
std::string_view read_field(const char* field, std::size_t size);

// Writes `text` into a field of `size` bytes: at most size - 1 bytes, cut at a character
// boundary, then zero bytes to the end.
void write_field(char* field, std::size_t size, std::string_view text);

// The longest prefix of `text` of at most `limit` bytes that ends at a character boundary.
std::string_view cut_at_boundary(std::string_view text, std::size_t limit);

}  // namespace korvex::bus
