#include "app/FontConfigWarmUp.h"

#include <fontconfig/fontconfig.h>

// fontconfig sets its configuration once, atomically: a caller that comes
// while the load is under way makes its own and keeps the first that lands.
FontConfigWarmUp::FontConfigWarmUp() : step_([] { FcInit(); }) {}
