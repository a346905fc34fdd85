// Both chord parsers, the button-name and stored-binding readers on arbitrary text: whatever
// parses must show as text that parses back to the same value, in every display form that is
// meant to be read back; whatever fails must fail with one of the fixed texts.
#include <cstdint>
#include <string_view>

#include "framework/src/input/keys.h"

using namespace korvex;

namespace {

void check(bool ok) {
  if (!ok) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  ErrorOr<KeyChord> key = parse_key_chord(text);
  if (key.is_error()) {
    const std::string_view e = key.error().text();
    check(e == kEmptyKeyBinding || e == kUnknownKeyName || e == kOneKeyOnly);
  } else {
    const KeyChord chord = key.value();
    check(chord.key() < kKeyCount);
    check((chord.code & 0x00FEFEFEu) == 0);
    const String shown = show_key_chord(chord);
    ErrorOr<KeyChord> back = parse_key_chord(shown);
    check(!back.is_error() && back.value() == chord);
    check(show_key_chord(back.value()) == shown);
  }

  ErrorOr<std::uint16_t> pad = parse_pad_chord(text);
  if (pad.is_error()) {
    const std::string_view e = pad.error().text();
    check(e == kUnknownButton || e == kTriggerInChord || e == kButtonTwice || e == kChordTooShort);
  } else {
    const std::uint16_t set = pad.value();
    check((set & ~kAllButtons) == 0 && __builtin_popcount(set) >= 2);
    for (const String& shown : {show_pad_chord_log(set), show_pad_chord_hint(set, ButtonStyle::Standard),
                                show_pad_chord_hint(set, ButtonStyle::PlayStation)}) {
      ErrorOr<std::uint16_t> back = parse_pad_chord(shown);
      check(!back.is_error() && back.value() == set);
    }
  }

  const std::optional<std::uint16_t> button = find_button(text);
  if (button) {
    check(__builtin_popcount(*button) == 1 && (*button & ~kAllButtons) == 0);
    check(!is_trigger_name(text));
    check(find_button(button_canonical_name(*button)) == button);
    check(find_button(button_display_name(*button, ButtonStyle::Standard)) == button);
    check(find_button(button_display_name(*button, ButtonStyle::PlayStation)) == button);
  }

  const std::optional<PadBinding> binding = parse_pad_binding(text);
  if (binding) {
    check(binding->held != binding->pressed);
    check(parse_pad_binding(store_pad_binding(*binding)) == binding);
  }
  return 0;
}
