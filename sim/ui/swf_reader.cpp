/*
 * Turns the bytes of an uncompressed movie into a SwfMovie: header fields first, then a walk over
 * the tags, then the bytecode blocks the tags held. Reader carries the position and a failure flag
 * that stays set, so code can read several values and test ok() once afterwards. read_swf keeps
 * bytecode as views into the caller's bytes and parses them after the End tag, when the
 * ActionScript 3 flag and the document class name are settled. read_abc then fills an Abc, whose
 * tables refer to one another by index, and read_swf looks up the document class there to sort its
 * methods into callable and rejected.
 */
#include "sim/ui/swf_reader.h"

#include <cstring>

namespace sim {

namespace {

// Tags with other codes are stepped over by their length, and their bodies are not looked at.
constexpr std::uint16_t kTagEnd = 0, kTagDoAbcOld = 72, kTagFileAttributes = 69, kTagSymbolClass = 76, kTagDoAbc = 82;
constexpr std::uint32_t kAttributeAs3 = 0x08;

// A bounded reader; once it has run past its end every read gives 0 and `ok` stays false.
class Reader {
 public:
  explicit Reader(std::span<const std::uint8_t> b) : b_(b) {}
  bool ok() const { return ok_; }
  std::size_t pos() const { return pos_; }
  // pos_ never passes b_.size(), so the subtraction cannot wrap; after a failure nothing counts as
  // left.
  std::size_t left() const { return ok_ ? b_.size() - pos_ : 0; }
  // Compares n with the remaining length instead of adding it to pos_, so a huge n cannot
  // overflow. On failure the position stays where it was.
  bool skip(std::size_t n) {
    if (!ok_ || n > b_.size() - pos_) return ok_ = false;
    pos_ += n;
    return true;
  }
  std::uint8_t u8() {
    if (!ok_ || pos_ >= b_.size()) {
      ok_ = false;
      return 0;
    }
    return b_[pos_++];
  }
  std::uint16_t u16() { return static_cast<std::uint16_t>(u8() | (u8() << 8)); }
  std::uint32_t u32() {
    std::uint32_t v = u16();
    return v | (static_cast<std::uint32_t>(u16()) << 16);
  }
  // Variable-length 30/32-bit integer (at most 5 bytes).
  std::uint32_t u30() {
    std::uint32_t v = 0;
    for (int i = 0; i < 5; ++i) {
      const std::uint8_t c = u8();
      v |= static_cast<std::uint32_t>(c & 0x7F) << (7 * i);
      if ((c & 0x80) == 0) return v;
    }
    ok_ = false;
    return 0;
  }
  // Without a terminating zero the reader fails and the text gathered so far is returned, so the
  // caller must test ok().
  std::string cstring() {
    std::string s;
    for (;;) {
      const std::uint8_t c = u8();
      if (!ok_ || c == 0) return s;
      s.push_back(static_cast<char>(c));
    }
  }
  // The length is checked by skip before the string is built, so an oversized n allocates nothing.
  std::string bytes(std::size_t n) {
    if (!skip(n)) return {};
    return std::string(reinterpret_cast<const char*>(b_.data() + pos_ - n), n);
  }
  // A view into the caller's bytes, not a copy; it must not outlive them.
  std::span<const std::uint8_t> rest() { return ok_ ? b_.subspan(pos_) : std::span<const std::uint8_t>{}; }
  // Counts of things each at least `min_bytes` long must fit in what is left.
  bool plausible(std::uint32_t count, std::size_t min_bytes) {
    if (!ok_ || static_cast<std::uint64_t>(count) * min_bytes > left()) return ok_ = false;
    return true;
  }

 private:
  std::span<const std::uint8_t> b_;
  std::size_t pos_ = 0;
  bool ok_ = true;
};

// The parts of one bytecode block needed to name methods and check their bodies. Entry 0 of
// strings, ns_names and multinames is implicit in the format, so each starts with one element and
// indices from the file can be used unchanged.
struct Abc {
  std::vector<std::string> strings{""};
  std::vector<std::uint32_t> ns_names{0};  // namespace -> string index
  struct Multiname {
    std::uint8_t kind = 0;
    std::uint32_t ns = 0, name = 0;
  };
  std::vector<Multiname> multinames{{}};
  // locals means something only when has_body is set; both are filled in later, when the method
  // bodies are read.
  struct Method {
    std::uint32_t params = 0, optional = 0;
    bool has_body = false;
    std::uint32_t locals = 0;
  };
  std::vector<Method> methods;
  struct Trait {
    std::uint32_t name = 0;
    std::uint8_t kind = 0;
    std::uint32_t method = 0;
  };
  struct Instance {
    std::uint32_t name = 0;
    std::vector<Trait> traits;
  };
  std::vector<Instance> instances;

  // Indices come straight from the file, so both steps are range-checked; a bad one gives an empty
  // name.
  std::string name_of(std::uint32_t multiname) const {
    if (multiname >= multinames.size()) return {};
    const std::uint32_t s = multinames[multiname].name;
    return s < strings.size() ? strings[s] : std::string();
  }
  // Joins namespace and name with a dot, the form a SymbolClass entry uses: "ui" and "Menu" give
  // "ui.Menu". Kinds other than 0x07 and 0x0D have no single namespace, so they give the bare
  // name.
  std::string qualified(std::uint32_t multiname) const {
    if (multiname >= multinames.size()) return {};
    const Multiname& m = multinames[multiname];
    std::string ns;
    if ((m.kind == 0x07 || m.kind == 0x0D) && m.ns < ns_names.size() && ns_names[m.ns] < strings.size())
      ns = strings[ns_names[m.ns]];
    const std::string name = name_of(multiname);
    return ns.empty() ? name : ns + "." + name;
  }
};

// Traits have no stored size, so each must be decoded to find where the next begins, even when
// `out` is null and the result is dropped.
bool read_traits(Reader& r, std::vector<Abc::Trait>* out) {
  const std::uint32_t count = r.u30();
  if (!r.plausible(count, 3)) return false;
  for (std::uint32_t i = 0; i < count && r.ok(); ++i) {
    Abc::Trait t;
    t.name = r.u30();
    const std::uint8_t kind = r.u8();
    // The low four bits are the trait's kind, the high four its attributes. 0x41 is kind 1 with
    // attribute 0x04, which means a metadata list follows the trait.
    t.kind = kind & 0x0F;
    switch (t.kind) {
      case 0:
      case 6:  // slot, const
        r.u30();
        r.u30();
        // The value's kind byte is present only when the value index is not zero.
        if (r.u30() != 0) r.u8();
        break;
      case 1:
      case 2:
      case 3:  // method, getter, setter
        r.u30();
        // Only kinds 1 to 3 set this; it indexes Abc::methods.
        t.method = r.u30();
        break;
      case 4:
      case 5:  // class, function
        r.u30();
        r.u30();
        break;
      default:
        return false;
    }
    if ((kind >> 4) & 0x04) {
      const std::uint32_t n = r.u30();
      if (!r.plausible(n, 1)) return false;
      for (std::uint32_t k = 0; k < n; ++k) r.u30();
    }
    if (out != nullptr) out->push_back(t);
  }
  return r.ok();
}

// Walks the block strictly in file order, since no section stores its own offset: even unwanted
// sections must be decoded to reach the next.
bool read_abc(std::span<const std::uint8_t> bytes, Abc& abc, std::string& error) {
  Reader r(bytes);
  r.u16();
  const std::uint16_t major = r.u16();
  if (!r.ok() || major != 46) {
    error = "unsupported bytecode version";
    return false;
  }
  // Pool counts include the implicit entry 0, so a stored 5 means four entries, and both 0 and 1
  // mean none. An impossible count gives 0 and fails the reader, which makes the later pool loops
  // do nothing.
  auto counted = [&](std::size_t min_bytes) -> std::uint32_t {
    const std::uint32_t n = r.u30();
    if (n == 0) return 0;
    if (!r.plausible(n - 1, min_bytes)) return 0;
    return n - 1;
  };
  for (std::uint32_t i = 0, n = counted(1); i < n; ++i) r.u30();    // ints
  for (std::uint32_t i = 0, n = counted(1); i < n; ++i) r.u30();    // uints
  for (std::uint32_t i = 0, n = counted(8); i < n; ++i) r.skip(8);  // doubles
  for (std::uint32_t i = 0, n = counted(1); i < n && r.ok(); ++i) abc.strings.push_back(r.bytes(r.u30()));
  for (std::uint32_t i = 0, n = counted(2); i < n && r.ok(); ++i) {
    r.u8();
    abc.ns_names.push_back(r.u30());
  }
  for (std::uint32_t i = 0, n = counted(1); i < n && r.ok(); ++i) {
    const std::uint32_t k = r.u30();
    if (!r.plausible(k, 1)) break;
    for (std::uint32_t j = 0; j < k; ++j) r.u30();
  }
  // Each kind has its own payload, so an unknown kind leaves no way to find the next entry and is
  // refused.
  for (std::uint32_t i = 0, n = counted(1); i < n && r.ok(); ++i) {
    Abc::Multiname m;
    m.kind = r.u8();
    switch (m.kind) {
      case 0x07:
      case 0x0D:
        m.ns = r.u30();
        m.name = r.u30();
        break;
      case 0x0F:
      case 0x10:
        m.name = r.u30();
        break;
      case 0x11:
      case 0x12:
        break;
      case 0x09:
      case 0x0E:
        m.name = r.u30();
        r.u30();
        break;
      case 0x1B:
      case 0x1C:
        r.u30();
        break;
      // No name is kept for this kind, so it stays at index 0, the empty string.
      case 0x1D: {
        r.u30();
        const std::uint32_t k = r.u30();
        if (!r.plausible(k, 1)) break;
        for (std::uint32_t j = 0; j < k; ++j) r.u30();
        break;
      }
      default:
        error = "bad multiname kind";
        return false;
    }
    abc.multinames.push_back(m);
  }
  const std::uint32_t method_count = r.u30();
  if (!r.plausible(method_count, 4)) {
    error = "truncated bytecode";
    return false;
  }
  for (std::uint32_t i = 0; i < method_count && r.ok(); ++i) {
    Abc::Method m;
    m.params = r.u30();
    r.u30();
    if (!r.plausible(m.params, 1)) break;
    for (std::uint32_t j = 0; j < m.params; ++j) r.u30();
    r.u30();
    const std::uint8_t flags = r.u8();
    if (flags & 0x08) {
      m.optional = r.u30();
      // Parameters with defaults are among the declared ones, so there can't be more of them than
      // params.
      if (m.optional > m.params || !r.plausible(m.optional, 2)) {
        error = "bad optional parameters";
        return false;
      }
      for (std::uint32_t j = 0; j < m.optional; ++j) {
        r.u30();
        r.u8();
      }
    }
    // No new plausibility test is needed: params was already bounded above, and reads past the end
    // just give 0.
    if (flags & 0x80)
      for (std::uint32_t j = 0; j < m.params; ++j) r.u30();
    abc.methods.push_back(m);
  }
  const std::uint32_t metadata = r.u30();
  if (!r.plausible(metadata, 2)) {
    error = "truncated bytecode";
    return false;
  }
  for (std::uint32_t i = 0; i < metadata && r.ok(); ++i) {
    r.u30();
    const std::uint32_t items = r.u30();
    if (!r.plausible(items, 2)) break;
    for (std::uint32_t j = 0; j < items; ++j) {
      r.u30();
      r.u30();
    }
  }
  const std::uint32_t class_count = r.u30();
  if (!r.plausible(class_count, 6)) {
    error = "truncated bytecode";
    return false;
  }
  for (std::uint32_t i = 0; i < class_count && r.ok(); ++i) {
    Abc::Instance inst;
    inst.name = r.u30();
    r.u30();
    const std::uint8_t flags = r.u8();
    if (flags & 0x08) r.u30();
    const std::uint32_t interfaces = r.u30();
    if (!r.plausible(interfaces, 1)) break;
    for (std::uint32_t j = 0; j < interfaces; ++j) r.u30();
    r.u30();  // iinit
    if (!read_traits(r, &inst.traits)) break;
    abc.instances.push_back(std::move(inst));
  }
  // The class halves follow all the instance halves and have no count of their own; they reuse
  // class_count.
  for (std::uint32_t i = 0; i < class_count && r.ok(); ++i) {
    r.u30();  // cinit
    if (!read_traits(r, nullptr)) break;
  }
  const std::uint32_t scripts = r.u30();
  if (!r.plausible(scripts, 2)) {
    error = "truncated bytecode";
    return false;
  }
  for (std::uint32_t i = 0; i < scripts && r.ok(); ++i) {
    r.u30();
    if (!read_traits(r, nullptr)) break;
  }
  const std::uint32_t bodies = r.u30();
  if (!r.plausible(bodies, 7)) {
    error = "truncated bytecode";
    return false;
  }
  for (std::uint32_t i = 0; i < bodies && r.ok(); ++i) {
    const std::uint32_t method = r.u30();
    r.u30();  // max stack
    const std::uint32_t locals = r.u30();
    r.u30();
    r.u30();
    const std::uint32_t code_length = r.u30();
    // Instructions are stepped over, not examined.
    r.skip(code_length);
    const std::uint32_t exceptions = r.u30();
    if (!r.plausible(exceptions, 5)) break;
    // Five integers per entry. The test above keeps the product within the bytes left.
    for (std::uint32_t j = 0; j < exceptions * 5; ++j) r.u30();
    if (!read_traits(r, nullptr)) break;
    // Must come before the indexing below, as the index is taken from the file.
    if (method >= abc.methods.size()) {
      error = "method body of no method";
      return false;
    }
    abc.methods[method].has_body = true;
    abc.methods[method].locals = locals;
  }
  // The loops above stop quietly when the reader fails; this test turns that into an error.
  if (!r.ok()) {
    error = "truncated bytecode";
    return false;
  }
  return true;
}

}  // namespace

std::optional<SwfMovie> read_swf(std::span<const std::uint8_t> bytes, std::string& error) {
  SwfMovie movie;
  // Eight bytes cover the signature, version and stored length, and make the three-byte read below
  // valid.
  if (bytes.size() < 8) {
    error = "not a movie";
    return std::nullopt;
  }
  movie.signature.assign(reinterpret_cast<const char*>(bytes.data()), 3);
  if (movie.signature != "FWS" && movie.signature != "GFX") {
    error = movie.signature == "CWS" || movie.signature == "CFX" ? "compressed movie" : "not a movie";
    return std::nullopt;
  }
  Reader r(bytes);
  r.skip(3);
  movie.version = r.u8();
  if (r.u32() != bytes.size()) {
    error = "stored length differs from the file's";
    return std::nullopt;
  }
  // The frame rectangle: 5 bits of field size, then four fields.
  const std::uint8_t first = r.u8();
  const unsigned nbits = first >> 3;
  const unsigned total_bits = 5 + 4 * nbits;
  std::vector<std::uint8_t> rect_bytes{first};
  // The first byte already holds 5 bits. With 15-bit fields the total is 5 + 60 = 65 bits, so 9
  // bytes, 8 of them read here. The header that follows starts on a whole byte.
  for (unsigned i = 1; i < (total_bits + 7) / 8; ++i) rect_bytes.push_back(r.u8());
  // Reads n bits, highest first, as a signed number. The three bits 101 give 5, and as the top bit
  // is set, 5 - 8 = -3.
  auto bits_at = [&](unsigned from, unsigned n) {
    std::int64_t v = 0;
    for (unsigned i = 0; i < n; ++i) {
      const unsigned bit = from + i;
      v = (v << 1) | ((rect_bytes[bit / 8] >> (7 - bit % 8)) & 1);
    }
    if (n > 0 && (v >> (n - 1)) & 1) v -= std::int64_t{1} << n;
    return v;
  };
  const std::int64_t xmin = bits_at(5, nbits), xmax = bits_at(5 + nbits, nbits), ymin = bits_at(5 + 2 * nbits, nbits),
                     ymax = bits_at(5 + 3 * nbits, nbits);
  movie.width_twips = static_cast<std::uint32_t>(xmax - xmin);
  movie.height_twips = static_cast<std::uint32_t>(ymax - ymin);
  movie.frame_rate = r.u16();
  movie.frame_count = r.u16();
  if (!r.ok()) {
    error = "truncated header";
    return std::nullopt;
  }
  std::vector<std::span<const std::uint8_t>> abcs;
  bool ended = false;
  while (r.ok() && r.left() > 0) {
    const std::uint16_t head = r.u16();
    // The upper ten bits are the code and the lower six the length: 0x1144 is code 69 with 4
    // bytes. Length 0x3F means the real length follows in 32 bits.
    const std::uint16_t code = head >> 6;
    std::uint32_t length = head & 0x3F;
    if (length == 0x3F) length = r.u32();
    if (!r.ok() || length > r.left()) {
      error = "a tag runs past the end of the file";
      return std::nullopt;
    }
    std::span<const std::uint8_t> body = r.rest().subspan(0, length);
    r.skip(length);
    // A reader of its own keeps a tag's fields from running into the next tag, while `r` has
    // already moved past the body.
    Reader t(body);
    if (code == kTagEnd) {
      ended = true;
      break;
    }
    if (code == kTagFileAttributes) {
      movie.as3 = (t.u32() & kAttributeAs3) != 0;
    } else if (code == kTagDoAbc) {
      // Flags and a name come before the bytecode in this tag; the older tag below holds bytecode
      // alone.
      t.u32();
      t.cstring();
      if (!t.ok()) {
        error = "bad DoABC tag";
        return std::nullopt;
      }
      abcs.push_back(t.rest());
    } else if (code == kTagDoAbcOld) {
      abcs.push_back(body);
    } else if (code == kTagSymbolClass) {
      const std::uint16_t n = t.u16();
      for (std::uint16_t i = 0; i < n && t.ok(); ++i) {
        const std::uint16_t id = t.u16();
        std::string name = t.cstring();
        // Character 0 stands for the movie itself. If several entries have id 0, the last one
        // wins.
        if (id == 0) movie.document_class = std::move(name);
      }
      if (!t.ok()) {
        error = "bad SymbolClass tag";
        return std::nullopt;
      }
    }
  }
  if (!ended) {
    error = "no End tag";
    return std::nullopt;
  }
  if (!movie.as3) return movie;  // the player runs no bytecode of such a movie
  // Each block is parsed before its classes are searched, so a block that can't be read refuses
  // the movie even if the document class is elsewhere.
  for (std::span<const std::uint8_t> b : abcs) {
    Abc abc;
    if (!read_abc(b, abc, error)) return std::nullopt;
    for (const Abc::Instance& inst : abc.instances) {
      if (movie.document_class.empty() || abc.qualified(inst.name) != movie.document_class) continue;
      for (const Abc::Trait& trait : inst.traits) {
        // Getters and setters are left out: only plain methods can be called by name with
        // arguments.
        if (trait.kind != 1 || trait.method >= abc.methods.size()) continue;
        const Abc::Method& m = abc.methods[trait.method];
        const std::string name = abc.name_of(trait.name);
        // The extra local holds `this`: a method with 2 parameters needs at least 3.
        if (!m.has_body || m.locals < m.params + 1) {
          movie.rejected.push_back(name);
          continue;
        }
        movie.methods.push_back(SwfMethod{name, m.params, m.optional});
      }
    }
  }
  return movie;
}

}  // namespace sim
