/*
 * Checks and stores the exports and event handlers a mod registers; a refused registration adds a
 * diagnostic and leaves the registry unchanged.
 */
#include "framework/src/events/bus_handlers.h"

#include "framework-rt/src/config/text_file.h"
#include "framework-rt/src/engine/bus_layout.h"
#include "framework-rt/src/log/format.h"

namespace korvex {

namespace {

bool valid_bus_name(std::string_view name) {
  // Both diagnostics below spell this limit out as 47 bytes, so they must change along with
  // kNameField.
  return !name.empty() && name.size() < bus::kNameField && valid_utf8_text(name) &&
         name.find('\0') == std::string_view::npos;
}

}  // namespace

void BusHandlers::add_export(std::string_view name, std::string_view value, ExportHandler handler,
                             Vec<String>& diagnostics) {
  if (!valid_bus_name(name)) {
    diagnostics.push_back(format("bus export `{}`: a name is 1 to 47 bytes of UTF-8", name));
    return;
  }
  if (find_export(name) != nullptr) {
    diagnostics.push_back(format("bus export `{}` is registered twice; the first one stays", name));
    return;
  }
  exports_.push_back(CallExport{to_string(name), to_string(value), std::move(handler), false});
}

void BusHandlers::add_event_handler(std::string_view name, EventHandler handler, Vec<String>& diagnostics) {
  if (!valid_bus_name(name)) {
    diagnostics.push_back(format("bus event `{}`: a name is 1 to 47 bytes of UTF-8", name));
    return;
  }
  // Unlike exports, repeated names are accepted here, so one event can have several handlers, kept
  // in registration order.
  events_.push_back(EventSubscription{to_string(name), std::move(handler)});
}

// The result points into exports_, so don't hold it across a later add_export, which may move the
// elements.
CallExport* BusHandlers::find_export(std::string_view name) {
  for (CallExport& e : exports_)
    if (e.name == name) return &e;
  return nullptr;
}

}  // namespace korvex
