// The map reader's entity records: the common part every record holds, the kind parts that make
// each kind of entity (or are read past), prefab references, and shapes.
#include "scene/Map.h"

#include "core/Debug.h"
#include "core/FileSystem.h"
#include "core/Held.h"
#include "core/Stream.h"
#include "core/String.h"
#include "core/System.h"
#include "entities/Attractor.h"
#include "entities/Bone.h"
#include "entities/Brush.h"
#include "entities/Camera.h"
#include "entities/Decal.h"
#include "entities/DirectionalLight.h"
#include "entities/Emitter.h"
#include "entities/Face.h"
#include "entities/LensFlare.h"
#include "entities/Listener.h"
#include "entities/Model.h"
#include "entities/Pivot.h"
#include "entities/PointLight.h"
#include "entities/SpotLight.h"
#include "graphics/Material.h"
#include "graphics/Texture.h"
#include "math/Mat4.h"
#include "math/Quat.h"
#include "physics/PhysicsDriver.h"
#include "physics/Shape.h"
#include "scene/Entity.h"
#include "scene/ModelFactory.h"
#include "scene/Prefab.h"

namespace Morvantis
{
    namespace
    {
        // Restores a flag when the scope ends, however it ends.
        struct KeepAxes
        {
            // Holds what Face::keepaxes was on entry, so scopes can nest and each puts back the
            // value it found.
            bool previous;
            // The flag can be raised here but not lowered: with keepaxes already true,
            // KeepAxes(false) leaves it true for the inner scope.
            explicit KeepAxes(bool on) : previous(Face::keepaxes) { Face::keepaxes = on || previous; }
            ~KeepAxes() { Face::keepaxes = previous; }
        };

        // Kinds whose matrix setters and update are the entity's own, so that placing them needs no
        // more than the update.
        bool PlacedByMatrixAlone(int classid)
        {
            // Place writes position, scale and quaternion straight into entities of these kinds. A
            // kind that does more in its own setters must not be added here, or that work would be
            // skipped.
            return classid == BrushClass || classid == ModelClass || classid == PivotClass;
        }

        // Counts one level of ReadEntity for as long as the call is open. ReadEntity has many ways
        // out, a throw among them, and the destructor undoes the count on each of them.
        struct Depth
        {
            // A reference to the reader's own counter, not a copy, so nested calls see the levels
            // opened above them.
            int& depth;
            explicit Depth(int& d) : depth(d) { ++depth; }
            ~Depth() { --depth; }
        };
    }

    // What every record holds before its prefab reference or entity fields.
    struct Map::RecordHead
    {
        // Stays 0 in maps before Since::RecordSizes. SkipRecord then has no end to seek to and
        // must read through the kids instead.
        int recordsize = 0;
        // Where the record's fields begin, after its size.
        int64_t start = 0;
        int classid = 0, index = 0;
        int shadowmode = 0;
        // Position, rotation and scale of maps before the local matrix.
        float placement[9] = {0, 0, 0, 0, 0, 0, 1, 1, 1};
        // Filled from Since::Quaternions on. Both forms are kept because the Euler angles are
        // handed to StoreRotation as they were stored instead of being worked out from the
        // quaternion.
        float euler[3] = {0, 0, 0}, quaternion[4] = {0, 0, 0, 1};
        Mat4 matrix;
        // Anything but 0 makes the record a prefab reference, whose fields after the head differ
        // from those of a plain entity.
        int prefab = 0;
    };

    // The fields of a record that is not a prefab reference, up to its kind part. The paths and
    // the name stay in the string table for the whole read.
    struct Map::EntityFields
    {
        // This and the two path pointers are null until ReadEntityFields has set them.
        // MergeDefaults and ApplyEntityFields dereference them without a test, so they may run
        // only after it returned true.
        const std::string* name = nullptr;
        Vec4 colors[3];
        // Maps without stored intensities keep these values of 1, and ApplyEntityFields sets them
        // all the same.
        float intensities[2] = {1, 1};
        const std::string* materialpath = nullptr;
        // A map older than Since::PhysicsMode has no such field, so its entities count as rigid
        // bodies.
        int hidden = 0, navigation = 0, physicsmode = Entity::RigidBodyPhysics;
        float mass = 0;
        int shapetype = 0;
        float shapeoffset[9] = {};
        const std::string* shapepath = nullptr;
        int swept = 0, collisiontype = 0;
        float controllerangle = 0;
        int viewrange = Entity::MaxViewRange, occlusion = 0, collisionmesh = 0;
        // Stream position of the script data, to be read later. It stays 0 for maps without record
        // sizes, whose scripts are read past on the spot.
        int scriptposition = 0;

        // No mass, shape, swept mode or physics mode of its own: what a merged static brush keeps.
        bool MergeDefaults() const
        {
            // A path ending in phy counts as a shape whatever the type says, because ApplyShape
            // prefers the file to the type.
            bool shapeless = (shapetype < Shape::BoxKind || shapetype > Shape::SphereKind) &&
                             String::Lower(FileSystem::ExtractExt(*shapepath)) != "phy";
            // A mode outside the known range counts as rigid, since ApplyEntityFields does not
            // pass such a mode on and the entity keeps its default.
            bool rigid = physicsmode == Entity::RigidBodyPhysics || physicsmode < 0 ||
                         physicsmode > Entity::KinematicPhysics;
            // Written as !(mass > 0) so that zero, negative and NaN masses all count as none, just
            // as the mass > 0 test in ApplyEntityFields leaves them unset.
            return !(mass > 0) && swept == 0 && shapeless && rigid;
        }
    };

    // Reads one record and, through FinishRecord, all its kids. The stream gives the general
    // fields before the kind part, so they are collected first, the entity is made by ReadKind,
    // and the fields are applied afterwards. Null means the record gave no entity; whether reading
    // may go on is told by damaged, not by the result.
    Entity* Map::ReadEntity(Entity* parent, int siblingindex, int prefabordinal)
    {
        // The damage flag stops every further record: each open ReadKids loop tests it as well, so
        // the recursion unwinds without reading on.
        if (damaged) return nullptr;
        // depth counts the calls already open, as this one is added further down. The limit bounds
        // the recursion through both ReadKids and SkipRecord, which a file could otherwise drive
        // until the stack runs out.
        if (depth >= MaxDepth)
        {
            damaged = true;
            System::Print("Error: Map file \"" + path + "\" is damaged: entities nested too deep.");
            return nullptr;
        }
        // Each record is charged here before anything of it is read, skipped ones included. A
        // refusal ends the whole read, as nesting too deep does.
        if (!Spend(1, path))
        {
            damaged = true;
            return nullptr;
        }
        Depth nesting(depth);
        RecordHead head;
        if (!ReadRecordHead(head)) return nullptr;
        // The branch must come before ReadEntityFields: after the head a prefab reference holds
        // other fields, and reading it as an entity would put the stream out of step.
        if (head.prefab != 0) return ReadPrefabReference(head, parent, siblingindex, prefabordinal);
        EntityFields fields;
        if (!ReadEntityFields(fields)) return nullptr;

        // Set by ReadKind when the record names a kid that the parent's model already has. Such an
        // entity is not held as new and keeps its parent.
        bool limb = false;
        // A brush that keeps the defaults the merge asks for waits for its body (see deferbodies).
        withoutbody = deferbodies && head.classid == BrushClass && fields.MergeDefaults();
        // Inside a skipped record the kind part is still read, to move the stream on, but nothing
        // is made. ReadBrush learns about the deferred body from the withoutbody member, not from
        // an argument.
        Entity* entity = ReadKind(head.classid, parent, siblingindex, limb, skipping == 0);
        // What the record made is in the world already: until the reader holds it, a throw takes it
        // out again. A limb is its parent's.
        Held<Entity> made(limb ? nullptr : entity);
        // Worked out before the flag is cleared, and checked against the entity itself, so a brush
        // that has a body after all is not listed. The flag must be cleared before the kids are
        // read.
        bool bodyless = withoutbody && entity && !entity->body;
        withoutbody = false;
        if (damaged) return nullptr;
        // No entity and no damage: the rest of the record, kids included, still has to be passed
        // so that the next sibling starts at the right place.
        if (!entity) return SkipRecord(head);

        if (fields.hidden) entity->Hide();
        // Hold comes before made.Give(), so there is no moment in which a throw would leave the
        // entity with no holder.
        Hold(entity, head.index);
        made.Give();
        // Skipped kids are also read with a null parent, but they yield no entity and have
        // returned above, so they cannot replace the root.
        if (!parent) root = entity;
        if (bodyless) bodiless.push_back(entity);
        // back() must be the entry of the entity just held. The line therefore stays after Hold
        // and before FinishRecord, which reads the kids and holds them in turn.
        scriptpositions.back() = fields.scriptposition;
        entity->SetViewRange(fields.viewrange, true);
        // The parent is set before Place, because the stored placement is relative to it. A limb
        // is already in its parent's list of kids.
        if (!limb) entity->SetParent(parent, true);
        Place(entity, head);
        // The particles were made in ReadEmitter, before the emitter had its parent and place, so
        // they are reset once both are set.
        if (head.classid == EmitterClass) static_cast<Emitter*>(entity)->Reset();
        ApplyEntityFields(entity, head, fields);
        return FinishRecord(entity, siblingindex);
    }

    // Reads the part common to both sorts of record. The order of the fields depends on the
    // version, and each branch must take exactly the bytes its version wrote, since all later
    // reads rely on the position left here.
    bool Map::ReadRecordHead(RecordHead& head)
    {
        if (version >= Since::RecordSizes)
        {
            head.recordsize = stream->ReadInt();
            if (!Fits(head.recordsize, 1, "an entity record")) return false;
        }
        // Taken after the size field, because recordsize counts from here: with start 100 and size
        // 60 the next record begins at 160.
        head.start = stream->GetPos();
        head.classid = stream->ReadInt();
        head.index = stream->ReadInt();
        stream->ReadInt();
        // The nine placement floats come before the shadow mode's place in the oldest maps, after
        // the shadow mode in the versions up to Since::LocalMatrix, and not at all from then on,
        // where the matrix below replaces them.
        if (version < Since::ShadowMode)
            for (float& f : head.placement) f = stream->ReadFloat();
        if (version >= Since::ShadowMode) head.shadowmode = stream->ReadInt();
        if (version >= Since::ShadowMode && version < Since::LocalMatrix)
            for (float& f : head.placement) f = stream->ReadFloat();
        if (version >= Since::Quaternions)
        {
            for (float& f : head.euler) f = stream->ReadFloat();
            for (float& f : head.quaternion) f = stream->ReadFloat();
        }
        if (version >= Since::LocalMatrix)
        {
            // The rows are stored in the order i, j, k, t with four floats each, 64 bytes in all.
            // The list holds pointers, so the reads land in head.matrix itself.
            for (Vec4* row : {&head.matrix.i, &head.matrix.j, &head.matrix.k, &head.matrix.t})
            {
                row->x = stream->ReadFloat();
                row->y = stream->ReadFloat();
                row->z = stream->ReadFloat();
                row->w = stream->ReadFloat();
            }
        }
        head.prefab = stream->ReadInt();
        return true;
    }

    // Handles two sorts of reference. One with a path loads that prefab as a new kid of the
    // parent; one without a path stands for a kid that came with a prefab loaded higher up, found
    // by its ordinal, and the record only places it and gives it its scripts and further kids.
    Entity* Map::ReadPrefabReference(const RecordHead& head, Entity* parent, int siblingindex, int prefabordinal)
    {
        std::string name = version >= Since::PrefabNames ? ReadStringReference() : "";
        // The value is not used, but it has to be read to keep the stream in step.
        if (version >= Since::SourceIds) stream->ReadLong();
        std::string prefabpath = ReadStringReference();
        Entity* entity = nullptr;
        // A loaded prefab is held until the reader holds it, as ReadEntity holds what it makes.
        Held<Entity> made;
        if (skipping == 0)
        {
            // The prefab's scripts load with it.
            if (!prefabpath.empty()) GiveBodies();
            // A kid found this way already belongs to its parent, so it is not adopted by made,
            // and a throw does not take it away.
            if (prefabpath.empty())
                entity = FindPrefabKid(parent, prefabordinal);
            else if ((entity = Prefab::Load(prefabpath, LoadScripts | Prefab::NoStartCall, 0)))
            {
                // Adopted right after loading, before any call that could throw.
                made.Adopt(entity);
                entity->SetParent(parent, false);
                // This path is what tells a loaded prefab from a kid inside one: FindPrefabKid and
                // the ordinal count in ReadKids both test whether it is empty.
                entity->prefabpath = prefabpath;
                if (version >= Since::PrefabNames) entity->SetKeyValue("name", name);
            }
        }
        // Reached while skipping, when the prefab did not load, or when the parent has no kid with
        // that ordinal. The stream then stands before the script data, and SkipRecord passes what
        // is left.
        if (!entity) return SkipRecord(head);
        Place(entity, head);
        entity->prefabinstance = true;
        Hold(entity, head.index);
        made.Give();
        if (version >= Since::PrefabScripts)
        {
            // Only the position of the script data is kept, then the stream jumps over it: at
            // position 500 with size 40, 500 is stored and reading goes on at 540. The position
            // must be taken before the Seek.
            int size = stream->ReadInt();
            if (!Fits(size, 1, "prefab script data")) return entity;
            scriptpositions.back() = int(stream->GetPos());
            stream->Seek(int(stream->GetPos() + size));
        }
        // The kids read here may be references without a path into the prefab just loaded, so the
        // entity has to be complete by now.
        return FinishRecord(entity, siblingindex);
    }

    // Only collects values: the entity cannot exist yet, as its kind part follows these fields in
    // the stream. Each version test keeps the default of the struct for a field that older maps
    // lack. False means the record cannot be read on.
    bool Map::ReadEntityFields(EntityFields& fields)
    {
        fields.name = &ReadStringReference();
        for (int c = 0; c < 3; ++c)
        {
            // One read per statement: the arguments of one call are read in no fixed order.
            float rgba[4];
            for (float& channel : rgba) channel = stream->ReadFloat();
            fields.colors[c] = Vec4(rgba[0], rgba[1], rgba[2], rgba[3]);
            // The first two colors are each followed by an intensity, the third is not, hence the
            // c < 2.
            if (c < 2 && version >= Since::Intensities) fields.intensities[c] = stream->ReadFloat();
        }
        if (version >= Since::SourceIds) stream->ReadLong();
        fields.materialpath = &ReadStringReference();
        fields.hidden = stream->ReadInt();
        fields.navigation = stream->ReadInt();
        if (version >= Since::PhysicsMode) fields.physicsmode = stream->ReadInt();
        fields.mass = stream->ReadFloat();
        fields.shapetype = stream->ReadInt();
        for (float& f : fields.shapeoffset) f = stream->ReadFloat();
        if (version >= Since::SourceIds) stream->ReadLong();
        fields.shapepath = &ReadStringReference();
        fields.swept = stream->ReadInt();
        fields.collisiontype = stream->ReadInt();
        if (version >= Since::ControllerAngle) fields.controllerangle = stream->ReadFloat();
        if (version >= Since::ViewRange) fields.viewrange = stream->ReadInt();
        if (version >= Since::OcclusionCulling) fields.occlusion = stream->ReadInt();
        if (version >= Since::CollisionMeshes) fields.collisionmesh = stream->ReadInt();
        if (version >= Since::RecordSizes)
        {
            // The script data is passed by its size, and its position kept, so that the stream
            // stands at the kind part when this returns.
            int size = stream->ReadInt();
            if (!Fits(size, 1, "script data")) return false;
            fields.scriptposition = int(stream->GetPos());
            stream->Seek(int(stream->GetPos() + size));
        }
        else
        {
            // Scripts of maps before version 10 are never restored: they are read past.
            ReadScripts(nullptr, false);
            // Connections follow the scripts, so they can be found only if the scripts were read
            // past without damage.
            if (!damaged && version >= Since::Connections) ReadConnections(nullptr, false);
        }
        return !damaged;
    }

    // Runs after Place and before the kids are read. The physics mode is set before the shape,
    // since the shape is made only for an entity that ends up as a rigid body.
    void Map::ApplyEntityFields(Entity* entity, const RecordHead& head, const EntityFields& fields)
    {
        if (version >= Since::ShadowMode)
        {
            // The field is also written directly, so it holds the file's value whatever the setter
            // makes of it.
            entity->SetShadowMode(head.shadowmode, true);
            entity->shadowmode = head.shadowmode;
        }
        for (int c = 0; c < 3; ++c) entity->SetColor(fields.colors[c], c, true);
        entity->SetIntensity(fields.intensities[0], 0, true);
        entity->SetIntensity(fields.intensities[1], 1, true);
        if (head.classid == BrushClass)
        {
            // Maps that store their faces' axes raise the flag for the length of Build. The braces
            // end its scope, so other faces built later are not affected.
            KeepAxes keep(version >= Since::MappingPlanes);
            static_cast<Brush*>(entity)->Build();
        }
        else if (!fields.materialpath->empty())
        {
            // The per-read cache keeps its own reference until the read ends.
            if (Material* material = LoadMaterial(*fields.materialpath, 0)) entity->SetMaterial(material, true);
        }
        entity->SetCollisionType(fields.collisiontype);
        entity->SetSweptCollisionMode(fields.swept != 0);
        entity->SetCharacterControllerAngle(fields.controllerangle);
        // Any other mode is fatal to the entity; a damaged or hostile file keeps the default instead.
        if (fields.physicsmode >= 0 && fields.physicsmode <= Entity::KinematicPhysics)
            entity->SetPhysicsMode(fields.physicsmode);
        // Not used for this entity itself: the parent's ReadKids looks at it once all kids are
        // read.
        entity->collisionmesh = fields.collisionmesh != 0;
        if (fields.mass > 0)
        {
            entity->SetMass(fields.mass);
            // The comparison is exact on purpose: the value is handed over unchanged, so any
            // difference means the setter did not store it.
            Debug::Assert(entity->GetMass() == fields.mass, "An entity did not take the mass its map record gives.");
        }
        entity->SetNavigationMode(fields.navigation != 0, false);
        if (version >= Since::OcclusionCulling) entity->SetOcclusionCullingMode(fields.occlusion != 0, true);
        entity->SetKeyValue("name", *fields.name);
        // The entity is asked, not the file, because a mode out of range was not applied and the
        // entity kept its default.
        if (entity->GetPhysicsMode() == Entity::RigidBodyPhysics)
            ApplyShape(entity, fields.shapetype, fields.shapeoffset, *fields.shapepath, head.euler, head.quaternion);
    }

    // Moves the stream past a record that gives no entity. It returns null in every case, so that
    // callers can return its result directly.
    Entity* Map::SkipRecord(const RecordHead& head)
    {
        if (version >= Since::RecordSizes)
        {
            // The target is counted from the record's start, so it does not matter how much of the
            // record was read before. The jump covers the kids too, since they lie inside the
            // record.
            stream->Seek(int(head.start + head.recordsize));
            return nullptr;
        }
        // Without a record size the kids follow here: they are read past, making nothing.
        if (version >= Since::RecordTail)
        {
            // The two tail values that FinishRecord reads as a string reference and an int.
            // Neither is needed here, only the step past them.
            stream->ReadInt();
            stream->ReadInt();
        }
        int kids = stream->ReadInt();
        if (!Fits(kids, SmallestRecord, "entity kids")) return nullptr;
        // A counter, not a flag: a skipped kid that itself has kids comes through here again, and
        // creation may resume only when the outermost skipped record is done.
        ++skipping;
        for (int k = 0; k < kids && !damaged; ++k) ReadEntity(nullptr, k, 0);
        --skipping;
        return nullptr;
    }

    // Places an entity in one of three ways: from nine floats in old maps, by writing the fields
    // directly where a kind allows it, or through the setters. The two later ways should give the
    // same result, so a change to one needs the same change in the other.
    void Map::Place(Entity* entity, const RecordHead& head)
    {
        const float* placement = head.placement;
        const float* quaternion = head.quaternion;
        const Vec3 euler(head.euler[0], head.euler[1], head.euler[2]);
        if (version < Since::LocalMatrix)
        {
            // The nine floats are position in 0 to 2, rotation in 3 to 5 and scale in 6 to 8.
            entity->SetPosition(placement[0], placement[1], placement[2], false);
            entity->SetRotation(placement[3], placement[4], placement[5], false);
            entity->SetScale(placement[6], placement[7], placement[8]);
        }
        else if (version >= Since::Quaternions && entity->matrixlock == 0 && PlacedByMatrixAlone(entity->GetClass()))
        {
            // The end of SetMatrix and then SetQuaternion, with the matrix built, boxed, queued for
            // the octree and given to the body once instead of twice.
            entity->position = head.matrix.GetTranslation();
            entity->scale = head.matrix.GetScale();
            // Taken from the record instead of the matrix, which gives only translation and scale
            // here. All three fields must be set before UpdateMatrix, which builds the matrix from
            // them.
            entity->quaternion = Quat(quaternion[0], quaternion[1], quaternion[2], quaternion[3]);
            entity->ClearCameraData();
            entity->UpdateMatrix();
            // The Euler angles read back exactly as the editor stored them.
            entity->StoreRotation(euler);
        }
        else
        {
            // For kinds whose setters do work of their own, for entities with a matrix lock, and
            // for maps that have a matrix but no quaternion.
            entity->SetMatrix(head.matrix, false);
            if (version >= Since::Quaternions)
            {
                // The Euler angles read back exactly as the editor stored them.
                entity->SetQuaternion(Quat(quaternion[0], quaternion[1], quaternion[2], quaternion[3]), false);
                entity->StoreRotation(euler);
            }
        }
    }

    // The common end of plain records and prefab references. The sibling index set here is what
    // the parent's ReadKids sorts by after its loop.
    Entity* Map::FinishRecord(Entity* entity, int siblingindex)
    {
        entity->siblingindex = siblingindex;
        if (version >= Since::RecordTail)
        {
            // The tail is not used, but the kid count comes right after it.
            ReadStringReference();
            stream->ReadInt();
        }
        ReadKids(entity);
        return entity;
    }

    // Reads the kids one after another, each through ReadEntity and so with its own kids, then
    // orders them. The entity itself is complete by now apart from a shape made from its kids.
    void Map::ReadKids(Entity* entity)
    {
        int kids = stream->ReadInt();
        // SmallestRecord is the least a kid takes, so a count too large for the stream is refused
        // before the loop starts. The entity itself stays.
        if (!Fits(kids, SmallestRecord, "entity kids")) return;
        int ordinal = 0;
        bool meshes = false;
        for (int k = 0; k < kids && !damaged; ++k)
        {
            // k counts every record, also those that give no entity, so sibling indices match the
            // file's order.
            Entity* kid = ReadEntity(entity, k, ordinal);
            if (!kid) continue;
            // Counts the references into a prefab only. With the kids plain, reference without
            // path, loaded prefab, reference without path, the two references are read with
            // ordinals 0 and 1.
            if (kid->prefabinstance && kid->prefabpath.empty()) ++ordinal;
            if (kid->collisionmesh) meshes = true;
        }
        // The kid written last comes first. The list is relinked, so the kids' entries stay valid.
        entity->kids.sort([](Entity* a, Entity* b) { return a->siblingindex > b->siblingindex; });
        // The kids flagged as collision meshes become the parent's shape.
        if (meshes && version >= Since::CollisionMeshes)
        {
            // Comes after the loop, as all the mesh kids must exist, and after the entity's own
            // shape was applied. The body is made first because it may have been put off until
            // now.
            entity->MakeBody();
            entity->BuildShapeFromMeshes();
        }
    }

    // Counts along the parent's kids, passing over plain entities and prefabs loaded by path, so
    // kids added during the read do not shift the ordinals. ReadKids sorts the list only after its
    // loop for the same reason: sorting earlier would change which kid an ordinal means.
    Entity* Map::FindPrefabKid(Entity* parent, int ordinal)
    {
        if (!parent) return nullptr;
        for (Entity* kid : parent->kids)
        {
            if (!kid->prefabinstance || !kid->prefabpath.empty()) continue;
            // The test uses the value before the decrement: with ordinal 1 the first match lowers
            // it to 0 and the second match is returned.
            if (ordinal-- == 0) return kid;
        }
        return nullptr;
    }

    // Reads the fields that belong to one kind and makes its entity. With create false the same
    // fields are read but nothing is made, since maps without record sizes can be skipped only by
    // reading them. A new field must therefore be read before the test of create.
    Entity* Map::ReadKind(int classid, Entity* parent, int siblingindex, bool& limb, bool create)
    {
        limb = false;
        switch (classid)
        {
        case PivotClass:
            return create ? Pivot::Create() : nullptr;
        case ListenerClass:
            return create ? Listener::Create() : nullptr;
        case BrushClass:
            return ReadBrush(create);
        case CameraClass:
            return ReadCamera(create);
        case DirectionalLightClass:
        case PointLightClass:
        case SpotLightClass:
        {
            // Each kind's entity is held until it is whole: a throw takes it out of the world again.
            Held<Light> light;
            if (create)
            {
                if (classid == DirectionalLightClass) light.Adopt(DirectionalLight::Create());
                else if (classid == PointLightClass) light.Adopt(PointLight::Create());
                else light.Adopt(SpotLight::Create());
            }
            // Read whether or not there is a light; only the setters depend on it.
            if (version >= Since::LightRanges)
            {
                float range = stream->ReadFloat();
                if (light) light->SetRange(range);
                if (classid == SpotLightClass)
                {
                    // Two declarators in one statement are initialised from left to right, so
                    // outer takes the first float. As two arguments of one call they could be read
                    // in either order.
                    float outer = stream->ReadFloat(), inner = stream->ReadFloat();
                    if (light) static_cast<SpotLight*>(light)->SetConeAngles(outer, inner);
                }
            }
            return light.Give();
        }
        case ModelClass:
        {
            if (version >= Since::SourceIds) stream->ReadLong();
            std::string modelpath = ReadStringReference(create);
            int limbflag = stream->ReadInt();
            if (!create) return nullptr;
            if (limbflag != 0)
            {
                // A limb is a kid the parent's model file made already.
                if (!parent || siblingindex < 0 || siblingindex >= parent->CountChildren()) return nullptr;
                // Tells ReadEntity that this entity is not new, so it is neither taken out on a
                // throw nor given a parent again.
                limb = true;
                return parent->GetChild(siblingindex);
            }
            // A path with any other extension gives no entity, and the record is then skipped with
            // its kids.
            if (String::Lower(FileSystem::ExtractExt(modelpath)) != "mdl") return nullptr;
            return Model::Load(modelpath, 0, 0);
        }
        case EmitterClass:
            return ReadEmitter(create);
        case AttractorClass:
            return ReadAttractor(create);
        case SpriteClass:
        {
            int viewmode = stream->ReadInt();
            float width = stream->ReadFloat(), height = stream->ReadFloat();
            if (!create) return nullptr;
            Held<Sprite> sprite(Sprite::Create());
            sprite->SetViewMode(viewmode);
            sprite->SetSize(width, height);
            return sprite.Give();
        }
        case LensFlareClass:
        {
            float a = stream->ReadFloat(), b = stream->ReadFloat();
            float range = stream->ReadFloat(), speed = stream->ReadFloat();
            if (!create) return nullptr;
            Held<LensFlare> flare(LensFlare::Create());
            flare->SetRadius(a, b);
            flare->SetRange(range);
            flare->SetRotationSpeed(speed);
            return flare.Give();
        }
        case DecalClass:
        {
            // The material comes from the record's material path, like any other kind's.
            if (version < Since::DecalRenderModes) return create ? Decal::Create(nullptr) : nullptr;
            if (create && !Fits(3, 4, "decal render modes")) return nullptr;
            int brushes = stream->ReadInt(), models = stream->ReadInt(), terrain = stream->ReadInt();
            if (!create) return nullptr;
            Held<Decal> decal(Decal::Create(nullptr));
            decal->SetRenderMode(BrushClass, brushes != 0);
            decal->SetRenderMode(ModelClass, models != 0);
            decal->SetRenderMode(TerrainClass, terrain != 0);
            return decal.Give();
        }
        case BoneClass:
        {
            int limbflag = stream->ReadInt();
            if (!create) return nullptr;
            // Flag 0 is a bone of its own, which needs no parent here. Any other value names a
            // bone the parent has already, found by sibling index as with a model's limb.
            if (limbflag == 0) return Bone::Create();
            if (!parent) return nullptr;
            if (siblingindex < 0 || siblingindex >= parent->CountChildren())
            {
                System::Print("Error: Model limb not found.");
                return nullptr;
            }
            limb = true;
            return parent->GetChild(siblingindex);
        }
        case JointClass:
            // Joints are made elsewhere: the record yields no entity.
            for (int i = 0; i < 4; ++i) stream->ReadInt();
            // Together with the four ints these floats are the whole kind part. They must be read
            // because SkipRecord, in maps without record sizes, goes on from the current position
            // with the tail and the kids.
            stream->ReadFloat();
            stream->ReadFloat();
            return nullptr;
        default:
            return nullptr;
        }
    }

    // Reads every field into locals first and makes the emitter only when all of them are there,
    // so a bad point list leaves nothing to undo.
    Emitter* Map::ReadEmitter(bool create)
    {
        // Kept so that a refused emitter can be read again from its particle count.
        int64_t start = stream->GetPos();
        int count = stream->ReadInt();
        if (create)
        {
            // Each particle is kept in memory: a count no scene holds is a damaged record, read past.
            bool beyond = count < 0 || count > MaxParticles;
            // The limit holds for all emitters of the read together: with a limit of 100, emitters
            // of 60 and 50 would have the second refused. The count alone is tested first, so the
            // sum is formed only from values in range.
            if (beyond || particlesread + count > MaxParticles)
            {
                if (beyond)
                    System::Print("Error: Map file \"" + path + "\" holds an emitter of " + std::to_string(count) + " particles.");
                else
                    System::Print("Error: Map file \"" + path + "\" holds more than " + std::to_string(MaxParticles) + " particles.");
                // The second call starts at the same position with create false, so it skips this
                // check, passes the same fields and returns null. The read then goes on after the
                // emitter.
                stream->Seek(int(start));
                return ReadEmitter(false);
            }
            particlesread += count;
        }
        // x and y are read in declaration order and z is the only read inside the call, so the
        // three floats come in the file's order. The color reader below works in the same way.
        auto vector = [this]() {
            float x = stream->ReadFloat(), y = stream->ReadFloat();
            return Vec3(x, y, stream->ReadFloat());
        };
        auto color = [this]() {
            float r = stream->ReadFloat(), g = stream->ReadFloat(), b = stream->ReadFloat();
            return Vec4(r, g, b, stream->ReadFloat());
        };
        // Reads a count and then that many pairs of floats, 8 bytes each. The count is checked
        // before the list is resized, so a bad one cannot ask for a huge amount of memory.
        auto points = [this](std::vector<Vec2>& list, const char* what) {
            int n = stream->ReadInt();
            if (!Fits(n, 8, what)) return false;
            list.resize(size_t(n));
            for (Vec2& point : list)
            {
                point.x = stream->ReadFloat();
                point.y = stream->ReadFloat();
            }
            return true;
        };
        int paused = stream->ReadInt(), loop = stream->ReadInt(), duration = stream->ReadInt();
        float rotationspeed = stream->ReadFloat();
        Vec3 velocity = vector(), spread = vector(), acceleration = vector();
        int emissionshape = stream->ReadInt();
        Vec3 volume = vector();
        int byvelocity = stream->ReadInt(), viewmode = stream->ReadInt();
        Vec4 colors[2];
        for (Vec4& c : colors) c = color();
        std::vector<Vec2> alphas, scales;
        if (!points(alphas, "emitter alpha points")) return nullptr;
        // scalex is initialised before scaley, so older maps, which hold one value, use it for
        // both directions.
        float scalex = stream->ReadFloat(), scaley = version >= Since::EmitterScaleY ? stream->ReadFloat() : scalex;
        if (!points(scales, "emitter scale points")) return nullptr;
        int quantity = stream->ReadInt();
        float columns = stream->ReadFloat(), rows = stream->ReadFloat();
        int cycles = stream->ReadInt();
        // Every field has been read by now, so a skipped emitter leaves the stream where a created
        // one does.
        if (!create) return nullptr;

        // The particles come last: each setter below resets every particle there is.
        Held<Emitter> emitter(Emitter::Create(0));
        if (paused != 0)
            emitter->Pause();
        else
            emitter->Play();
        emitter->SetLoopMode(loop != 0, false);
        emitter->SetDuration(duration);
        emitter->SetRotationSpeed(rotationspeed);
        // Index 0 takes the velocity itself and index 1 its spread.
        emitter->SetVelocity(velocity.x, velocity.y, velocity.z, 0);
        emitter->SetVelocity(spread.x, spread.y, spread.z, 1);
        emitter->SetAcceleration(acceleration.x, acceleration.y, acceleration.z);
        emitter->SetEmissionShape(emissionshape);
        emitter->SetEmissionVolume(volume);
        emitter->SetRotationByVelocityMode(byvelocity != 0);
        emitter->SetViewMode(viewmode);
        for (int index = 0; index < 2; ++index)
            emitter->SetParticleColor(colors[index].x, colors[index].y, colors[index].z, colors[index].w, index);
        // Cleared first so that the list holds the file's points alone, without any the new
        // emitter came with. The scale points below are treated alike.
        emitter->ClearAlphaControlPoints();
        for (const Vec2& point : alphas) emitter->AddAlphaControlPoint(point.x, point.y);
        emitter->SetMaxScale(scalex, scaley);
        emitter->ClearScaleControlPoints();
        for (const Vec2& point : scales) emitter->AddScaleControlPoint(point.x, point.y);
        emitter->SetReleaseQuantity(quantity);
        // Stored as floats: one that is no number or past any int counts as a single frame.
        auto frames = [](float f) { return f >= 1 && f < 1073741824.0f ? int(f) : 1; };
        // A value of 4 gives 4 and 2.7 gives 2, while 0, a negative value or NaN gives 1, as NaN
        // fails both comparisons.
        emitter->SetAnimationColumns(frames(columns));
        emitter->SetAnimationRows(frames(rows));
        emitter->SetAnimationCycles(cycles);
        emitter->SetParticleCount(count);
        return emitter.Give();
    }

    Attractor* Map::ReadAttractor(bool create)
    {
        float force = stream->ReadFloat(), range = stream->ReadFloat();
        int alphamode = stream->ReadInt();
        if (!create) return nullptr;
        // The force and range given here are placeholders, replaced by the file's values in the
        // next lines.
        Held<Attractor> attractor(Attractor::Create(10, 1, nullptr));
        attractor->SetForce(force);
        attractor->SetRange(range);
        attractor->SetAlphaMode(alphamode != 0);
        return attractor.Give();
    }

    // The camera is made before its fields are read, so each use of it is guarded: when skipping,
    // the reads run the same way with no camera behind them.
    Camera* Map::ReadCamera(bool create)
    {
        Held<Camera> camera(create ? Camera::Create() : nullptr);
        float fov = stream->ReadFloat();
        if (camera) camera->SetFOV(fov);
        stream->ReadFloat();
        stream->ReadFloat();
        if (version >= Since::PostEffects)
        {
            // The camera came with the world's post effects; flag 0 takes them off this camera only.
            if (stream->ReadInt() == 0 && camera) camera->ClearPostEffects();
            ReadStringReference(create);
        }
        if (version >= Since::RenderTargets)
        {
            const std::string& target = ReadStringReference(create);
            if (camera && !target.empty())
            {
                // A texture that does not load leaves the camera's target unset; the camera itself
                // is still returned.
                Held<Texture> texture(Texture::Load(target, 0, 0));
                if (texture) camera->SetRenderTarget(texture);
            }
        }
        return camera.Give();
    }

    // Makes the physics shape a record describes and gives it to the entity. A type that matches
    // no branch, or a file that does not load, leaves the entity as it was.
    void Map::ApplyShape(Entity* entity, int type, const float* offset, const std::string& shapepath,
                         const float* euler, const float* quaternion)
    {
        // Shapes belong to a physics driver; without one there is nothing to make.
        if (!PhysicsDriver::GetCurrent()) return;
        // A phy file wins over the type, and a path with another extension counts as no file, so
        // the type decides then.
        std::string file = String::Lower(FileSystem::ExtractExt(shapepath)) == "phy" ? shapepath : "";
        const float* o = offset;
        Held<Shape> shape;
        if (!file.empty())
            shape.Adopt(Shape::Load(file, 0, 0));
        else if (type == Shape::BoxKind)
            shape.Adopt(Shape::Box(o[0], o[1], o[2], o[3], o[4], o[5], o[6], o[7], o[8]));
        else if (type == Shape::CylinderKind)
            shape.Adopt(Shape::Cylinder(o[0], o[1], o[2], o[3], o[4], o[5], o[6], o[7], o[8]));
        else if (type == Shape::ConeKind)
            shape.Adopt(Shape::Cone(o[0], o[1], o[2], o[3], o[4], o[5], o[6], o[7], o[8]));
        else if (type == Shape::SphereKind)
            shape.Adopt(Shape::Sphere(o[0], o[1], o[2], o[3], o[4], o[5], o[6], o[7], o[8]));
        else if ((type == Shape::ConvexHullKind || type == Shape::PolyMeshKind) && entity->GetClass() == ModelClass)
        {
            // The shapes of the entity's model file, built once and shared by its instances.
            if (ModelFactory* factory = dynamic_cast<ModelFactory*>(static_cast<Model*>(entity)->factory))
                shape.Adopt(factory->GetShape(type == Shape::ConvexHullKind));
        }
        // Must come before the matrix is touched, so that an entity without a new shape is not
        // moved at all.
        if (!shape) return;
        // The shape is made in the entity's own space, without its placement.
        Mat4 placed = entity->GetMatrix(true);
        // The world matrix was saved first and is put back after SetShape; returning between the
        // two would leave the entity at the origin.
        entity->SetMatrix(Mat4(), true);
        entity->SetShape(shape);
        entity->SetMatrix(placed, true);
        if (version >= Since::Quaternions)
        {
            // Setting the matrix twice replaces the rotation Place had stored, so the file's
            // quaternion and Euler angles are set once more. Older maps store neither and keep
            // what the matrix gives.
            entity->SetQuaternion(Quat(quaternion[0], quaternion[1], quaternion[2], quaternion[3]), false);
            entity->StoreRotation(Vec3(euler[0], euler[1], euler[2]));
        }
    }
}
