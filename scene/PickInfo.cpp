// The pick record.
#include "scene/PickInfo.h"
#include "core/String.h"
#include "scene/Entity.h"

namespace Morvantis
{
    std::string PickInfo::Debug()
    {
        // Only the pointer's value is printed: the surface's class need not be known here.
        const Object* hitsurface = reinterpret_cast<const Object*>(surface);
        return "{position=" + position.Debug() + ",normal=" + normal.Debug() + ",entity=" + Object::GetAddress(entity) +
               ",surface=" + Object::GetAddress(hitsurface) + ",triangle=" + String::FromInt(triangle) + "}";
    }
}
