/*
 * Hands every write result back to the caller but logs only the first failure, as a later success
 * does not clear the flag here.
 */
#include "framework/src/runtime/saved_settings.h"

#include "framework-rt/src/config/settings_writer.h"
#include "framework-rt/src/log/log.h"

namespace korvex {

Status save_mod_settings(Runtime& rt) {
  Status written = write_settings(rt.files, rt.saved_settings);
  if (written.is_error() && !rt.settings_save_failure_logged) {
    rt.settings_save_failure_logged = true;
    log("config: can't save {}: {}", kSettingsFileName, written.error().display());
  }
  return written;
}

}  // namespace korvex
