// A tiny movie writer for tests: an uncompressed GFX 10 movie (1920 x 1080, 30 fps, one frame)
// whose ActionScript 3 document class "menu.Root" has the given instance methods, each with
// a body that just returns. Switches make the faults a movie may carry.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace sim {

struct TestMethod {
  std::string name;
  std::uint32_t params = 0;
};

struct MovieSpec {
  std::vector<TestMethod> methods;
  bool as3 = true;           // FileAttributes says ActionScript 3
  bool symbol_class = true;  // a document class is named
  std::string short_locals;  // this method's body has fewer locals than its parameters need
};

namespace test_movie_detail {

inline void u30(std::vector<std::uint8_t>& o, std::uint32_t v) {
  do {
    std::uint8_t b = v & 0x7F;
    v >>= 7;
    if (v) b |= 0x80;
    o.push_back(b);
  } while (v);
}
inline void u16(std::vector<std::uint8_t>& o, std::uint16_t v) {
  o.push_back(static_cast<std::uint8_t>(v));
  o.push_back(static_cast<std::uint8_t>(v >> 8));
}
inline void u32(std::vector<std::uint8_t>& o, std::uint32_t v) {
  u16(o, static_cast<std::uint16_t>(v));
  u16(o, static_cast<std::uint16_t>(v >> 16));
}
inline void tag(std::vector<std::uint8_t>& o, std::uint16_t code, const std::vector<std::uint8_t>& body) {
  u16(o, static_cast<std::uint16_t>(code << 6 | 0x3F));
  u32(o, static_cast<std::uint32_t>(body.size()));
  o.insert(o.end(), body.begin(), body.end());
}

inline std::vector<std::uint8_t> abc(const MovieSpec& spec) {
  std::vector<std::uint8_t> o;
  u16(o, 16);
  u16(o, 46);
  // Strings: 1 "menu", 2 "Root", 3 "", 4 "Object", 5.. method names.
  std::vector<std::string> strings = {"menu", "Root", "", "Object"};
  for (const TestMethod& m : spec.methods) strings.push_back(m.name);
  u30(o, 0);  // ints
  u30(o, 0);  // uints
  u30(o, 0);  // doubles
  u30(o, static_cast<std::uint32_t>(strings.size() + 1));
  for (const std::string& s : strings) {
    u30(o, static_cast<std::uint32_t>(s.size()));
    o.insert(o.end(), s.begin(), s.end());
  }
  u30(o, 3);  // namespaces: 1 package "menu", 2 public ""
  o.push_back(0x16);
  u30(o, 1);
  o.push_back(0x16);
  u30(o, 3);
  u30(o, 0);  // namespace sets
  // Multinames: 1 menu.Root, 2 Object, 3.. the methods.
  u30(o, static_cast<std::uint32_t>(3 + spec.methods.size()));
  o.push_back(0x07);
  u30(o, 1);
  u30(o, 2);
  o.push_back(0x07);
  u30(o, 2);
  u30(o, 4);
  for (std::size_t i = 0; i < spec.methods.size(); ++i) {
    o.push_back(0x07);
    u30(o, 2);
    u30(o, static_cast<std::uint32_t>(5 + i));
  }
  // Methods: the class's, then instance init, class init, script init.
  const auto n = static_cast<std::uint32_t>(spec.methods.size());
  u30(o, n + 3);
  auto method_info = [&](std::uint32_t params) {
    u30(o, params);
    u30(o, 0);
    for (std::uint32_t i = 0; i < params; ++i) u30(o, 0);
    u30(o, 0);
    o.push_back(0);
  };
  for (const TestMethod& m : spec.methods) method_info(m.params);
  for (int i = 0; i < 3; ++i) method_info(0);
  u30(o, 0);          // metadata
  u30(o, 1);          // classes
  u30(o, 1);          // instance name
  u30(o, 2);          // super
  o.push_back(0x01);  // sealed
  u30(o, 0);          // interfaces
  u30(o, n);          // iinit
  u30(o, n);          // traits
  for (std::uint32_t i = 0; i < n; ++i) {
    u30(o, 3 + i);
    o.push_back(0x01);
    u30(o, 0);
    u30(o, i);
  }
  u30(o, n + 1);  // cinit
  u30(o, 0);
  u30(o, 1);  // scripts
  u30(o, n + 2);
  u30(o, 1);
  u30(o, 1);
  o.push_back(0x04);
  u30(o, 1);
  u30(o, 0);
  u30(o, n + 3);  // bodies
  for (std::uint32_t i = 0; i < n + 3; ++i) {
    const std::uint32_t params = i < n ? spec.methods[i].params : 0;
    const bool short_locals = i < n && spec.methods[i].name == spec.short_locals;
    u30(o, i);
    u30(o, 1);
    u30(o, short_locals ? params : params + 1);
    u30(o, 0);
    u30(o, 1);
    u30(o, 1);
    o.push_back(0x47);  // returnvoid
    u30(o, 0);
    u30(o, 0);
  }
  return o;
}

}  // namespace test_movie_detail

inline std::vector<std::uint8_t> test_movie(const MovieSpec& spec) {
  using namespace test_movie_detail;
  std::vector<std::uint8_t> o = {'G', 'F', 'X', 10, 0, 0, 0, 0};
  // Frame rectangle: 17-bit fields 0, 38400, 0, 21600 (twips).
  const std::uint32_t fields[4] = {0, 38400, 0, 21600};
  std::vector<bool> bits;
  for (int i = 4; i >= 0; --i) bits.push_back((17 >> i) & 1);
  for (std::uint32_t f : fields)
    for (int i = 16; i >= 0; --i) bits.push_back((f >> i) & 1);
  while (bits.size() % 8) bits.push_back(false);
  for (std::size_t i = 0; i < bits.size(); i += 8) {
    std::uint8_t b = 0;
    for (int k = 0; k < 8; ++k) b = static_cast<std::uint8_t>(b << 1 | bits[i + k]);
    o.push_back(b);
  }
  u16(o, 30 << 8);
  u16(o, 1);
  std::vector<std::uint8_t> attributes;
  u32(attributes, spec.as3 ? 0x08 : 0);
  tag(o, 69, attributes);
  std::vector<std::uint8_t> do_abc;
  u32(do_abc, 1);
  do_abc.push_back(0);
  const std::vector<std::uint8_t> code = abc(spec);
  do_abc.insert(do_abc.end(), code.begin(), code.end());
  tag(o, 82, do_abc);
  if (spec.symbol_class) {
    std::vector<std::uint8_t> symbols;
    u16(symbols, 1);
    u16(symbols, 0);
    const std::string name = "menu.Root";
    symbols.insert(symbols.end(), name.begin(), name.end());
    symbols.push_back(0);
    tag(o, 76, symbols);
  }
  tag(o, 1, {});
  tag(o, 0, {});
  const auto size = static_cast<std::uint32_t>(o.size());
  std::memcpy(o.data() + 4, &size, 4);
  return o;
}

inline std::vector<std::uint8_t> test_movie(std::vector<TestMethod> methods) {
  MovieSpec spec;
  spec.methods = std::move(methods);
  return test_movie(spec);
}

// The menu's contract: korvex_set with ten values and korvex_hide.
inline std::vector<std::uint8_t> menu_test_movie() { return test_movie({{"korvex_set", 10}, {"korvex_hide", 0}}); }

}  // namespace sim
