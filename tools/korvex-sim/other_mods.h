// The loader's other mods: every framework mod after the first, each its own library with its
// own link table filled by the one loader, its input hook chained in front of the game's
// handler: the first mod's hook forwards to the second's, ..., the last's to the game's.
// Loading, unloading (korvex_unload), freeing (the library goes; the chain closes over it) and
// queueing actions by package name. The loader may also chain the other mods before the first
// one: the game's handler slot then leads to the second mod's hook, the last other mod's to the
// first mod's, and the first mod's to the game's.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "framework-rt/src/host/link.h"
#include "tools/korvex-sim/mod_library.h"

class OtherMods {
 public:
  // `first`: the first mod's package name and link table; `game_handler`: the game's own.
  OtherMods(std::string first_package, std::function<korvex::LinkTable*()> first, std::uint64_t game_handler)
      : first_package_(std::move(first_package)), first_(std::move(first)), game_handler_(game_handler) {}
  ~OtherMods();

  bool load(const std::string& package, std::string& error);
  bool unload(const std::string& package, std::int32_t& result, std::string& error);
  bool free(const std::string& package, std::string& error);
  bool queue(const std::string& package, const std::string& action, std::int32_t& result, std::string& error);
  // Rewrites every table's input handler and slot word; after the loader refilled a table.
  void relink();
  // The first mod's own hook (the chain leads there when the other mods run before it).
  void set_first_hook(std::uint64_t hook) { first_hook_ = hook; }
  // The other mods' hooks before the first mod's (true) or after it (false, the start).
  void chain_before(bool before) {
    others_first_ = before;
    relink();
  }
  // The hook the game's handler slot leads to, given the first mod's.
  std::uint64_t entry(std::uint64_t first_hook) const {
    return others_first_ && !mods_.empty() ? mods_.front().hook : first_hook;
  }
  bool has(const std::string& package) const;
  std::vector<std::string> packages() const;

 private:
  struct Mod {
    std::string package;
    std::unique_ptr<ModLibrary> library;
    korvex::LinkTable* link = nullptr;
    std::uint64_t hook = 0;
    std::int32_t (*queue)(const char*, std::size_t) = nullptr;
    std::int32_t (*unload)() = nullptr;
  };
  Mod* find(const std::string& package);

  std::string first_package_;
  std::function<korvex::LinkTable*()> first_;
  std::uint64_t game_handler_;
  std::uint64_t first_hook_ = 0;
  bool others_first_ = false;
  std::vector<Mod> mods_;
};
