// Reads index 2 of a Vec2: the process must end with the fatal error.
#include "math/Vec2.h"

int main()
{
    Morvantis::Vec2 v(1, 2);
    return int(v[2]);
}
