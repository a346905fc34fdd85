#include "framework/src/runtime/init.h"

#include "framework/src/menu_driver/movie_driver.h"

#include "framework-rt/src/host/link.h"
#include "framework-rt/src/host/utf.h"
#include "framework-rt/src/log/log.h"
#include "framework/src/game/imports.h"
#include "framework/src/game/natives.h"
#include "framework/src/game/win32.h"
#include "framework/src/runtime/config_stage.h"
#include "framework/src/runtime/runtime.h"

namespace korvex {
namespace {

constexpr std::string_view kFrameworkVersion = "0.3.11-beta.4";

// Mod index (low 16 bits) and mod count (high 16 bits, 0 meaning 1) of the link's slot word.
std::uint32_t mod_index(const LinkTable& link) { return link.mod_slot & 0xFFFF; }
std::uint32_t mod_count(const LinkTable& link) {
  const std::uint32_t count = link.mod_slot >> 16;
  return count == 0 ? 1 : count;
}

bool try_open_log(const U16String& folder, std::string_view name) {
  U16String path = folder;
  append_utf16(path, name);
  return open_log(path);
}

// The log file for one mod, or for one of several framework mods in the same game.
void open_log_file(const LinkTable& link, const KorvexSettings& config, const U16String& folder,
                   std::string_view package) {
  if (!config.log_file) {
    open_log({});
    return;
  }
  if (mod_count(link) <= 1) {
    try_open_log(folder, "korvex.log");
    return;
  }
  U16String mods = folder;
  append_utf16(mods, "mods");
  if (auto create = import_as<CreateDirectoryWFn>(ImportSlot::CreateDirectoryW)) create(mods.c_str(), nullptr);
  if (try_open_log(folder, format("mods\\{}.log", package))) return;
  if (mod_index(link) != 0)
    try_open_log(folder, format("korvex-{}.log", package));
  else
    try_open_log(folder, "korvex.log");
}

String mod_line(const ModIdentity& id) {
  String line = format("mod: {} {}", id.name, id.version);
  if (!id.author.empty()) format_to(line, " by {}", id.author);
  if (!id.note.empty()) format_to(line, " ({})", id.note);
  if (!id.description.empty()) format_to(line, ": {}", id.description);
  return line;
}

#if defined(KORVEX_INPROC)
constinit Registration g_test_registration = nullptr;
#endif

void run_registration(ModBuilder& builder) {
#if defined(KORVEX_INPROC)
  if (g_test_registration != nullptr) {
    g_test_registration(builder);
    return;
  }
#endif
  register_mod(builder);
}

}  // namespace

#if defined(KORVEX_INPROC)
void set_registration_for_tests(Registration registration) { g_test_registration = registration; }
#endif

Runtime* initialise(bool from_hook, std::uint32_t thread) {
  const LinkTable& link = link_table();
  if (!link_valid(link)) return nullptr;

  // The read guard goes in before anything reads the game (the import cells, the game's
  // headers), so that a game base pointing at nothing never crashes the game; it is reported
  // at the end of the start-up.
  install_read_guard();
  // A log line the disk takes only part of is cut off again (the file never ends torn).
  set_log_file_cutter(&cut_file);

  auto* rt = new Runtime();
  Vec<String> diagnostics;
  const std::u16string_view folder = game_folder();
  rt->game_folder = U16String(folder.data(), folder.size());

  // Steps 2-4: the configuration layers and the framework settings.
  ConfigStage config = read_config_layers(link, rt->game_folder, diagnostics);
  rt->settings = config.settings;
  rt->live_config = std::move(config.config);

  const ModPackage package = mod_package();
  rt->identity.name = to_string(package.name);
  rt->identity.version = to_string(package.version);

  open_log_file(link, rt->settings.korvex, rt->game_folder, package.name);
  log("Korvex {} running {} {} (mod {} of {}); game timestamp {:#010x}", kFrameworkVersion, package.name,
      package.version, mod_index(link) + 1, mod_count(link), link.game_timestamp);
  log("config: embedded {} bytes, {} {}", config.embedded_bytes, "korvex.toml",
      config.korvex_toml_found ? "read" : "not found");
  log_language_line(*rt);
  if (link.game_base != 0 && !game_build_known())
    log("game: timestamp {:#010x} is not the build this framework knows ({:#010x}) and no game table describes it; "
        "game calls at fixed offsets are not supported",
        link.game_timestamp, game::kMeasuredTimestamp);

  if (!rt->settings.korvex.enabled) {
    log("korvex.enabled = false: not running any actions");
    remove_read_guard();
    destroy_runtime(rt);
    return nullptr;
  }

  read_mod_settings(*rt, diagnostics);
  ModBuilder builder(*rt, diagnostics);
  run_registration(builder);
  log(mod_line(rt->identity));
  apply_key_bindings(*rt, diagnostics);

  for (const String& d : diagnostics) log("config: {}", d);
  for (const Action& a : rt->actions.all()) {
    if (a.keys.empty()) {
      log("action `{}` (unbound)", a.name);
    } else {
      String keys = describe_keys(a.keys);
      log("action `{}` on {}", a.name, keys);
    }
  }

  if (from_hook) {
    log("running actions on thread {} (the thread of the first cheat-input call)", thread);
    rt->home.thread = thread;
    // Its start counts as its last call: a second thread right after it is foreign.
    rt->home.last_call_ms = now_ms(link);
  } else {
    log("registered early, before the game's UI loads; actions run on the first cheat-input call's thread");
    rt->home.thread = 0;
    rt->home.last_call_ms = 0;
  }

  rt->store = Store(&rt->files);
  const auto& game_language = rt->settings.korvex.game_language;
  rt->game_language.emplace(game_language ? std::optional<std::string_view>(*game_language) : std::nullopt);
  rt->presses.reserve(rt->actions.size());
  rt->actions.prepare_steady_state();
  rt->home.pending.reserve(rt->actions.size());
  bus_join(*rt, now_ms(link));
  install_process_guards(*rt);
  return rt;
}

void shutdown(Runtime& rt, std::uint64_t now_ms) {
  RunContext ctx{rt, now_ms};
  for (Hook& hook : rt.unload_hooks) {
    Status s = hook(ctx);
    if (s.is_error()) log("unload hook failed: {}", s.error().display());
  }
  release_menu_movies(rt);
  bus_leave(rt);
  remove_process_guards(rt);
}

void destroy_runtime(Runtime* runtime) { delete runtime; }

}  // namespace korvex
