// make_shared's control block asks whether a type-info names its tag; without RTTI the answer
// comes from this function, which libstdc++ keeps in its compiled part (whose other pieces
// would bring in threads and unwinding). Same answer as the library's own.
#include <memory>

namespace std {
bool _Sp_make_shared_tag::_S_eq(const type_info& ti) noexcept { return &ti == &_S_ti(); }
}  // namespace std
