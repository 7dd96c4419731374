// The base of every scene object: transform, hierarchy, boxes, octree placement, world lists,
// script instance, hooks and key values.
#pragma once

#include "core/Held.h"
#include "core/Object.h"
#include "core/System.h"
#include "math/AABB.h"
#include "math/Mat4.h"
#include "math/Quat.h"
#include "math/Vec3.h"
#include "math/Vec4.h"
#include "math/dVec3.h"
#include "scene/CursorList.h"
#include "scene/EntityList.h"
#include "scene/KeyValues.h"

#include <list>
#include <map>
#include <string>
#include <vector>

struct lua_State;

namespace Morvantis
{
    class Asset;
    class Body;
    class Bone;
    class Camera;
    class CharacterController;
    class Vehicle;
    class Component;
    class ComponentBase;
    class GraphicsDriver;
    class Material;
    class Model;
    class OcclusionQuery;
    class OctreeNode;
    class PhysicsDriver;
    class PickInfo;
    class Sound;
    class Source;
    class Surface;
    class Shape;
    class World;

    class Entity : public Object
    {
    public:
        // Hook ids: plain functions taking the entity (and the camera for DrawEachHook).
        static constexpr int UpdateWorldHook = 2;
        static constexpr int UpdatePhysicsHook = 4;
        static constexpr int DrawHook = 5;
        static constexpr int DrawEachHook = 6;
        static constexpr int UpdateMatrixHook = 7;
        static constexpr int CollisionHook = 8;
        static constexpr int PostRenderHook = 9;

        static constexpr int NearViewRange = 0;
        static constexpr int MediumViewRange = 1;
        static constexpr int FarViewRange = 2;
        static constexpr int MaxViewRange = 3;
        static constexpr int InfiniteViewRange = 4;

        // Box selectors, also the flags of UpdateAABB.
        static constexpr int LocalAABB = 1;
        static constexpr int GlobalAABB = 2;
        static constexpr int RecursiveAABB = 4;

        static constexpr int RigidBodyPhysics = 1;
        static constexpr int CharacterPhysics = 2;
        static constexpr int KinematicPhysics = 3;

        static constexpr int SpherePick = 1;
        static constexpr int PolygonPick = 2;
        static constexpr int BoxPick = 3;
        static constexpr int CapsulePick = 4;

        // A position in one of the lists that hold entities, kept so that leaving costs constant time.
        typedef std::list<Entity*>::iterator ListEntry;

        // What every placement reads besides the transform comes first, on few cache lines: a
        // physics step places each moving entity, a thousand of them in a busy scene.
        GraphicsDriver* driver;             // current when the entity was made
        Body* body = nullptr;               // owned; made when the entity joins a world with a physics driver
        CharacterController* charactercontroller = nullptr;  // owned, in character mode only
        Vehicle* vehicle = nullptr;         // counted; made by Vehicle::Create
        World* world;                       // not counted; null for a prototype
        Entity* parent = nullptr;           // not counted
        CursorList<Entity*> kids;           // newest first; each kid's creation reference passes to us
        Component* component = nullptr;     // counted
        std::map<Entity*, bool> shadowlights;   // the point and spot lights whose caster sets hold us
        // Sources the entity emitted, newest first; one reference each.
        std::list<Source*> sounds;
        EntityLink octreequeueentry;
        bool hidden = false;
        bool recursiveaabbdirty = true;
        bool navigationmode = false;
        bool shadowcapable = false;
        bool shadowqueued = false;
        bool octreequeued = false;
        bool changed = false;
        bool euleranglesstale = false;      // eulerangles are to be worked out from the quaternion
        bool eulerangleslent = false;       // the script binding holds eulerangles itself
        int matrixlock = 0;
        int shadowmode = 0;
        int pickmode = 0;
        int physicsmode = RigidBodyPhysics;
        // Local placement relative to the parent (world space without one).
        Vec3 position;
        Quat quaternion;
        Vec3 scale = Vec3(1, 1, 1);
        // The global matrix: the entity's axes and origin in world space, scale included.
        Mat4 mat;
        AABB aabb;
        AABB localaabb;
        // The Euler angles of the quaternion in degrees, read through GetRotation and written through
        // StoreRotation. A placement that sets the quaternion alone (every moving body, each physics
        // step) leaves them to be worked out when next read; once the script binding has handed out
        // the field itself, they are kept current.
        Vec3 eulerangles;
        float mass = 0;
        bool masscenterset = false;
        Vec3 masscenter;
        Vec3 inertia;
        Shape* shape = nullptr;             // counted
        std::list<CharacterController*> followers;  // walkers following this entity; kept by them
        std::list<Entity*> joints;          // the joints this entity is an end of, newest first
        EntityLink worldentry;
        // The entity's number in its world, greater for newer entities, and its place in the world's
        // name index while it is on the world's entity list.
        uint64_t serial = 0;
        NameIndex::value_type* nameplace = nullptr;
        NameList::iterator nameentry;
        ListEntry kidentry;
        ListEntry octreeentry;
        EntityLink updateworldentry;
        bool onupdateworldlist = true;
        // The script instance table, held in the registry of the state it lives in, so that the
        // per-frame calls reach it without a look-up through "componenttable". Beside the link of
        // the UpdateWorld walk, which reads both for every entity: one line fetched, not two.
        int scriptreference = -2;
        lua_State* scriptstate = nullptr;
        EntityLink updatephysicsentry;
        bool onupdatephysicslist = true;
        EntityLink postrenderentry;
        bool onpostrenderlist = true;
        OctreeNode* octreenode = nullptr;
        Vec4 color[3];
        float intensity[3];
        AABB recursiveaabb;
        GraphicsDriver* graphicsdriver;
        PhysicsDriver* physicsdriver;
        // Changed only through SetKeyValue, ClearKeys and CopyTo, which keep the world's name index.
        KeyValues keys;
        bool inmodel = false;
        int collisiontype = 1;
        bool occlusioncullingmode = false;
        int viewrange = MaxViewRange;
        bool islight = false;
        bool alternatedraw = false;
        bool modelroot = false;
        float pickradius = 0.5f;
        int64_t lastdrawframe = -1;
        bool prefabinstance = false;
        std::string prefabpath;
        // The prefab base an instance was made from, counted (given back when the instance goes); a
        // prototype root's own base, not counted (the base clears it before letting the prototype go).
        Asset* prefabbase = nullptr;
        int siblingindex = 0;
        // A reference on the world taken while the entity is destroyed (HoldWorld).
        bool worldheld = false;
        // Set while the script's removal function runs.
        bool detachingscript = false;
        bool renderable = false;
        int renderablecount = 0;
        float charactercontrollerangle = 0;
        int shadowcount = 0;
        bool shadowdirty = true;
        EntityLink shadowqueueentry;
        bool hascollisionfunction = true;
        bool hasdrawfunction = true;
        bool hasdraweachfunction = true;
        std::map<Camera*, int64_t> cameradrawframes;
        bool collisionmesh = false;
        int occlusionquerygroup = 0;
        // Per camera and rendering context, the query that tests this entity; owned.
        std::map<Camera*, std::map<Object*, OcclusionQuery*>> occlusionqueries;
        // Never set by the engine: the driver counts samples instead of answering any-passed.
        bool exactocclusion = false;
        Material* material = nullptr;       // counted
        Surface* surface = nullptr;         // the entity's own mesh (a light's volume); counted
        AABB pickaabb;
        // The script class of an entity-script instance; written only by ComponentBase::InstanceEntityScript,
        // independent of component and untouched by SetScript.
        ComponentBase* scriptclass = nullptr;
        // The place in the world's list of changed entities while changed is set.
        EntityLink changedentry;
        // The box last given to the navigation mesh, whose tiles must lose the geometry when it moves.
        AABB navigationaabb;
        bool hasnavigationaabb = false;
        // Key-frame tracks, one per sequence: 7 floats a key (position x, y, z, quaternion x, y, z, w).
        std::vector<std::vector<float>> animations;
        // Names may be fewer than tracks (a missing one reads as ""); lengths are one per track.
        std::vector<std::string> animationnames;
        std::vector<int> animationlengths;
        // A model root's bones by index; holes are null. Not counted: bones leave it as they die.
        std::vector<Bone*> skeleton;

        // Set while a light's shadow pass draws an entity: moves then touch no shadow bookkeeping.
        static bool shadowlock;

        Entity();
        // With withbody false, no body even in a world with a physics driver until MakeBody: the map
        // reader's static brushes merge into models and mostly never need theirs.
        explicit Entity(bool withbody);
        virtual ~Entity();
        Entity(const Entity&) = delete;
        Entity& operator=(const Entity&) = delete;

        std::string GetClassName() override;
        std::string Debug() override;
        // The script's removal function runs here, while every part of the entity still exists
        // and its Lua value still holds it; the value lets go of it afterwards.
        void BeforeDelete() override;
        // The 88-byte record: the local matrix (16 floats), then the local box's minimum and maximum.
        void Serialize(Stream* stream) override;
        void Deserialize(Stream* stream) override;
        // Hooks of ids 2 and 4 bring the entity back onto the world list they serve.
        void AddHook(int id, void* function) override;
        void RemoveHook(int id, void* function) override;
        // Bodies keep a copy of their entity's visibility and listeners for the physics step: each
        // change to them refreshes the bodies it reaches.
        void RefreshBodies(bool kidstoo);

        // Distances between global positions; a null entity gives 0.
        virtual double GetDistanceToEntity(Entity* entity);
        virtual double GetDistance(Entity* entity);
        virtual void QueueShadowUpdate();
        virtual bool HasFunction(const std::string& name);
        virtual void ClearShadowDirty();
        virtual void AddShadowCount(int n);
        // With a camera: whether its latest render missed us; without: whether the world's latest frame did.
        virtual bool GetCulled(Camera* camera = nullptr);
        virtual void SetOcclusionCullingMode(bool mode, bool recursive = false);
        virtual bool GetOcclusionCullingMode();
        virtual int GetPhysicsMode();
        virtual void AddRenderableCount(int n);
        virtual void RemoveFromOctree();
        virtual void SetPickMode(int mode, bool recursive = false);
        virtual int GetPickMode();
        virtual void SetQuaternion(const Quat& rotation, bool global = false);
        virtual Quat GetQuaternion(bool global = false);
        virtual void LockMatrix();
        virtual void UnlockMatrix();
        virtual void ForEachKid(Entity* target);
        virtual Entity* GetParent();
        virtual Entity* GetModelRoot();
        virtual Component* GetComponent();
        virtual float GetPickRadius();
        virtual void SetPickRadius(float radius, bool recursive = false);
        virtual float GetMass();
        virtual int GetViewRange();
        // Ranges outside Near to Infinite are ignored.
        virtual void SetViewRange(int range, bool recursive = false);
        virtual void ApplyScale();
        virtual void BuildProxySurface();
        virtual bool OctreeBoxIntersects(const Vec3& point, float radius);
        virtual void SetScriptString(const std::string& name, const std::string& value);
        virtual std::string GetScriptString(const std::string& name);
        virtual void SetScriptObject(const std::string& name, Object* value);
        virtual Object* GetScriptObject(const std::string& name);
        virtual bool GetScriptBool(const std::string& name);
        virtual void SetScriptFloat(const std::string& name, float value);
        virtual float GetScriptFloat(const std::string& name);
        virtual void ReservedScriptOperation1();
        virtual void ReservedScriptOperation2();
        // Detaches the present script (its "Delete", else "Release", else "Detach" runs), then attaches
        // a new instance of the script class at path; an empty path only detaches.
        virtual bool SetScript(const std::string& path, bool start = true, uint64_t source = 0);
        virtual void SetAlternateDraw(bool mode);
        virtual bool GetAlternateDraw();
        virtual void SerializeKids(Stream* stream);
        virtual void DeserializeKids(Stream* stream);
        virtual void ClearCameraData();
        virtual void InvalidateShadows();
        virtual void SetChangedFlag();
        virtual void UpdateOctreeNode(bool now);
        virtual void SetPosition(const dVec3& position, bool global = false);
        virtual void SetPosition(const Vec3& position, bool global = false);
        virtual void SetPosition(float x, float y, float z, bool global = false);
        virtual void Translate(float x, float y, float z, bool global = false);
        virtual void Translate(const Vec3& offset, bool global = false);
        virtual void Turn(const Vec3& angles, bool global = false);
        virtual void Turn(float pitch, float yaw, float roll, bool global = false);
        // Calls the script function of that name as a method, with the extra object when there is one;
        // false when there is no such function. It throws what the look-up raises and Lua's memory
        // error, as Interpreter::Throwing::Invoke does; HasFunction and the script values' accessors
        // throw what their look-ups raise.
        virtual bool CallFunction(const std::string& name, Object* extra = nullptr);
        // Calls "Start" with deletion deferred; false when the function released the entity's last
        // reference or its world, which takes it along: it is gone, or about to go, then.
        bool CallStart();
        // CallStart on what a maker made and has not handed out: the entity, or null where its
        // "Start" released it. A "Start" that throws (its look-up's error, Lua's memory error) lets
        // the entity go first, so that nothing the script never received stays in the world.
        template <typename T> static T* Started(T* made)
        {
            Held<T> held(made);
            if (!made->CallStart())
            {
                held.Give();
                return nullptr;
            }
            return held.Give();
        }
        virtual void SetRotation(const Vec3& rotation, bool global = false);
        virtual void SetRotation(const Quat& rotation, bool global = false);
        virtual void SetRotation(float pitch, float yaw, float roll, bool global = false);
        virtual void SetScale(float scale);
        virtual void SetScale(const Vec3& scale);
        virtual void SetScale(float x, float y, float z);
        virtual Vec3 GetPosition(bool global = false);
        virtual Vec3 GetRotation(bool global = false);
        // The local Euler angles, worked out now if a placement left them.
        const Vec3& LocalRotation()
        {
            if (euleranglesstale)
            {
                eulerangles = Vec3(quaternion);
                euleranglesstale = false;
            }
            return eulerangles;
        }
        // Angles kept as given (the quaternion need not turn back into them exactly).
        void StoreRotation(const Vec3& angles)
        {
            eulerangles = angles;
            euleranglesstale = false;
        }
        // The Euler angles follow the quaternion just set.
        void FollowQuaternion()
        {
            if (eulerangleslent) eulerangles = Vec3(quaternion);
            else euleranglesstale = true;
        }
        // The field itself, for the script binding, which may keep it: current from now on.
        Vec3& LendRotation()
        {
            LocalRotation();
            eulerangleslent = true;
            return eulerangles;
        }
        virtual Vec3 GetScale(bool global = false);
        // Global: a copy of mat; local: built from position, quaternion and scale.
        virtual Mat4 GetMatrix(bool global = true);
        virtual void SetCollisionType(int type, bool recursive = false);
        virtual int GetCollisionType();
        virtual void SetColor(float r, float g, float b);
        virtual void SetColor(float r, float g, float b, float a, int index = 0, bool recursive = false);
        virtual void SetColor(const Vec4& color, int index = 0, bool recursive = false);
        virtual Vec4 GetColor(int index = 0);
        virtual void SetIntensity(float intensity, int index = 0, bool recursive = false);
        virtual float GetIntensity(int index = 0);
        virtual void Move(const Vec3& offset, bool global = false);
        virtual void Move(float x, float y, float z, bool global = false);
        virtual void AlignToVector(float x, float y, float z, int axis = 2, float rate = 1, float roll = 0);
        virtual void AlignToVector(const Vec3& direction, int axis = 2, float rate = 1, float roll = 0);
        // A null target does nothing.
        virtual void Point(Entity* target, int axis = 2, float rate = 1, float roll = 0);
        virtual void SetMatrix(const Mat4& mat, bool global = true);
        virtual AABB GetAABB(int mode = GlobalAABB);
        virtual void InvalidateAABB();
        virtual void UpdateAABB(int flags);
        virtual int CountKeys();
        virtual std::string GetKeyName(int index);
        virtual void Hide();
        virtual void Show();
        virtual void UpdateMatrix();
        virtual void UpdateGlobalMatrix();
        virtual void BuildMatrix();
        virtual void UpdateKidBodies();
        virtual int CountChildren();
        virtual Entity* GetChild(int index);
        virtual void SetParent(Entity* parent, bool global = false);
        // True when the parent is this entity or one of its descendants. An entity without kids
        // answers at once; one with kids walks the parent's ancestors.
        bool ClosesLoop(Entity* parent);
        virtual bool Hidden();
        virtual void SetNavigationMode(bool mode, bool recursive = false);
        virtual bool GetNavigationMode();
        virtual void CacheBoneModel();
        // Animation: sequences of key-frame tracks, sampled and blended into the local placement.
        virtual void RemoveAnimationSequence(int sequence);
        // The index of the new sequence, -1 when the sequence does not exist.
        virtual int ExtractAnimationSequence(int sequence, int start, int length);
        virtual void CopyAnimations(Entity* source);
        // The index of the last sequence after loading the file's tracks, -1 when it does not load.
        virtual int LoadAnimation(const std::string& path);
        // The identity for a key or sequence that does not exist.
        virtual Mat4 GetAnimationFrame(int key, int sequence = 0);
        virtual int CountAnimations();
        virtual int GetAnimationLength(int sequence = 0, bool recursive = true);
        virtual int GetAnimationLength(const std::string& name, bool recursive = true);
        virtual Bone* GetBone(int index);
        // A time that is not finite is ignored.
        virtual void SetAnimationFrame(double time, float blend = 1, int sequence = 0, bool recursive = true);
        virtual void SetAnimationFrame(double time, float blend, const std::string& name, bool recursive = true);
        // Letter case is ignored; -1 when no sequence has the name.
        virtual int FindAnimationSequence(const std::string& name);
        virtual std::string GetAnimationSequenceName(int index);
        virtual void SetAnimationSequenceName(int index, const std::string& name);
        virtual void UpdateBoneAABB(bool recursive);
        // Merges the subtree's geometry into the target model; kids named "collision..." are skipped.
        virtual void CollapseInto(Model* target);
        virtual void SetShadowMode(int mode, bool recursive = false);
        virtual int GetShadowMode();
        virtual Mat4 GetRenderMatrix();
        virtual void SetPickAABB(float x0, float y0, float z0, float x1, float y1, float z1);
        virtual AABB GetPickAABB();
        // Moves the emitted sources to the entity and drops those that have stopped.
        virtual void UpdateSoundPositions();
        // Plays the sound at the entity, following it; nothing without a sound driver.
        virtual void EmitSound(Sound* sound, float range = 50, float volume = 1, float pitch = 1, bool loop = false);
        // Plays the caller's source at the entity, following it; the caller keeps its reference.
        virtual void EmitSound(Source* source);

        // Rendering: the per-camera draw step, batches, material and occlusion tests.
        virtual void DrawKids(Camera* camera, bool flag);
        virtual void CollectBatches(Camera* camera, bool recursive);
        virtual void SetMaterial(Material* material, bool recursive = false);
        // A path that does not load leaves the entity without a material; false then.
        virtual bool SetMaterial(const std::string& path, bool recursive = false);
        virtual Material* GetMaterial();
        virtual void Draw(Camera* camera, bool recursive, bool flag);
        // The query for the camera and the current context, made when a camera is rendering.
        virtual OcclusionQuery* GetCameraData(Camera* camera);
        // True when the last result says no pixel of the box passed.
        virtual bool TestOcclusion(Camera* camera, bool fallback);
        // Rebuilds the entity's own mesh; nothing for most kinds.
        virtual void BuildMesh();
        virtual Surface* GetEntitySurface();
        // Deletes every occlusion query the entity holds.
        void DeleteOcclusionQueries();
        // Destructors that call into Lua first hold the world: a removal function may release it,
        // and it must stay until the destruction no longer touches it. Released at the end of ~Entity.
        void HoldWorld();

        // Physics: mass, shape and forces go to the body; the simulation places the entity between
        // its last two steps.
        virtual Mat4 GetPhysicsMatrix();
        virtual void SetFriction(float staticfriction, float kineticfriction);
        virtual bool GetGravityMode();
        virtual void SetGravityMode(bool mode);
        virtual void UpdatePhysicsInterpolation(double fraction);
        virtual void SetSweptCollisionMode(bool mode);
        virtual bool GetSweptCollisionMode();
        virtual void SetMass(float mass);
        virtual void SetMass(float mass, float cx, float cy, float cz, float ix, float iy, float iz);
        virtual void AddForce(float x, float y, float z, bool global = true);
        virtual void AddForce(const Vec3& force, bool global = true);
        virtual void AddTorque(const Vec3& torque, bool global = true);
        virtual void AddTorque(float x, float y, float z, bool global = true);
        virtual Vec3 GetVelocity(bool global = true);
        virtual Vec3 GetPointVelocity(const Vec3& point);
        virtual Vec3 GetPointVelocity(float x, float y, float z);
        virtual Vec3 GetOmega(bool global = true);
        virtual void SetVelocity(const Vec3& velocity, bool global = true);
        virtual void SetOmega(const Vec3& omega, bool global = true);
        // Does nothing in every kind; scripts may call it.
        virtual void OnCollision(Entity* entity, const Vec3& position, const Vec3& normal, float speed);
        virtual void PhysicsSetRotation(float pitch, float yaw, float roll, float strength = 0.5f);
        virtual void PhysicsSetRotation(const Quat& rotation, float strength = 0.5f);
        virtual void PhysicsSetPosition(float x, float y, float z, float strength = 0.5f);
        virtual void AddPointForce(float fx, float fy, float fz, float px, float py, float pz, bool global = true);
        virtual void AddPointForce(const Vec3& force, const Vec3& position, bool global = true);
        virtual void SetShape(Shape* shape);
        virtual void SetShape();
        virtual void SetShape(Shape* shape, const Mat4& matrix);
        virtual Shape* GetShape();
        // A shape from the geometry of the models here (and below, when recursive): one mesh, or
        // with dynamic one hull per surface; false, keeping the old shape, when there is none.
        virtual bool BuildShape(bool dynamic = false, bool recursive = true);
        // Adds this entity's geometry, in the root's space: into the list's one surface, or with
        // dynamic as new surfaces; then the kids' when recursive.
        virtual void AddKidShape(std::vector<Surface*>& list, Entity* root, bool dynamic, bool recursive);
        // Convex hulls (or with hulls false, meshes) of the models here and below whose "name" begins
        // with "collision", in the root's space (this entity's without one), added to the shape; those
        // models hide. Without a shape one is made and set here. False when nothing was added.
        virtual bool BuildShapeFromCollisionKids(Shape* shape = nullptr, Entity* root = nullptr, bool hulls = true);
        // The shape from the direct kids flagged collisionmesh, in this entity's space: one hull per
        // brush when none is a model, else one mesh of the models' triangles and the brushes' faces.
        // The old shape goes first; false when the kids give nothing.
        virtual bool BuildShapeFromMeshes();
        virtual void AddBuoyancyForce(float a, float b, float c, float d, float e = 1, float f = 0.1f);
        // Mode 0 none, 1 rigid body, 2 character, 3 kinematic; any other value is fatal.
        virtual void SetPhysicsMode(int mode);
        virtual void SetCharacterControllerAngle(float angle);
        virtual float GetCharacterControllerAngle();
        virtual void SetInput(float angle, float move, float strafe = 0, float jump = 0, bool crouch = false, float maxaccel = 1, float maxdecel = 0.5f, bool detailed = false);
        virtual bool GetAirborne();
        virtual bool GetCrouched();
        // Navigation of a walker over its world's navigation mesh; false outside character mode.
        virtual bool GoToPoint(float x, float y, float z, float speed = 1.4f, float maxaccel = 1);
        virtual bool GoToPoint(const Vec3& point, float speed = 1.4f, float maxaccel = 1);
        virtual bool Follow(Entity* target, float speed = 1.4f, float maxaccel = 1);
        virtual void Stop();

        // Copies get data of their own, instances share their kind's heavy data. Each kind makes its
        // own; kinds that cannot be duplicated answer null.
        virtual Entity* Copy(bool recursive = true, bool callstart = true);
        virtual Entity* Instance(bool recursive = true, bool callstart = true);
        // Carries the settings, physics and script values over; the mode is left to the kinds.
        virtual void CopyTo(Entity* target, int mode);
        // Copies (mode 1) or instances every kid onto the target; the copies end up in reverse order.
        virtual void CopyKids(Entity* target, int mode, bool callstart = false);
        // The close of every Copy and Instance: the kids in the same mode when recursive, then the
        // copy's "Start" when asked. Returns the copy; one that script code took away on the way is
        // neither worked on nor started.
        Entity* CopyKidsAndStart(Entity* copy, int mode, bool recursive, bool callstart);
        // Held by a maker of entities whose work runs script code (every Copy and Instance, a
        // prefab's load) from its start: that code (script values, the kids' copies, "Start"
        // functions, a finalizer at any Lua allocation) may release the source, what is made or
        // their world, which then go once the maker is over.
        class MakerHold
        {
        public:
            // What was made, or null where it went; the deletions wait no longer.
            Entity* Result(Entity* made);

        private:
            System::GCSuspension suspended;
        };
        // Whether the entity outlives the deletions that wait: its count above 0, and its world's,
        // which deletes its entities whatever their counts.
        bool Kept();
        // The segment p0 to p1 (a swept sphere with a radius) against the entity by its pick mode, and
        // its kids when recursive; closest keeps the nearest hit. A miss leaves the pick as it was.
        virtual bool Pick(const Vec3& p0, const Vec3& p1, PickInfo& pick, float radius = 0, bool closest = false,
                          bool recursive = false, int collisiontype = 0);

        // The "Collision" script function and the CollisionHook functions, after a physics step.
        bool CallCollision(Entity* other, const Vec3& position, const Vec3& normal, float speed);
        bool CallCollisionHooks(Entity* other, const Vec3& position, const Vec3& normal, float speed);
        bool CallHooksOf(int id) { return CallHooks(id); }

        Entity* FindChild(const std::string& name);
        std::string GetKeyValue(const std::string& key, const std::string& defaultvalue = "");
        void SetKeyValue(const std::string& key, const std::string& value);
        void ClearKeys();
        // Takes the source's key values, the name too.
        void CopyKeys(Entity* source);
        // True while the entity is on its world's entity list, and so in its name index.
        bool OnNameIndex() const;
        bool Active();
        // Gives an entity made without its body the body it would have had by now, from its collision
        // type, matrix and scale: for one whose mass, shape, swept and physics modes are the defaults
        // still. Nothing when it has a body, or has no world or physics driver.
        void MakeBody();

        // Pushes the script function named by the string at the stack index, the script table and the
        // extra object when there is one; the number of arguments pushed, or -1 (and nothing pushed)
        // when there is no function. The world's walks call it inside one protected call of their own.
        int PushFunctionCall(int name, Object* extra);

        // The angular velocity, in degrees per time unit, that turns q0 into q1 in step.
        static Vec3 CalcAverageOmega(const Quat& q0, const Quat& q1, double step);

        // Conversions from src's space into dst's, through the entities' global matrices as they stand;
        // a null entity means world space. The entity forms of Transform are these under other names.
        static Vec3 TransformPoint(const Vec3& point, Entity* src, Entity* dst);
        static Vec3 TransformPoint(float x, float y, float z, Entity* src, Entity* dst);
        static Vec3 TransformVector(const Vec3& vector, Entity* src, Entity* dst);
        static Vec3 TransformVector(float x, float y, float z, Entity* src, Entity* dst);
        static Vec3 TransformNormal(float x, float y, float z, Entity* src, Entity* dst);
        // Euler angles in degrees.
        static Vec3 TransformRotation(float pitch, float yaw, float roll, Entity* src, Entity* dst);
        static Quat TransformRotation(const Quat& rotation, Entity* src, Entity* dst);
        // As TransformRotation, each stage read back through Euler angles.
        static Quat TransformRotationViaEuler(const Quat& rotation, Entity* src, Entity* dst);

    private:
        // The last entity and parent that ClosesLoop found free of a loop, forgotten at any change of
        // the hierarchy.
        static Entity* loopfreechild;
        static Entity* loopfreeparent;
        static void ForgetLoopCheck();
        // What follows a matrix set outright: kids, boxes, octree, body, sounds and hooks hear of it.
        void MatrixPlaced();
        // Runs the functions registered under the hook id with the entity; true when there was one.
        bool CallHooks(int id);
        // Pushes the script instance table (from the component), or nothing; true when pushed. It
        // raises: inside protected work only.
        bool PushScriptTable();
        void ForgetScriptTable();
        // Pushes the script function of that name and the script table, protected; false, with
        // nothing pushed, where there is none. Throws what the look-up raises.
        bool ThrowingPushFunction(const char* name);
        // Calls the removal function of that name on a release path, where nothing may throw: its
        // look-up is protected, and its error waits for the script's call (ScriptBoundary::Defer).
        // True when the search for a removal function ends here: it ran, or its look-up failed.
        bool CallRemovalFunction(const char* name);
        // Lets go of the script's component and its table; the bodies no longer call its hooks.
        void DropComponent();
        // Sets the entity's "script" field to nil where it is present, unless the entity goes.
        void ClearScriptField();
        // SetScript's work, run with deletion deferred.
        bool AttachScript(const std::string& path, bool start, uint64_t source);
    };
}
