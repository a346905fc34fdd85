/*
 * Keeps the table of error kinds and builds an error's log text from it, inserting the payload for
 * Text kinds only.
 */
#include "framework-rt/src/log/error.h"

#include "framework-rt/src/log/format.h"

namespace korvex {
namespace {
// Expanded from ErrorKind's own list, so a kind's value is its index.
constexpr ErrorKindInfo kKinds[kErrorKindCount] = {
#define KORVEX_X(name, payload, text, key) {#name, ErrorPayload::payload, text, key},
    KORVEX_ERROR_KINDS(KORVEX_X)
#undef KORVEX_X
};
}  // namespace

const ErrorKindInfo& error_kind_info(ErrorKind kind) { return kKinds[static_cast<int>(kind)]; }

String Error::display() const {
  const ErrorKindInfo& info = error_kind_info(kind_);
  if (info.payload == ErrorPayload::Text) return format(info.log_text, text());
  return to_string(info.log_text);
}

}  // namespace korvex
