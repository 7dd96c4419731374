// Included first by the generated binding: the engine headers that its wrappers call, and the
// hand-written wrappers that replace generated ones (each through its TOLUA_DISABLE_ switch).
#pragma once

#include "binding/Key.h"
