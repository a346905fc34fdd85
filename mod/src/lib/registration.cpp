// The tie mod's registration with the framework.
#include "framework/src/registry/mod_builder.h"

namespace korvex {

ModPackage mod_package() { return ModPackage{"korvex-neckties", "0.1.0"}; }

void register_mod(ModBuilder& builder) {
  (void)builder;
}

}  // namespace korvex
