// korvex-tie-decode FILE [--png OUT.png]: the fabric loader's verdict on one image file (the
// `decode` command of korvex-tie, as a tool of its own).
#include <iostream>
#include <string_view>
#include <vector>

#include "tools/korvex-tie-decode/decode_command.h"

int main(int argc, char** argv) {
  std::vector<std::string_view> args(argv + 1, argv + argc);
  if (!args.empty() && args[0] == "decode") args.erase(args.begin());
  return korvex_tools::run_decode_command(args, std::cout, std::cerr);
}
