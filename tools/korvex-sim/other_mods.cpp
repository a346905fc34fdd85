/*
 * Keeps the additional mods in load order and threads the input hooks of all mods into one chain.
 * load() opens a library, resolves its four exports and appends it. Each change to the list ends
 * in relink(), which rewrites the slot words and next handlers in the link tables, because both
 * depend on the whole list.
 */
#include "tools/korvex-sim/other_mods.h"

#include "sim/host/sim_host.h"

OtherMods::~OtherMods() {
  // Libraries go in reverse load order, each table's services taken back first.
  while (!mods_.empty()) {
    // The table lives inside the library that pop_back unloads, so it has to be written first.
    mods_.back().link->ready = 0;
    mods_.pop_back();
  }
}

OtherMods::Mod* OtherMods::find(const std::string& package) {
  for (Mod& m : mods_)
    if (m.package == package) return &m;
  return nullptr;
}

bool OtherMods::has(const std::string& package) const {
  for (const Mod& m : mods_)
    if (m.package == package) return true;
  return false;
}

std::vector<std::string> OtherMods::packages() const {
  std::vector<std::string> out;
  for (const Mod& m : mods_) out.push_back(m.package);
  return out;
}

bool OtherMods::load(const std::string& package, std::string& error) {
  if (package == first_package_ || has(package)) {
    error = package + " is already loaded";
    return false;
  }
  Mod m;
  m.package = package;
  m.library = ModLibrary::open(mod_library_file(package), error);
  if (!m.library) return false;
  m.link = static_cast<korvex::LinkTable*>(m.library->symbol("KORVEX_LINK"));
  m.hook = reinterpret_cast<std::uint64_t>(m.library->symbol("korvex_input_hook"));
  m.queue = reinterpret_cast<std::int32_t (*)(const char*, std::size_t)>(m.library->symbol("korvex_queue_action"));
  m.unload = reinterpret_cast<std::int32_t (*)()>(m.library->symbol("korvex_unload"));
  // On this failure m goes out of scope and closes the library, and mods_ is unchanged.
  if (m.link == nullptr || m.hook == 0 || m.queue == nullptr || m.unload == nullptr) {
    error = mod_library_file(package) + " lacks the link table or one of the exported functions";
    return false;
  }
  mods_.push_back(std::move(m));
  relink();
  return true;
}

void OtherMods::relink() {
  sim::Host* host = sim::Host::current();
  korvex::LinkTable* first = first_();
  // The first mod is counted too. With two others the count is 3, so the first table's slot word
  // is 0x30000 and the others get 0x30001 and 0x30002.
  const auto count = static_cast<std::uint32_t>(1 + mods_.size());
  if (first != nullptr) {
    first->mod_slot = count << 16;
    first->input_handler = mods_.empty() || others_first_ ? game_handler_ : mods_.front().hook;
  }
  for (std::size_t i = 0; i < mods_.size(); ++i) {
    Mod& m = mods_[i];
    const std::uint32_t slot = static_cast<std::uint32_t>(i + 1) | (count << 16);
    // Tables already marked ready are not attached again. Slot word and handler are written after
    // attach, so the values set here are the ones that stand.
    if (m.link->ready == 0 && host != nullptr) host->attach(m.link, slot);
    m.link->mod_slot = slot;
    const std::uint64_t after_last = others_first_ && first_hook_ != 0 ? first_hook_ : game_handler_;
    // With others A and B, the default chain is first, A, B, game. With others_first_ it is A, B,
    // first, game.
    m.link->input_handler = i + 1 < mods_.size() ? mods_[i + 1].hook : after_last;
  }
}

bool OtherMods::unload(const std::string& package, std::int32_t& result, std::string& error) {
  Mod* m = find(package);
  if (m == nullptr) {
    error = package + " is not loaded";
    return false;
  }
  // Only the mod's own unload function runs here. The library stays in mods_ and in the chain
  // until free().
  result = m->unload();
  return true;
}

bool OtherMods::free(const std::string& package, std::string& error) {
  for (auto it = mods_.begin(); it != mods_.end(); ++it) {
    if (it->package != package) continue;
    it->link->ready = 0;
    mods_.erase(it);
    // Until this runs, the preceding table still points at the hook of the library just closed.
    relink();
    return true;
  }
  error = package + " is not loaded";
  return false;
}

bool OtherMods::queue(const std::string& package, const std::string& action, std::int32_t& result, std::string& error) {
  Mod* m = find(package);
  if (m == nullptr) {
    error = package + " is not loaded";
    return false;
  }
  result = m->queue(action.data(), action.size());
  return true;
}
