// Entity animation: key-frame tracks per sequence, sampled with interpolation and blending into the
// local placement, and the operations that load, copy, cut out and remove sequences.
#include "scene/Entity.h"

#include "core/Asset.h"
#include "core/Held.h"
#include "core/Room.h"
#include "core/String.h"
#include "entities/Bone.h"
#include "entities/Model.h"
#include "math/Math.h"

#include <cmath>

namespace Morvantis
{
    namespace
    {
        // A key is seven floats in a row: position in 0 to 2, rotation quaternion in 3 to 6. A
        // track's key count is its size divided by this, so 70 floats make 10 keys.
        const int KeySize = 7;

        // Does no range check, as KeyRotation does none: the caller must pass a key from 0 to the
        // track's key count less one.
        Vec3 KeyPosition(const std::vector<float>& track, int key)
        {
            const float* k = &track[size_t(key) * KeySize];
            return Vec3(k[0], k[1], k[2]);
        }

        Quat KeyRotation(const std::vector<float>& track, int key)
        {
            const float* k = &track[size_t(key) * KeySize];
            return Quat(k[3], k[4], k[5], k[6]);
        }

        // A name that is the decimal text of an integer selects that index; else the first sequence
        // of that name in any letter case; -1 for none.
        int SelectSequence(Entity* entity, const std::string& name)
        {
            int index = String::Int(name);
            // Only text that survives the round trip counts as an index: "3" selects 3, while "03"
            // comes back as "3" and is looked up as a name. The index is not checked against the
            // sequence count here; the callers' own range tests do that.
            if (String::FromInt(index) == name) return index;
            return entity->FindAnimationSequence(name);
        }
    }

    int Entity::CountAnimations() { return int(animations.size()); }

    int Entity::GetAnimationLength(int sequence, bool recursive)
    {
        if (sequence < 0 || sequence >= CountAnimations()) return 0;
        // The recursive length is the stored one, not a count of this entity's keys, so an entity
        // with an empty track can still report how long the sequence runs.
        if (recursive) return size_t(sequence) < animationlengths.size() ? animationlengths[size_t(sequence)] : 0;
        return int(animations[size_t(sequence)].size() / KeySize);
    }

    int Entity::GetAnimationLength(const std::string& name, bool recursive)
    {
        int sequence = SelectSequence(this, name);
        if (sequence < 0) return 0;
        return GetAnimationLength(sequence, recursive);
    }

    int Entity::FindAnimationSequence(const std::string& name)
    {
        std::string wanted = String::Lower(name);
        // The names list can be shorter than the sequences, since extracting adds no name, or
        // longer, since naming does not check the count. Both bounds are needed for the result to
        // be a valid sequence.
        for (size_t n = 0; n < animationnames.size() && n < animations.size(); ++n)
        {
            if (String::Lower(animationnames[n]) == wanted) return int(n);
        }
        return -1;
    }

    std::string Entity::GetAnimationSequenceName(int index)
    {
        if (index < 0 || size_t(index) >= animationnames.size()) return "";
        return animationnames[size_t(index)];
    }

    void Entity::SetAnimationSequenceName(int index, const std::string& name)
    {
        if (index < 0) return;
        // Naming index 4 in a list of two grows it to five and leaves 2 and 3 with empty names.
        if (animationnames.size() < size_t(index) + 1) animationnames.resize(size_t(index) + 1);
        animationnames[size_t(index)] = name;
    }

    void Entity::SetAnimationFrame(double time, float blend, int sequence, bool recursive)
    {
        // A time that is not a number would poison every pose below.
        if (!std::isfinite(time)) return;
        LockMatrix();
        if (sequence >= 0 && sequence < CountAnimations() && blend > 0)
        {
            const std::vector<float>& track = animations[size_t(sequence)];
            int n = int(track.size() / KeySize);
            if (n > 0)
            {
                // Time wraps around the key count. With 10 keys, time 12.25 gives h = 2.25, so
                // keys 2 and 3 are mixed with t = 0.25.
                double h = Math::Mod(time, n);
                int k0 = int(std::floor(h)), k1 = int(std::ceil(h));
                // Rounding may land on n: both keys stay inside the track.
                k0 = k0 < 0 ? 0 : (k0 > n - 1 ? n - 1 : k0);
                // Past the last key the track runs back into the first: with 10 keys, h = 9.5
                // gives k0 = 9 and k1 = 10, which becomes 0, mixed half and half.
                if (k1 >= n || k1 < 0) k1 = 0;
                float t = float(h - std::floor(h));
                if (t < 0 || t > 1) t = 0;
                Quat q = KeyRotation(track, k0).Slerp(KeyRotation(track, k1), t);
                Vec3 p = KeyPosition(track, k0) * (1 - t) + KeyPosition(track, k1) * t;
                // A partial blend starts from the pose the entity has now, so repeated calls close
                // in on the key pose: from 0 towards 8 with blend 0.25, x becomes 2, then 3.5. A
                // blend of 1 or more replaces the pose outright.
                if (blend < 1)
                {
                    q = quaternion.Slerp(q, blend);
                    p = position * (1 - blend) + p * blend;
                }
                position = p;
                quaternion = q;
                // Comes after both assignments so that it works from the new pose.
                FollowQuaternion();
            }
        }
        // Stands outside the test above, so kids are posed even when this entity has no such
        // sequence or no keys in it. They get the same time and sequence index, and each wraps the
        // time by its own key count.
        if (recursive)
        {
            for (Entity* kid : kids)
            {
                // The kid's own lock value is saved and put back, so the lock forced on it for
                // this call does not outlast it.
                int lock = kid->matrixlock;
                kid->matrixlock = 1;
                kid->SetAnimationFrame(time, blend, sequence, true);
                kid->matrixlock = lock;
            }
        }
        UnlockMatrix();
    }

    void Entity::SetAnimationFrame(double time, float blend, const std::string& name, bool recursive)
    {
        // The name is resolved once, on this entity. Kids receive the index, and their own names
        // are not consulted.
        int sequence = SelectSequence(this, name);
        if (sequence < 0) return;
        SetAnimationFrame(time, blend, sequence, recursive);
    }

    // Returns one stored key as a matrix, with no wrapping or interpolation. An out-of-range key
    // or sequence gives a default-constructed matrix.
    Mat4 Entity::GetAnimationFrame(int key, int sequence)
    {
        Mat4 m;
        if (sequence < 0 || sequence >= CountAnimations()) return m;
        const std::vector<float>& track = animations[size_t(sequence)];
        if (key < 0 || size_t(key) >= track.size() / KeySize) return m;
        m.SetQuaternion(KeyRotation(track, key));
        Vec3 p = KeyPosition(track, key);
        m.t = Vec4(p.x, p.y, p.z, 1);
        return m;
    }

    namespace
    {
        // What a copy of sequences gives one entity, made whole, with room for it in the entity's
        // lists, before any entity takes it: a copy that runs out of memory changes none.
        struct StagedSequences
        {
            // Both entities are held as plain pointers, so they must stay alive until
            // TakeSequences has run.
            Entity* entity;
            Entity* source;
            std::vector<std::vector<float>> tracks;
            std::vector<std::string> names;
        };

        // Still: the entity takes the sequences without their movement (its kids take theirs).
        void StageSequences(Entity* entity, Entity* source, bool still, std::vector<StagedSequences>& staged)
        {
            // A missing source, or an entity copied onto itself, stages nothing, and its kids are
            // not visited either.
            if (!source || source == entity) return;
            size_t c = entity->animations.size(), g = source->animations.size();
            StagedSequences made{entity, source, {}, {}};
            made.tracks.resize(g);
            made.names.resize(g);
            for (size_t n = 0; n < g; ++n)
            {
                // A still entity keeps an empty track for each sequence. Its indices then stay in
                // step with its kids', and SetAnimationFrame finds no keys and leaves its pose
                // alone.
                if (!still) made.tracks[n] = source->animations[n];
                if (n < source->animationnames.size()) made.names[n] = source->animationnames[n];
            }
            MakeRoomFor(entity->animations, c + g);
            MakeRoomFor(entity->animationnames, c + g);
            MakeRoomFor(entity->animationlengths, c + g);
            // The source needs room too, because TakeSequences resizes its names to match its
            // sequences.
            MakeRoomFor(source->animationnames, g);
            staged.push_back(std::move(made));
            // Children are matched by position.
            auto mine = entity->kids.begin();
            auto theirs = source->kids.begin();
            // Kids beyond the shorter of the two lists are skipped and gain no sequences.
            for (; mine != entity->kids.end() && theirs != source->kids.end(); ++mine, ++theirs)
                StageSequences(*mine, *theirs, false, staged);
        }

        // Nothing here allocates: the room was made.
        void TakeSequences(std::vector<StagedSequences>& staged)
        {
            for (StagedSequences& made : staged)
            {
                Entity* entity = made.entity;
                Entity* source = made.source;
                // The old count c must be read before the tracks are appended, since names and
                // lengths are lined up to it below.
                size_t c = entity->animations.size(), g = made.tracks.size();
                for (size_t n = 0; n < g; ++n) entity->animations.push_back(std::move(made.tracks[n]));
                source->animationnames.resize(g);
                // Padding or cutting to c makes the new names land on their tracks: with 3
                // sequences but 1 name, taking 2 more pads to 3 and puts the new names at 3 and 4.
                entity->animationnames.resize(c);
                for (size_t n = 0; n < g; ++n) entity->animationnames.push_back(std::move(made.names[n]));
                entity->animationlengths.resize(c);
                for (size_t n = 0; n < g; ++n)
                    entity->animationlengths.push_back(n < source->animationlengths.size() ? source->animationlengths[n] : 0);
            }
        }
    }

    void Entity::CopyAnimations(Entity* source)
    {
        std::vector<StagedSequences> staged;
        // Staging the whole hierarchy comes first, and only then are lists changed. The copied
        // sequences are added after the existing ones, which keep their indices.
        StageSequences(this, source, false, staged);
        TakeSequences(staged);
    }

    int Entity::LoadAnimation(const std::string& path)
    {
        // Held, so that a load whose copy runs out of memory lets the model go.
        Held<Model> loaded(Model::Load(path, Asset::Unmanaged, 0));
        if (!loaded) return -1;
        // The entity the animation is loaded on is not moved by it; its children are.
        std::vector<StagedSequences> staged;
        StageSequences(this, loaded, true, staged);
        TakeSequences(staged);
        // New sequences go at the end, so this is the last one loaded: an entity with 2 sequences
        // that loads 1 more returns 2.
        return CountAnimations() - 1;
    }

    int Entity::ExtractAnimationSequence(int sequence, int start, int length)
    {
        if (sequence < 0 || sequence >= CountAnimations()) return -1;
        // The keys are gathered in a separate vector because "from" refers into animations, and
        // the push_back below may move that list's storage.
        std::vector<float> track;
        const std::vector<float>& from = animations[size_t(sequence)];
        int keys = int(from.size() / KeySize);
        if (start >= 0 && length > 0)
        {
            // The sum is taken in 64 bits so that a large start and length cannot overflow. Keys
            // past the end are left out: start 5 and length 10 on 12 keys copies keys 5 to 11.
            for (int64_t key = start; key < int64_t(start) + length && key < keys; ++key)
            {
                auto first = from.begin() + key * KeySize;
                track.insert(track.end(), first, first + KeySize);
            }
        }
        animations.push_back(std::move(track));
        // Pads or cuts the lengths to the old sequence count, so the next push lines up with the
        // new track. The length stored is the one asked for, even when fewer keys were copied.
        animationlengths.resize(animations.size() - 1);
        animationlengths.push_back(length);
        for (Entity* kid : kids) kid->ExtractAnimationSequence(sequence, start, length);
        return CountAnimations() - 1;
    }

    // Later sequences move down by one, so indices kept elsewhere go stale: after removing 1, the
    // old 2 is 1. An index out of range here returns before the kids are reached.
    void Entity::RemoveAnimationSequence(int sequence)
    {
        if (sequence < 0 || sequence >= CountAnimations()) return;
        animations.erase(animations.begin() + sequence);
        // Lengths and names may be shorter than the sequences, so each list is tested against its
        // own size before erasing.
        if (size_t(sequence) < animationlengths.size()) animationlengths.erase(animationlengths.begin() + sequence);
        if (size_t(sequence) < animationnames.size()) animationnames.erase(animationnames.begin() + sequence);
        for (Entity* kid : kids) kid->RemoveAnimationSequence(sequence);
    }

    Bone* Entity::GetBone(int index)
    {
        if (index < 0 || size_t(index) >= skeleton.size()) return nullptr;
        return skeleton[size_t(index)];
    }

    void Entity::CacheBoneModel()
    {
        // Does no work on this entity itself; it only passes the call down to the kids.
        for (Entity* kid : kids) kid->CacheBoneModel();
    }

    void Entity::UpdateBoneAABB(bool recursive)
    {
        // Without recursion nothing happens at all, as this body only forwards the call to the
        // kids.
        if (!recursive) return;
        for (Entity* kid : kids) kid->UpdateBoneAABB(true);
    }
}
