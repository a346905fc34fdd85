// The sample mod: a second framework mod in the same game as the tie mod. It shows what the bus
// gives a mod: exports other mods call, an event it posts for them and one it handles.
#include <memory>

#include "framework-rt/src/host/link.h"
#include "framework-rt/src/log/log.h"
#include "framework/src/registry/mod_builder.h"
#include "framework/src/runtime/bus_runtime.h"

namespace korvex {

namespace {

constexpr std::uint32_t kSlowMs = 30;

// The values as text for the log: a text value as itself, anything else described.
String shown(std::span<const bus::Value> values) { return bus::describe(values); }

ErrorOr<bus::Values> echo(RunContext&, std::span<const bus::Value> args) {
  return bus::Values(args.begin(), args.end());
}

ErrorOr<bus::Values> relay(RunContext& ctx, std::span<const bus::Value> args) {
  if (args.size() < 2 || args[0].tag != bus::ValueTag::Text || args[1].tag != bus::ValueTag::Text)
    return invalid_argument("relay takes a mod's name and an export's name, then its arguments");
  return call_bus_export(ctx, args[0].text, args[1].text, args.subspan(2));
}

}  // namespace

ModPackage mod_package() { return ModPackage{"korvex-sample", "0.1.0"}; }

void register_mod(ModBuilder& builder) {
  builder.identity("Korvex", "sample", "a second mod on the bus");
  builder.action("menu", {}, [](RunContext&) -> Status {
    log("sample: menu opened");
    return {};
  });
  builder.bus_menu("menu");
  // Posts "sample.wave" with how many times it waved.
  auto waves = std::make_shared<std::int64_t>(0);
  builder.action("wave", {}, [waves](RunContext& ctx) -> Status {
    *waves += 1;
    bus::Values v;
    v.push_back(bus::Value::of_text("hello from the sample"));
    v.push_back(bus::Value::of_int(*waves));
    TRY(post_bus_event(ctx, "sample.wave", v));
    log("sample: waved ({})", *waves);
    return {};
  });
  auto count = std::make_shared<std::int64_t>(0);
  builder.bus_export("echo", &echo, "the arguments, back");
  builder.bus_export("count", [count](RunContext&, std::span<const bus::Value>) -> ErrorOr<bus::Values> {
    bus::Values v;
    v.push_back(bus::Value::of_int(++*count));
    return v;
  }, "calls so far");
  builder.bus_export("fail", [](RunContext&, std::span<const bus::Value>) -> ErrorOr<bus::Values> {
    return failed("the sample fails on purpose");
  });
  builder.bus_export("slow", [](RunContext&, std::span<const bus::Value>) -> ErrorOr<bus::Values> {
    const LinkTable& link = link_table();
    if (link.sleep != nullptr) (*link.sleep)(kSlowMs);
    return bus::Values{};
  }, "takes 30 ms");
  builder.bus_export("relay", &relay, "calls another mod's export");
  builder.on_event("sample.ping", [](RunContext&, std::string_view sender, std::span<const bus::Value> v) -> Status {
    log("sample: ping from {}: {}", sender.empty() ? std::string_view("an unknown mod") : sender, shown(v));
    return {};
  });
}

}  // namespace korvex
