/*
 * Passes what a mod registers on to the parts of the runtime that keep it: identity, actions,
 * hooks, scheduler and bus handlers. The builder stores none of it itself; problems found while
 * adding actions, exports and event handlers go to the diagnostics list it was given.
 */
#include "framework/src/registry/mod_builder.h"

#include "framework/src/runtime/runtime.h"

namespace korvex {

void ModBuilder::identity(std::string_view author, std::string_view note, std::string_view description) {
  runtime_.identity.author = to_string(author);
  runtime_.identity.note = to_string(note);
  runtime_.identity.description = to_string(description);
}

void ModBuilder::action(std::string_view name, Vec<std::uint32_t> default_keys, ActionHandler handler) {
  runtime_.actions.add(name, std::move(default_keys), std::move(handler), diagnostics_);
}

void ModBuilder::start_hook(Hook hook) { runtime_.start_hooks.push_back(std::move(hook)); }
void ModBuilder::unload_hook(Hook hook) { runtime_.unload_hooks.push_back(std::move(hook)); }

void ModBuilder::frame_callback(std::function<void(RunContext&)> callback) {
  runtime_.scheduler.schedule(0, [cb = std::move(callback)](RunContext& ctx) {
    cb(ctx);
    // A run at 1000 ms asks for the next one at 1001 ms, so the callback is not due again at the
    // same timestamp.
    return Keep::at(ctx.now_ms + 1);
  });
}

void ModBuilder::bus_export(std::string_view name, ExportHandler handler, std::string_view value) {
  runtime_.bus_handlers.add_export(name, value, std::move(handler), diagnostics_);
}

void ModBuilder::on_event(std::string_view name, EventHandler handler) {
  runtime_.bus_handlers.add_event_handler(name, std::move(handler), diagnostics_);
}

}  // namespace korvex
