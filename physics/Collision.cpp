// Collision records and the response setter that scripts reach.
#include "physics/Collision.h"

#include "physics/PhysicsDriver.h"

namespace Morvantis
{
    void Collision::SetResponse(int typeA, int typeB, int response)
    {
        PhysicsDriver::GetCurrent()->SetCollisionResponse(typeA, typeB, response);
    }
}
