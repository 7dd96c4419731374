// What a camera's frame asks of the parts of its world that draw outside the entity batches: the
// terrain and its vegetation layers register with their world, and the renderer reaches them
// through this alone, as the physics reaches vegetation through InstanceSource. The terrain's
// patches are entities of the world and come to the batches as every entity does.
#pragma once

namespace Morvantis
{
    class Camera;

    class FramePasses
    {
    public:
        // Before the camera collects anything: what it draws is brought up to date for the camera
        // (the terrain's heights, clipmaps and patch material).
        virtual void PrepareFrame(Camera*) {}
        // Around the batches of a camera's geometry pass (shadow modes 0) or of a light's shadow
        // pass (the light's shadow modes): culled on the GPU before the batches draw, drawn after.
        virtual void CullFrame(Camera*, int) {}
        virtual void DrawFrame(Camera*, int) {}
        // What was kept for the camera goes with it.
        virtual void ForgetCamera(Camera*) {}
        // The world's terrain quality changed: what was made at the old one goes.
        virtual void QualityChanged() {}

    protected:
        ~FramePasses() = default;
    };
}
