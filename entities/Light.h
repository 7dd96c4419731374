// The base of the light kinds: a camera that renders its own shadow maps, with the shadow-map
// bookkeeping the renderer reads and the caster sets that link lights and the entities they shade.
#pragma once

#include "entities/Camera.h"

#include <map>

namespace Morvantis
{
    class Light : public Camera
    {
    public:
        // Shadow-mode bits. Scripts may write these variables; the engine's own bookkeeping keeps
        // fixed bits and slots, so a written value changes only what scripts pass in.
        static int Static;
        static int Dynamic;
        static int Buffered;
        static constexpr int StaticBit = 1;
        static constexpr int DynamicBit = 2;
        static constexpr int BufferedBit = 4;
        // Slots of the per-mode arrays.
        static constexpr int StaticSlot = 0;
        static constexpr int DynamicSlot = 1;
        static constexpr int ShadowStages = 4;

        std::list<Entity*>::iterator lightentry;
        std::list<Entity*>::iterator kindentry;
        // The octree node whose list of lights holds a point or spot light, and its place there.
        OctreeNode* lightnode = nullptr;
        std::list<Entity*>::iterator lightnodeentry;
        std::map<Entity*, bool> staticcasters;
        std::map<Entity*, bool> dynamiccasters;
        Vec2 coneangles = Vec2(0, 90);          // outer and inner half-angles
        int shadowmapsize = 512;
        // Shadow render targets, up to one per cube face, by slot; made by the renderer.
        Object* shadowbuffers[2][6] = {};
        Vec2 shadowoffsets[ShadowStages];
        unsigned char shadowmapdirty[2] = {1, 1};
        int shadowpassmodes = 0;
        bool casterrefresh = false;
        float shadowsoftness = 1;

        Light();
        virtual ~Light();
        std::string GetClassName() override;
        void QueueShadowUpdate() override;
        void RemoveFromOctree() override;
        // Takes a point or spot light off its octree node's list of lights.
        void LeaveNodeLights();
        void ClearCameraData() override;
        void InvalidateShadows() override;
        void SetMatrix(const Mat4& mat, bool global = true) override;
        void Show() override;
        void UpdateMatrix() override;
        void SetShadowMode(int mode, bool recursive = false) override;
        void SetRange(float near, float far) override;
        void Render(Object* target) override;
        int GetShadowPassModes() override;

        virtual void SetRange(float range);
        virtual void SetShadowMapSize(int size);
        virtual int GetShadowMapSize();
        // Stages outside 0..3 are ignored.
        virtual void SetShadowOffset(float x, float y, int stage);
        // (0, 0) for a stage outside 0..3.
        virtual Vec2 GetShadowOffset(int stage);
        virtual void InvalidateShadowMap(int modes);
        virtual void RenderShadowMap();
        virtual void SetShadowSoftness(float softness);
        virtual float GetShadowSoftness();

        // Releases the shadow buffers of a slot.
        void ReleaseShadowBuffers(int slot);
        // Whether the kind stays out of the octree's light lists.
        bool IsDirectional();
        // Takes an entity whose box meets the light's among its static or dynamic casters, when it
        // lies in a spot light's cone and its mode is one of the light's: the mode taken, or 0. An
        // entity inside is marked for a shadow refresh either way.
        int TakeCaster(Entity* e);
    };
}
