// `decode FILE [--png OUT.png]`: what the fabric loader makes of an image file. Prints the
// reader the loader would choose and the image size, or that the image is rejected; with
// --png, writes the decoded RGBA texels to OUT.png. The file is cut at the loader's 4 MiB read
// limit first. Exit status: 0 decoded, 1 rejected or no reader, 2 usage or file error.
#pragma once

#include <ostream>
#include <span>
#include <string_view>

namespace korvex_tools {

// `args` are the words after "decode".
int run_decode_command(std::span<const std::string_view> args, std::ostream& out, std::ostream& err);

}  // namespace korvex_tools
