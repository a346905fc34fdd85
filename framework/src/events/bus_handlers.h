// What a mod offers other mods on the bus: named exports they call through this copy's command
// entry, and handlers for the events they post. Both registries belong to the runtime and are
// filled while the mod registers; they are released with it.
//
// An export runs on the caller's thread while this copy's busy flag is held, with the decoded
// arguments and the current time; its result values (or its error's display text) go back to
// the caller. An event handler runs on the home thread in the tick's events step, with the
// sender's package name and the decoded payload.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string_view>

#include "framework-rt/src/engine/bus_values.h"
#include "framework-rt/src/host/memory.h"
#include "framework-rt/src/log/error.h"
#include "framework/src/runtime/run_context.h"

namespace korvex {

using ExportHandler = std::function<ErrorOr<bus::Values>(RunContext&, std::span<const bus::Value>)>;
using EventHandler = std::function<Status(RunContext&, std::string_view sender, std::span<const bus::Value>)>;

struct CallExport {
  String name;
  String value;  // the value text other mods see in the export list
  ExportHandler handler;
  bool running = false;
};

struct EventSubscription {
  String name;
  EventHandler handler;
};

class BusHandlers {
 public:
  // Names are 1 to 47 bytes of UTF-8; a bad or repeated name leaves a diagnostic.
  void add_export(std::string_view name, std::string_view value, ExportHandler handler, Vec<String>& diagnostics);
  void add_event_handler(std::string_view name, EventHandler handler, Vec<String>& diagnostics);

  CallExport* find_export(std::string_view name);
  const Vec<CallExport>& exports() const { return exports_; }
  const Vec<EventSubscription>& event_handlers() const { return events_; }
  Vec<EventSubscription>& event_handlers() { return events_; }

 private:
  Vec<CallExport> exports_;
  Vec<EventSubscription> events_;
};

}  // namespace korvex
