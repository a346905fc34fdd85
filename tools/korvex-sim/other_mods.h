// The loader's other mods: every framework mod after the first, each its own library with its
// own link table filled by the one loader, its input hook chained in front of the game's
// handler: the first mod's hook forwards to the second's, ..., the last's to the game's.
// Loading, unloading (korvex_unload), freeing (the library goes; the chain closes over it) and
// queueing actions by package name.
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
  std::vector<Mod> mods_;
};
