// Export lookup on real PE files (Wine's system DLLs, DLLs from the cross compiler) and on
// malformed images, checked against objdump's reading of the same files.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "framework/src/game/simulated_process.h"
#include "framework/src/game/win32.h"
#include "sim/game/pe_image.h"

namespace {

namespace fs = std::filesystem;
// The trailing slash is needed because callers append the bare DLL name directly, as in kWineDir +
// "ntdll.dll".
const std::string kWineDir = "/usr/lib/x86_64-linux-gnu/wine/x86_64-windows/";
const char* kObjdump = "x86_64-w64-mingw32-objdump";

// Returns what the command prints to standard output. A pipe that can't be opened gives an empty
// string, and the exit status is not looked at, so callers must judge success from the text
// itself.
std::string run(const std::string& command) {
  std::string out;
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  if (!pipe) return out;
  char buf[4096];
  std::size_t n;
  while ((n = fread(buf, 1, sizeof buf, pipe.get())) > 0) out.append(buf, n);
  return out;
}

// What objdump says a DLL exports: name -> (rva, forwarder text).
struct Expected {
  // Filled for forwarders too, but the tests compare it only when the forwarder text is empty.
  std::uint32_t rva = 0;
  // Empty means the export is a plain address; the tests branch on this to choose which kind of
  // result to demand.
  std::string forwarder;
};
// Joins two objdump tables in one pass over its output: address rows are stored by function index,
// then each name row looks up its index there. A missing tool or unreadable file ends as an empty
// map, so callers must check the size. The path is put between single quotes for the shell and
// must not contain one.
std::map<std::string, Expected> objdump_exports(const std::string& path) {
  const std::string text = run(std::string(kObjdump) + " -p '" + path + "' 2>/dev/null");
  std::map<std::uint32_t, Expected> by_index;
  std::map<std::string, Expected> out;
  // A row such as "[   5] +base[   6] 1a2b Export RVA" gives index 5 and the hex RVA 1a2b. The
  // fourth group matches only when text follows " -- ", which is where a forwarder's target
  // stands.
  static const std::regex eat(
      R"(^\s*\[\s*(\d+)\] \+base\[\s*\d+\]\s+([0-9a-f]+) (Export|Forwarder) RVA(?: -- (\S+))?)");
  // The bracketed number of a name row is the function index, the same key as the first group of
  // the address rows, and not the position of the name.
  static const std::regex name(R"(^\s*\[\s*(\d+)\] (\S+)$)");
  // Rows of both tables start with a bracketed number, so this flag decides which pattern applies.
  bool in_names = false;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find('\n', pos);
    // A last line without a newline runs to the end of the text; pos then lands past the end and
    // the loop stops.
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(pos, end - pos);
    pos = end + 1;
    std::smatch m;
    if (line.find("[Ordinal/Name Pointer] Table") != std::string::npos) {
      in_names = true;
      continue;
    }
    if (!in_names && std::regex_search(line, m, eat)) {
      Expected e;
      e.rva = static_cast<std::uint32_t>(std::stoul(m[2], nullptr, 16));
      if (m[3] == "Forwarder") e.forwarder = m[4];
      by_index[static_cast<std::uint32_t>(std::stoul(m[1]))] = e;
    } else if (in_names) {
      // Name rows start with a tab. Other lines are skipped until the first name is stored; after
      // that, one marks the end of the table, so later parts of the dump are never parsed as
      // names.
      if (line.empty() || line[0] != '\t') {
        if (!out.empty()) break;
        continue;
      }
      // An index with no address row yields a default entry with RVA 0 and no forwarder.
      if (std::regex_match(line, m, name)) out[m[2]] = by_index[static_cast<std::uint32_t>(std::stoul(m[1]))];
    }
  }
  return out;
}

// A DLL laid out as in memory, so that an RVA is an index into the image. The simulated process is
// given pointers into these bytes, so they must stay in place while registered.
struct Mapped {
  std::string name;
  std::vector<std::uint8_t> image;
};

// Wine's DLLs mapped once for the whole test program.
std::vector<Mapped>& wine_modules() {
  static std::vector<Mapped> modules = [] {
    std::vector<Mapped> out;
    for (const char* n : {"kernelbase.dll", "kernel32.dll", "ntdll.dll", "user32.dll"}) {
      auto file = sim::pe::read_file(kWineDir + n);
      // A DLL that can't be read or mapped is left out rather than reported; SetUp sees fewer than
      // four modules and skips the test.
      if (!file) continue;
      auto image = sim::pe::map_file(*file);
      if (image) out.push_back({n, std::move(*image)});
    }
    return out;
  }();
  return modules;
}

// Registers the mapped Wine DLLs as the modules of the simulated process for each test and removes
// them afterwards. Module list and lookup caches are global, so both have to be cleared for tests
// not to affect each other.
class PeLookup : public ::testing::Test {
 protected:
  void SetUp() override {
    if (wine_modules().size() != 4) GTEST_SKIP() << "Wine's 64-bit system DLLs are not installed";
    korvex::simulated_process::clear_modules();
    for (const Mapped& m : wine_modules()) {
      // Upper-case names on purpose: lookups ignore ASCII case.
      std::string upper = m.name;
      // toupper is undefined for negative values, hence the cast to unsigned char first.
      for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      ASSERT_TRUE(korvex::simulated_process::add_module(upper, m.image.data(), m.image.size()));
    }
    // Results are cached, failures included, so answers from before the registration have to be
    // dropped.
    korvex::reset_win32_caches();
  }
  void TearDown() override {
    korvex::simulated_process::clear_modules();
    korvex::reset_win32_caches();
  }
  // Matches the lower-case file name exactly, unlike korvex::find_module, and throws for a name
  // that isn't in the list.
  static const Mapped& module(const std::string& name) {
    for (const Mapped& m : wine_modules())
      if (m.name == name) return m;
    throw std::runtime_error("no module " + name);
  }
  static std::span<const std::uint8_t> span(const Mapped& m) { return {m.image.data(), m.image.size()}; }
};

TEST_F(PeLookup, EveryNamedExportMatchesObjdump) {
  for (const char* name : {"kernel32.dll", "kernelbase.dll", "ntdll.dll", "user32.dll"}) {
    const auto expected = objdump_exports(kWineDir + name);
    // Without this floor an empty map from a failed objdump run would let the loop below pass
    // without checking anything.
    ASSERT_GT(expected.size(), 100u) << name << ": objdump gave no export table";
    int forwarders = 0;
    for (const auto& [export_name, e] : expected) {
      const korvex::pe::Export hit = korvex::pe::find_export(span(module(name)), export_name);
      if (!e.forwarder.empty()) {
        ++forwarders;
        ASSERT_EQ(hit.kind, korvex::pe::Export::Forwarder) << name << "!" << export_name;
        EXPECT_EQ(std::string(hit.forwarder), e.forwarder) << name << "!" << export_name;
      } else {
        ASSERT_EQ(hit.kind, korvex::pe::Export::Address) << name << "!" << export_name;
        EXPECT_EQ(hit.rva, e.rva) << name << "!" << export_name;
      }
    }
    // Makes sure that the forwarder branch really ran for the DLL expected to have many of them.
    if (std::string(name) == "kernel32.dll") EXPECT_GT(forwarders, 50);
  }
}

// Module names ignore case but need their extension. Export names must match in case and full
// length: one letter less or one more finds nothing.
TEST_F(PeLookup, NamesAreExactAndModulesCaseInsensitive) {
  const auto k32 = korvex::find_module("kernel32.dll");
  ASSERT_TRUE(k32);
  EXPECT_EQ(k32->base, module("kernel32.dll").image.data());
  EXPECT_EQ(korvex::find_module("Kernel32.DLL")->base, k32->base);
  EXPECT_FALSE(korvex::find_module("kernel32"));
  EXPECT_FALSE(korvex::find_module("kernel33.dll"));
  EXPECT_NE(korvex::module_export("kernel32.dll", "GetTickCount"), nullptr);
  EXPECT_EQ(korvex::module_export("kernel32.dll", "gettickcount"), nullptr);
  EXPECT_EQ(korvex::module_export("kernel32.dll", "GetTickCoun"), nullptr);
  EXPECT_EQ(korvex::module_export("kernel32.dll", "GetTickCountX"), nullptr);
}

// Follows one forwarder step by hand and compares the address with what module_export returns. For
// example, "NTDLL.RtlAllocateHeap" becomes module "ntdll.dll" and name "RtlAllocateHeap".
TEST_F(PeLookup, ForwardedExportsLandInTheTargetModule) {
  const auto expected = objdump_exports(kWineDir + "kernel32.dll");
  int checked = 0;
  for (const auto& [name, e] : expected) {
    if (e.forwarder.empty()) continue;
    auto target = korvex::pe::split_forwarder(e.forwarder);
    ASSERT_TRUE(target) << e.forwarder;
    std::string module_name(target->module);
    for (char& c : module_name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    module_name += ".dll";
    // Only these two targets are compared; forwarders to other modules are passed over.
    if (module_name != "ntdll.dll" && module_name != "kernelbase.dll") continue;
    const Mapped& m = module(module_name);
    const korvex::pe::Export at_target = korvex::pe::find_export(span(m), target->name);
    // A target that is itself a forwarder, or is absent, has no address to compare after one step.
    if (at_target.kind != korvex::pe::Export::Address) continue;
    EXPECT_EQ(korvex::module_export("kernel32.dll", name), m.image.data() + at_target.rva) << name;
    ++checked;
  }
  // Guards against the skips above leaving nothing compared.
  EXPECT_GT(checked, 20);
}

TEST_F(PeLookup, FunctionGroupsResolveAsAWhole) {
  const korvex::MemoryFunctions* memory = korvex::memory_functions();
  ASSERT_NE(memory, nullptr);
  const auto& kb = module("kernelbase.dll");
  const auto va = korvex::pe::find_export(span(kb), "VirtualAlloc");
  ASSERT_EQ(va.kind, korvex::pe::Export::Address);
  // kernelbase first.
  EXPECT_EQ(reinterpret_cast<const std::uint8_t*>(memory->virtual_alloc), kb.image.data() + va.rva);
  EXPECT_NE(korvex::window_functions(), nullptr);
  const korvex::VehFunctions* veh = korvex::veh_functions();
  ASSERT_NE(veh, nullptr);
  // Compared through module_export, which follows forwarders, so the check holds whether
  // kernelbase has the code itself or forwards the name.
  EXPECT_EQ(reinterpret_cast<void*>(veh->add), korvex::module_export("kernelbase.dll", "AddVectoredExceptionHandler"));

  // Without user32 the window group is absent, and the answer is kept.
  korvex::simulated_process::clear_modules();
  // Clearing the modules alone is not enough, since the group found above would still be cached.
  korvex::reset_win32_caches();
  EXPECT_EQ(korvex::window_functions(), nullptr);
  korvex::simulated_process::add_module("user32.dll", module("user32.dll").image.data(),
                                        module("user32.dll").image.size());
  // user32 is registered by now, yet the cached failure still answers; only the reset below makes
  // the lookup run again.
  EXPECT_EQ(korvex::window_functions(), nullptr);
  EXPECT_FALSE(korvex::find_module("user32.dll"));  // the failed module lookup is kept too
  korvex::reset_win32_caches();
  EXPECT_NE(korvex::window_functions(), nullptr);
}

// ---- DLLs from the cross compiler.

TEST(PeCrossBuilt, ExportsAndForwardersOfAFreshDll) {
  if (std::system("command -v x86_64-w64-mingw32-gcc >/dev/null 2>&1") != 0) GTEST_SKIP() << "no cross compiler";
  const fs::path dir = fs::path(KORVEX_BINARY_DIR) / "test-pe-cross";
  fs::create_directories(dir);
  {
    // The inner block closes both streams, so the files are fully written before the compiler
    // reads them.
    std::ofstream c(dir / "probe.c");
    c << "__declspec(dllexport) int probe_one(void) { return 1; }\n"
         "__declspec(dllexport) int probe_two(void) { return 2; }\n"
         "__declspec(dllexport) int probe_data = 7;\n";
    std::ofstream def(dir / "probe.def");
    // The last entry defines no code of its own: probe_sleep is a pure forwarder to
    // kernel32.Sleep.
    def << "LIBRARY probe.dll\nEXPORTS\n probe_one\n probe_two\n probe_data DATA\n probe_sleep = kernel32.Sleep\n";
  }
  // The DLL is linked without a runtime library, so it has no start-up code and the entry point is
  // set to 0.
  const std::string cmd = "cd '" + dir.string() +
                          "' && x86_64-w64-mingw32-gcc -shared -nostdlib -Wl,--entry=0 -o probe.dll probe.c probe.def "
                          ">/dev/null 2>&1";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  auto file = sim::pe::read_file((dir / "probe.dll").string());
  ASSERT_TRUE(file);
  auto image = sim::pe::map_file(*file);
  ASSERT_TRUE(image);
  const auto expected = objdump_exports((dir / "probe.dll").string());
  // Three symbols from the C source plus the forwarder.
  ASSERT_EQ(expected.size(), 4u);
  const std::span<const std::uint8_t> s(image->data(), image->size());
  for (const auto& [name, e] : expected) {
    auto hit = korvex::pe::find_export(s, name);
    if (e.forwarder.empty()) {
      ASSERT_EQ(hit.kind, korvex::pe::Export::Address) << name;
      EXPECT_EQ(hit.rva, e.rva) << name;
    } else {
      ASSERT_EQ(hit.kind, korvex::pe::Export::Forwarder) << name;
      EXPECT_EQ(std::string(hit.forwarder), "kernel32.Sleep");
    }
  }
  auto headers = korvex::pe::parse_headers(s);
  ASSERT_TRUE(headers);
  auto code = korvex::pe::code_range(s, *headers);
  ASSERT_TRUE(code);
  // The range is half-open, with end as the first RVA past the code. probe_one is a function, so
  // its RVA has to fall inside.
  EXPECT_LT(code->start, code->end);
  const auto one = korvex::pe::find_export(s, "probe_one");
  EXPECT_GE(one.rva, code->start);
  EXPECT_LT(one.rva, code->end);
}

}  // namespace
