// A mod that only asks for PlayStation button names: while a mod of this package name runs on
// the bus, every framework mod's menus show the controller's buttons by their PlayStation names
// (Cross, Circle, L1...). It registers nothing else: no menu, no actions, no exports of its own.
#include "framework/include/korvex/mod.h"

namespace korvex {

ModPackage mod_package() { return ModPackage{"korvex-ps-button-prompts", "0.1.0"}; }

void register_mod(ModBuilder& builder) {
  builder.identity("Korvex", "PlayStation prompts", "PlayStation button names in every framework mod's menus");
}

}  // namespace korvex
