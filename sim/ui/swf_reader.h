// What the simulated movie player reads of a movie file: the SWF header, the tags it needs
// (FileAttributes, DoABC, SymbolClass, End) and, from the ActionScript 3 bytecode, the document
// class's instance methods with their parameter counts.
//
// Uncompressed files only ("FWS" or "GFX"); the stored length must equal the file's size, every
// tag must fit, and the bytecode is read in full (constant pool, methods, metadata, classes,
// scripts, method bodies), so a malformed movie is refused as the game's player refuses it. A
// method without a body, or whose body has fewer locals than its parameters need, is one the
// player's verifier rejects: it is left out of the callable methods and named in `rejected`.
// Safe for untrusted bytes.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace sim {

struct SwfMethod {
  std::string name;
  std::uint32_t params = 0;    // declared parameters
  std::uint32_t optional = 0;  // of which have defaults
};

struct SwfMovie {
  std::string signature;  // "FWS" or "GFX"
  std::uint8_t version = 0;
  std::uint32_t width_twips = 0, height_twips = 0;
  std::uint16_t frame_rate = 0;  // 8.8 fixed point
  std::uint16_t frame_count = 0;
  bool as3 = false;                   // FileAttributes says ActionScript 3
  std::string document_class;         // SymbolClass entry of character 0 ("" when none)
  std::vector<SwfMethod> methods;     // the document class's callable instance methods
  std::vector<std::string> rejected;  // its methods the verifier rejects
};

// Reads a movie; none with `error` set when it cannot be played.
std::optional<SwfMovie> read_swf(std::span<const std::uint8_t> bytes, std::string& error);

}  // namespace sim
