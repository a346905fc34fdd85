// The sample mod: a second framework mod in the same game as the tie mod. It shows what the bus
// gives a mod: a menu the controller picker lists, exports other mods call, an event it posts
// for them and one it handles.
#include <memory>

#include "framework-rt/src/host/link.h"
#include "framework-rt/src/log/log.h"
#include "framework/include/korvex/mod.h"

namespace korvex {

namespace {

constexpr std::uint32_t kSlowMs = 30;
constexpr std::uint32_t kRootPage = 1;

// The counters behind the menu, the action and the exports, which all hold the same object through
// a shared pointer. `waves` grows in wave(), `calls` in the "count" export.
struct SampleState {
  std::int64_t waves = 0;
  std::int64_t calls = 0;
};

// Shared by the menu row and the "wave" action. The count goes up before the event is posted, so
// the event carries the new number: the first wave sends 1.
Status wave(RunContext& ctx, SampleState& state) {
  state.waves += 1;
  bus::Values v;
  v.push_back(bus::Value::of_text("hello from the sample"));
  v.push_back(bus::Value::of_int(state.waves));
  TRY(post_bus_event(ctx, "sample.wave", v));
  log("sample: waved ({})", state.waves);
  return {};
}

// One page: "Wave" posts the event, "Waves so far" shows the count.
class SampleMenu : public MenuHandler {
 public:
  explicit SampleMenu(std::shared_ptr<SampleState> state) : state_(std::move(state)) {}
  ErrorOr<MenuPage> root_page(RunContext&) override {
    Vec<MenuRow> rows;
    rows.push_back(with_help(new_row("Wave", RowValue::action()), "Posts sample.wave for the other mods"));
    // An action row by type, but on_event reacts to row 0 alone, so activating this one does
    // nothing.
    MenuRow count = new_row("Waves so far", RowValue::action());
    count.detail = format("{}", state_->waves);
    rows.push_back(std::move(count));
    return new_page(kRootPage, "Sample", std::move(rows));
  }
  Status on_event(RunContext& ctx, MenuState& menu, const MenuEvent& event) override {
    // Row 0 is "Wave" by the order in root_page. This index and rows[1] below must change together
    // with that order.
    if (event.kind != MenuEventKind::Activated || event.row != 0) return {};
    TRY(wave(ctx, *state_));
    // The detail is text made when the page was built, so it has to be written again after a wave.
    // The top page is asked for only while the menu is open.
    if (MenuPage* page = menu.open() ? &menu.top() : nullptr) page->rows[1].detail = format("{}", state_->waves);
    return {};
  }

 private:
  std::shared_ptr<SampleState> state_;
};

// `args` is a view of values owned elsewhere, so the result is built as a copy.
ErrorOr<bus::Values> echo(RunContext&, std::span<const bus::Value> args) {
  return bus::Values(args.begin(), args.end());
}

ErrorOr<bus::Values> relay(RunContext& ctx, std::span<const bus::Value> args) {
  // The size is tested first, which makes reading args[0] and args[1] valid.
  if (args.size() < 2 || args[0].tag != bus::ValueTag::Text || args[1].tag != bus::ValueTag::Text)
    return invalid_argument("relay takes a mod's name and an export's name, then its arguments");
  // The two names are stripped before the call: relay with "korvex-sample", "echo" and 5 calls
  // echo with 5 alone. The result or error of that call is returned unchanged.
  return call_bus_export(ctx, args[0].text, args[1].text, args.subspan(2));
}

}  // namespace

ModPackage mod_package() { return ModPackage{"korvex-sample", "0.1.0"}; }

void register_mod(ModBuilder& builder) {
  // The menu and the lambdas below each keep a copy of this pointer, so the state lives on after
  // register_mod returns.
  auto state = std::make_shared<SampleState>();
  builder.identity("Korvex", "sample", "a second mod on the bus");
  add_menu(builder, std::make_shared<SampleMenu>(state));
  builder.action("wave", {}, [state](RunContext& ctx) { return wave(ctx, *state); });
  builder.bus_export("echo", &echo, "the arguments, back");
  builder.bus_export(
      "count",
      [state](RunContext&, std::span<const bus::Value>) -> ErrorOr<bus::Values> {
        bus::Values v;
        // Raised before it is read, so the first call answers 1.
        v.push_back(bus::Value::of_int(++state->calls));
        return v;
      },
      "calls so far");
  builder.bus_export("fail", [](RunContext&, std::span<const bus::Value>) -> ErrorOr<bus::Values> {
    return failed("the sample fails on purpose");
  });
  builder.bus_export(
      "slow",
      [](RunContext&, std::span<const bus::Value>) -> ErrorOr<bus::Values> {
        const LinkTable& link = link_table();
        // The link table may have no sleep function; the export then returns at once with the same
        // empty result.
        if (link.sleep != nullptr) (*link.sleep)(kSlowMs);
        return bus::Values{};
      },
      "takes 30 ms");
  builder.bus_export("relay", &relay, "calls another mod's export");
  // Registered once the game runs, after the copy joined the bus: published then.
  builder.start_hook([state](RunContext& ctx) -> Status {
    // Reads the counter at call time, so the answer includes waves made from the menu as well as
    // from the action.
    return add_bus_export(
        ctx, "waves",
        [state](RunContext&, std::span<const bus::Value>) -> ErrorOr<bus::Values> {
          bus::Values v;
          v.push_back(bus::Value::of_int(state->waves));
          return v;
        },
        "waves so far");
  });
  builder.on_event("sample.ping", [](RunContext&, std::string_view sender, std::span<const bus::Value> v) -> Status {
    // An empty sender name is logged as "an unknown mod" rather than as a gap in the line.
    log("sample: ping from {}: {}", sender.empty() ? std::string_view("an unknown mod") : sender, bus::describe(v));
    return {};
  });
}

}  // namespace korvex
