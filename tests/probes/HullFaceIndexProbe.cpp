// Asks a box hull for the face whose index is the argument: outside 0..5 the process must end.
#include "entities/ConvexHull.h"

#include <cstdlib>

int main(int argc, char** argv)
{
    Morvantis::ConvexHull* box = Morvantis::ConvexHull::Box(1, 1, 1);
    Morvantis::Face* face = box->GetFace(argc > 1 ? std::atoi(argv[1]) : 0);
    return face ? 0 : 2;
}
