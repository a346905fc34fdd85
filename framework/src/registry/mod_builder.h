// What a mod registers when the runtime starts: its identity, actions, start hooks, per-frame
// callbacks and unload hooks. Everything registered belongs to the runtime and is released
// with it. The mod's registration function is `korvex::register_mod`, defined by the mod.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

#include "framework-rt/src/host/memory.h"
#include "framework-rt/src/log/error.h"
#include "framework/src/events/bus_handlers.h"
#include "framework/src/registry/actions.h"
#include "framework/src/schedule/scheduler.h"

namespace korvex {

struct ModIdentity {
  String name;
  String version;
  String author;       // " by {}" when given
  String note;         // " ({})" when given
  String description;  // ": {}" when given
};

using Hook = std::function<Status(RunContext&)>;

struct Runtime;

class ModBuilder {
 public:
  ModBuilder(Runtime& runtime, Vec<String>& diagnostics) : runtime_(runtime), diagnostics_(diagnostics) {}

  // The optional parts of the identity; name and version come from `mod_package()`.
  void identity(std::string_view author, std::string_view note = {}, std::string_view description = {});
  void action(std::string_view name, Vec<std::uint32_t> default_keys, ActionHandler handler);
  void start_hook(Hook hook);
  // Unload hooks run on the thread that unloads the copy, which may be any thread: they make no
  // game calls (natives, game functions, game memory). Files, the log and the scene service
  // are theirs to use.
  void unload_hook(Hook hook);
  // A callback run on every tick's scheduler step from the first tick on.
  void frame_callback(std::function<void(RunContext&)> callback);
  // An export other mods call by name over the bus; `value` is the text they see listed.
  void bus_export(std::string_view name, ExportHandler handler, std::string_view value = {});
  // A handler for the events named `name` that other mods post.
  void on_event(std::string_view name, EventHandler handler);

  Runtime& runtime() { return runtime_; }

 private:
  Runtime& runtime_;
  Vec<String>& diagnostics_;
};

// Defined by the mod: its package name and version, known before anything is registered (the
// banner and the log file's name use them).
struct ModPackage {
  std::string_view name;
  std::string_view version;
};
ModPackage mod_package();

// Defined by the mod: registers everything it brings.
void register_mod(ModBuilder& builder);

#if defined(KORVEX_INPROC)
// In-process builds only: a registration that tests put in the mod's place.
using Registration = void (*)(ModBuilder& builder);
void set_registration_for_tests(Registration registration);
#endif

}  // namespace korvex
