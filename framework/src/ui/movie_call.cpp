// Calling movie functions and reading movie variables: queued for the detour, or direct.
#include "framework/src/game/natives.h"
#include "framework/src/ui/movie.h"
#include "framework/src/ui/movie_detour.h"
#include "framework/src/ui/movie_queue.h"

namespace korvex {

namespace gm = game::movie;

namespace {

// The state and view checks every call and read starts with.
MovieCall check(const MovieHandle& movie, std::string_view path) {
  // The movie's state, the view's type and the path are tested in that order, since the type test
  // reads through `instance->view`, which is known to be non-null only after movie_ready.
  MovieCall c;
  if (!movie_ready(movie)) return c;  // not ready: try again next frame
  c.outcome = MovieCall::Failed;
  const std::uintptr_t base = known_game_base();
  if (base == 0 || reinterpret_cast<std::uintptr_t>(movie.instance->view->vtable) != base + gm::kViewType) {
    c.error = movie_error::kNotAs3;
    return c;
  }
  // The path reaches the game through `c_str()`, where a NUL ends it: "a\0b" would address the
  // member "a" instead of being refused.
  if (path.find('\0') != std::string_view::npos) {
    c.error = movie_error::kPathNul;
    return c;
  }
  c.outcome = MovieCall::Done;
  return c;
}

// Both conditions count: load_movie adds an entry only while the detour is installed, and once the
// detour is removed its state reads NotTried, so calls turn direct again.
bool queued_mode(const MovieHandle& movie) {
  return movie_detour_state() == DetourState::Installed && movie_queue::has_entry(movie.instance);
}

// Tying enter and leave to the object's lifetime leaves the section on every way out of the scope.
// The instance must outlive it.
struct Critical {
  explicit Critical(gm::MovieInstance* i) : instance(i) { game_function<gm::CriticalFn>(gm::kEnterCritical)(instance); }
  ~Critical() { game_function<gm::CriticalFn>(gm::kLeaveCritical)(instance); }
  gm::MovieInstance* instance;
};

void release_result(gm::GameValue& result) {
  if ((result.flags & gm::kValueManaged) != 0) game_function<gm::ReleaseValueFn>(gm::kReleaseValue)(&result);
}

// Built from a null argument to get the record's other fields filled in, then retyped, so a result
// the game leaves unwritten reads as undefined.
gm::GameValue undefined_value() {
  gm::GameValue v = to_game_value(MovieArg::null(), nullptr);
  v.type = gm::kTypeUndefined;
  return v;
}

}  // namespace

MovieCall call_movie(MovieHandle& movie, std::string_view path, std::span<const MovieArg> args) {
  MovieCall c = check(movie, path);
  if (c.outcome != MovieCall::Done) return c;
  if (queued_mode(movie)) {
    // A refusal waiting for this path is answered to the present call, which is then not queued.
    if (movie_queue::take_refusal(movie.instance, path)) {
      c.outcome = MovieCall::Failed;
      c.error = movie_error::kNoSuchMember;
      return c;
    }
    // Done means queued here, not carried out: `c.result` gets no value on this path. `args` only
    // views the caller's array, so the operation carries its own list.
    movie_queue::Operation op;
    op.kind = movie_queue::Operation::Call;
    op.path = to_string(path);
    op.args.reserve(args.size());
    for (const MovieArg& a : args) op.args.push_back(movie_queue::queued(a));
    (void)movie_queue::push(movie.instance, std::move(op));
    return c;
  }
  // Direct: NUL-terminated copies of the path and the texts, then the invoke.
  const String cpath = to_string(path);
  // Sized once and never grown, because `values` may hold pointers from `texts[i].c_str()`; a
  // reallocation would leave them dangling before the invoke.
  Vec<String> texts(args.size());
  Vec<gm::GameValue> values(args.size());
  for (std::size_t i = 0; i < args.size(); ++i) {
    // A text with an embedded NUL leaves its slot empty instead of being cut short at the NUL.
    if (args[i].tag == MovieArg::Str && args[i].text.find('\0') == std::string_view::npos)
      texts[i] = to_string(args[i].text);
    values[i] = to_game_value(args[i], texts[i].c_str());
  }
  gm::GameValue result = undefined_value();
  std::int32_t ok;
  {
    Critical section(movie.instance);
    gm::MovieView* view = movie.instance->view;
    ok = view->vtable->invoke(view, cpath.c_str(), &result, values.data(), static_cast<std::uint32_t>(values.size()));
  }
  if (ok == 0) {
    c.outcome = MovieCall::Failed;
    c.error = movie_error::kNoSuchMember;
    release_result(result);
    return c;
  }
  // Converted before the release, since a string result is only a pointer that the release may
  // invalidate.
  c.result = from_game_value(result);
  release_result(result);
  return c;
}

// Every failed check becomes an empty optional, so the caller can't tell "not ready" from a bad
// path. In queued mode the answer comes from the queue and the movie isn't touched here.
std::optional<MovieValue> read_movie_variable(MovieHandle& movie, std::string_view path) {
  if (check(movie, path).outcome != MovieCall::Done) return std::nullopt;
  if (queued_mode(movie)) return movie_queue::read_result(movie.instance, path, true);
  const String cpath = to_string(path);
  gm::GameValue result = undefined_value();
  std::int32_t ok;
  {
    Critical section(movie.instance);
    gm::MovieView* view = movie.instance->view;
    ok = view->vtable->get_variable(view, &result, cpath.c_str());
  }
  std::optional<MovieValue> value;
  if (ok != 0) value = from_game_value(result);
  release_result(result);
  return value;
}

}  // namespace korvex
