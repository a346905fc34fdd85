#include "framework/src/runtime/config_stage.h"

#include "framework-rt/src/log/log.h"
#include "framework/src/runtime/paths.h"

namespace korvex {

ConfigStage read_config_layers(const LinkTable& link, const U16String& game_folder, Vec<String>& diagnostics) {
  (void)diagnostics;
  ConfigStage stage;
  std::size_t n = 0;
  while (n < kEmbeddedConfigSize && link.embedded_config[n] != '\0') ++n;
  stage.embedded_bytes = n;
  U16String path = game_folder;
  append_utf16(path, "korvex.toml");
  if (link.create_file != nullptr) {
    void* h = (*link.create_file)(path.c_str(), kGenericRead, kShareAll, nullptr, kOpenExisting, kAttributeNormal,
                                  nullptr);
    if (handle_ok(h)) {
      stage.korvex_toml_found = true;
      if (link.close_handle != nullptr) (*link.close_handle)(h);
    }
  }
  return stage;
}

void log_language_line(Runtime&) { log("language: {} ({}), menus in {}", "English", "en", "English"); }

void read_mod_settings(Runtime&, Vec<String>&) {}

void apply_key_bindings(Runtime& rt, Vec<String>&) {
  for (Action& a : rt.actions.all()) a.keys = a.default_keys;
}

String describe_keys(const Vec<std::uint32_t>& chords) {
  String out;
  for (std::size_t i = 0; i < chords.size(); ++i) {
    if (i) out.append(", ");
    format_to(out, "{:#x}", chords[i]);
  }
  return out;
}

void install_process_guards(Runtime&) {}
void remove_process_guards(Runtime&) {}

}  // namespace korvex
