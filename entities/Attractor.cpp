// Attractors: stored settings and the world's attractor list.
#include "entities/Attractor.h"

#include "scene/World.h"

namespace Morvantis
{
    // Keeps each attractor in the world's attractor list for as long as it lives: the constructor
    // puts it at the front and stores its list position, and the destructor erases by that
    // position, so no search is needed. The range, force and fade setting are plain stored values
    // that nothing here acts on.
    Attractor::Attractor()
    {
        classid = AttractorClass;
        if (world)
        {
            world->attractors.push_front(this);
            attractorentry = world->attractors.begin();
        }
    }

    Attractor::~Attractor()
    {
        if (world) world->attractors.erase(attractorentry);
    }

    int Attractor::GetClass() { return AttractorClass; }
    std::string Attractor::GetClassName() { return "Attractor"; }

    Attractor* Attractor::Create(float range, float force, Entity* parent)
    {
        Held<Attractor> attractor(new Attractor);
        attractor->SetParent(parent, true);
        attractor->range = range;
        attractor->force = force;
        // Left until the parent is set, so that the node is asked for only once the attractor has
        // its place.
        attractor->UpdateOctreeNode(false);
        return attractor.Give();
    }

    bool Attractor::GetAlphaMode() { return fadeOut; }
    void Attractor::SetAlphaMode(bool mode) { fadeOut = mode; }
    float Attractor::GetForce() { return force; }
    void Attractor::SetForce(float value) { force = value; }
    float Attractor::GetRange() { return range; }
    void Attractor::SetRange(float value) { range = value; }
    Entity* Attractor::Copy(bool, bool) { return nullptr; }
    Entity* Attractor::Instance(bool, bool) { return nullptr; }
}
