// `Error`: the one error type of the runtime and of mod callbacks, and `ErrorOr<T>`.
//
// An error is a tagged value: a kind (17 of them, tag order fixed), an optional text payload
// (static or owned) and an optional internal value that neither text shows. `display()` gives
// the log text, `key()` the string-table key of the player-facing text, `localized()` that text
// in a language (defined by the string-table module). Nothing is thrown anywhere; fallible
// functions return `ErrorOr<T>` and propagate with `TRY`.
#pragma once

#include <cstdint>
#include <new>
#include <string_view>
#include <utility>

#include "framework-rt/src/host/memory.h"

namespace korvex {

class StringTable;

#define KORVEX_ERROR_KINDS(X)                                                                       \
  X(NotInGame, None, "not in game (no player yet)", "error.not_in_game")                            \
  X(EntityGone, Internal, "the entity no longer exists", "error.entity_gone")                       \
  X(UnknownModel, Internal, "the game has no such model", "error.unknown_model")                    \
  X(WrongModelKind, Internal, "wrong kind of model", "error.wrong_model_kind")                      \
  X(ModelStreaming, Internal, "the model is still streaming in", "error.model_streaming")           \
  X(ModelNotLoaded, Internal, "the model did not stream in in time", "error.model_not_loaded")      \
  X(UnknownWeapon, Internal, "the game has no such weapon", "error.unknown_weapon")                 \
  X(NoInventory, None, "the ped has no inventory", "error.no_inventory")                            \
  X(NotFound, None, "nothing found", "error.not_found")                                             \
  X(InvalidArgument, Text, "invalid argument: {}", "error.invalid_argument")                        \
  X(Refused, Text, "the game refused: {}", "error.refused")                                         \
  X(Unsupported, Text, "not supported in this build yet: {}", "error.unsupported")                  \
  X(Io, Text, "file error: {}", "error.io")                                                         \
  X(NoSuchExport, None, "no such mod or export (or the mod isn't running)", "error.no_such_export") \
  X(Busy, None, "the other mod is busy; try again", "error.busy")                                   \
  X(Failed, Text, "failed: {}", "error.failed")                                                     \
  X(NotReady, None, "not ready yet", "error.not_ready")

enum class ErrorKind : std::uint8_t {
#define KORVEX_X(name, payload, text, key) name,
  KORVEX_ERROR_KINDS(KORVEX_X)
#undef KORVEX_X
};
inline constexpr int kErrorKindCount = 17;

enum class ErrorPayload : std::uint8_t { None, Internal, Text };

struct ErrorKindInfo {
  std::string_view name;  // "ModelStreaming"
  ErrorPayload payload;
  std::string_view log_text;  // "{}" marks the text payload
  std::string_view key;       // "error.model_streaming"
};
const ErrorKindInfo& error_kind_info(ErrorKind kind);

class [[nodiscard]] Error {
 public:
  explicit Error(ErrorKind kind, std::uint64_t internal = 0) : kind_(kind), internal_(internal) {}
  // A static text payload: the view must outlive the error (a literal).
  static Error with_static(ErrorKind kind, std::string_view text) {
    Error e(kind);
    e.static_text_ = text;
    return e;
  }
  static Error with_text(ErrorKind kind, String text) {
    Error e(kind);
    e.owned_text_ = std::move(text);
    e.owned_ = true;
    return e;
  }

  ErrorKind kind() const { return kind_; }
  std::string_view text() const { return owned_ ? std::string_view(owned_text_) : static_text_; }
  std::uint64_t internal() const { return internal_; }
  std::string_view key() const { return error_kind_info(kind_).key; }
  String display() const;
  // The player-facing text in `table`'s language, English where the table lacks the key.
  String localized(const StringTable& table) const;

 private:
  ErrorKind kind_;
  bool owned_ = false;
  std::uint64_t internal_ = 0;
  std::string_view static_text_;
  String owned_text_;
};

// Shorthands for the kinds with a text payload.
inline Error invalid_argument(std::string_view literal) {
  return Error::with_static(ErrorKind::InvalidArgument, literal);
}
inline Error failed(std::string_view literal) { return Error::with_static(ErrorKind::Failed, literal); }
inline Error io_error(String text) { return Error::with_text(ErrorKind::Io, std::move(text)); }

template <class T>
class [[nodiscard]] ErrorOr {
 public:
  ErrorOr(T value) : ok_(true) { new (&value_) T(std::move(value)); }
  ErrorOr(Error error) : ok_(false) { new (&error_) Error(std::move(error)); }
  ErrorOr(ErrorOr&& other) noexcept : ok_(other.ok_) {
    if (ok_)
      new (&value_) T(std::move(other.value_));
    else
      new (&error_) Error(std::move(other.error_));
  }
  ErrorOr& operator=(ErrorOr&& other) noexcept {
    if (this != &other) {
      destroy();
      ok_ = other.ok_;
      if (ok_)
        new (&value_) T(std::move(other.value_));
      else
        new (&error_) Error(std::move(other.error_));
    }
    return *this;
  }
  ~ErrorOr() { destroy(); }

  bool is_error() const { return !ok_; }
  explicit operator bool() const { return ok_; }
  T& value() { return value_; }
  const T& value() const { return value_; }
  T release_value() { return std::move(value_); }
  Error& error() { return error_; }
  const Error& error() const { return error_; }
  Error release_error() { return std::move(error_); }

 private:
  void destroy() {
    if (ok_)
      value_.~T();
    else
      error_.~Error();
  }
  bool ok_;
  union {
    T value_;
    Error error_;
  };
};

template <>
class [[nodiscard]] ErrorOr<void> {
 public:
  ErrorOr() = default;
  ErrorOr(Error error) : has_error_(true), error_(std::move(error)) {}
  bool is_error() const { return has_error_; }
  explicit operator bool() const { return !has_error_; }
  void release_value() {}
  Error& error() { return error_; }
  const Error& error() const { return error_; }
  Error release_error() { return std::move(error_); }

 private:
  bool has_error_ = false;
  Error error_{ErrorKind::Failed};
};

using Status = ErrorOr<void>;

}  // namespace korvex

// Evaluates an ErrorOr expression; on error returns the error from the enclosing function,
// otherwise yields the value.
#define TRY(expr)                                                   \
  ({                                                                \
    auto _korvex_try = (expr);                                      \
    if (_korvex_try.is_error()) return _korvex_try.release_error(); \
    _korvex_try.release_value();                                    \
  })
