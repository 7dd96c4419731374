// Wrappers of the effect entities' binding.
#include "binding/EffectsBinding.h"

void LensFlareCopyTo(LensFlare* flare, Morvantis::Entity& target, int mode) { flare->CopyTo(&target, mode); }
