// A path's corner points.
#include "navigation/NavPath.h"

namespace Morvantis
{
    NavPath::~NavPath() {}
}
