// The initialisation steps that read configuration and apply it: the layers (embedded text,
// "korvex.toml", the mod's "settings.toml"), the framework settings, the menu language, the key
// bindings, and the process-wide guards installed at the end of the start-up.
#pragma once

#include <cstdint>

#include "framework-rt/src/host/link.h"
#include "framework-rt/src/host/memory.h"
#include "framework/src/runtime/runtime.h"

namespace korvex {

struct ConfigStage {
  FrameworkSettings settings;
  ConfigEntries config;
  std::size_t embedded_bytes = 0;
  bool korvex_toml_found = false;
};

ConfigStage read_config_layers(const LinkTable& link, const U16String& game_folder, Vec<String>& diagnostics);
void log_language_line(Runtime& runtime);
void read_mod_settings(Runtime& runtime, Vec<String>& diagnostics);
void apply_key_bindings(Runtime& runtime, Vec<String>& diagnostics);
String describe_keys(const Vec<std::uint32_t>& chords);
void install_process_guards(Runtime& runtime);
void remove_process_guards(Runtime& runtime);

}  // namespace korvex
