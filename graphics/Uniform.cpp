// The record of one active uniform of a linked GPU program.
#include "graphics/Uniform.h"

namespace Morvantis
{
    Uniform::Uniform() {}

    Uniform::~Uniform() {}
}
