// Model files: the chunk tree read into a prototype of models, bones and surfaces, the material
// lookup beside the model, and instances that share the prototype's surfaces.
#include "scene/ModelFactory.h"

#include "core/Bank.h"
#include "core/BankStream.h"
#include "core/FileSystem.h"
#include "core/Held.h"
#include "core/SetBack.h"
#include "core/Stream.h"
#include "core/String.h"
#include "core/System.h"
#include "entities/Bone.h"
#include "entities/Model.h"
#include "entities/Pivot.h"
#include "graphics/Chunk.h"
#include "graphics/IndiceArray.h"
#include "graphics/Material.h"
#include "graphics/Surface.h"
#include "graphics/VertexArray.h"
#include "physics/Shape.h"
#include "render/GraphicsDriver.h"
#include "scene/World.h"

#include <algorithm>
#include <cstring>

namespace Morvantis
{
    namespace
    {
        // Chunk ids as stored in the file. There is no 9 here, so such a chunk is reported as
        // unknown in ReadChunk.
        const int VersionChunk = 1;
        const int NodeChunk = 2;
        const int MeshChunk = 3;
        const int BoneChunk = 4;
        const int VertexArrayChunk = 5;
        const int IndiceChunk = 6;
        const int PropertiesChunk = 7;
        const int AnimationChunk = 8;
        const int SurfaceChunk = 10;

        // Bytes of one element by the file's data type code.
        int ElementWidth(int code)
        {
            // Unlisted codes count as one byte. ReadVertexArray uses this width both for its
            // bounds check and for the read size, so the two agree for any code.
            switch (code)
            {
            case 2: return 1;
            case 4: return 2;
            case 7:
            case 8: return 4;
            case 9: return 8;
            default: return 1;
            }
        }

        // Reads 64 bytes, four rows of four floats, with the translation in the last row. It does
        // not check the length; callers make sure the bytes are there first.
        Mat4 ReadMatrix(Stream* stream)
        {
            float f[16];
            for (float& value : f) value = stream->ReadFloat();
            return Mat4(Vec4(f[0], f[1], f[2], f[3]), Vec4(f[4], f[5], f[6], f[7]), Vec4(f[8], f[9], f[10], f[11]),
                        Vec4(f[12], f[13], f[14], f[15]));
        }

        // Arrays that do not hold one element per vertex would let readers past their data: they are
        // dropped. False when the indices name vertices the surface does not have.
        bool CheckSurface(Surface* surface)
        {
            // A position is three floats, 12 bytes. This goes before the vertex count is taken, so
            // that a broken position array is gone by the time the other arrays are measured.
            if (surface->positionarray && surface->positionarray->data->size % 12 != 0)
            {
                System::Print("Error: Model surface positions do not make whole vertices.");
                delete surface->positionarray;
                surface->positionarray = nullptr;
            }
            int64_t vertices = surface->CountVertices();
            // Addresses of the members, not copies of the pointers, so that dropping an array also
            // clears the surface's own field.
            VertexArray** arrays[] = {&surface->normalarray, &surface->texcoordsarray[0], &surface->texcoordsarray[1],
                                      &surface->colorarray, &surface->binormalarray, &surface->tangentarray,
                                      &surface->boneindicesarray, &surface->boneweightsarray};
            for (VertexArray** array : arrays)
            {
                if (!*array) continue;
                // The stride comes from the array's own format, not from the file: normals of
                // three floats take 12 bytes, so 100 vertices need exactly 1200.
                int64_t stride = int64_t((*array)->components) * VertexArray::GetElementSize((*array)->type);
                if ((*array)->data->size != vertices * stride)
                {
                    System::Print("Error: Model surface array " + String::FromInt((*array)->index) +
                                  " does not match the vertex count.");
                    delete *array;
                    *array = nullptr;
                }
            }
            // A surface without indices has nothing that could point past its vertices.
            if (!surface->indicearray) return true;
            const Bank* data = surface->indicearray->data;
            int size = surface->bytesperindice;
            if (size != 1 && size != 2 && size != 4) return false;
            if (data->size % size != 0) return false;
            int count = data->size / size;
            const char* bytes = data->buf;
            // The largest index decides; a 4-byte one may also be negative.
            int64_t largest = -1;
            if (size == 1)
            {
                // The cast matters where char is signed: a byte of 200 would otherwise count as
                // -56 and slip under the limit.
                for (int i = 0; i < count; ++i) largest = std::max<int64_t>(largest, uint8_t(bytes[i]));
            }
            else if (size == 2)
            {
                uint16_t high = 0;
                for (int i = 0; i < count; ++i)
                {
                    uint16_t v;
                    // Copied out rather than read through a cast pointer, which would assume
                    // alignment and break the aliasing rules.
                    std::memcpy(&v, bytes + size_t(i) * 2, 2);
                    high = std::max(high, v);
                }
                // With no indices largest stays -1, so an empty list passes even on a surface with
                // no vertices.
                if (count > 0) largest = high;
            }
            else
            {
                // Read as unsigned, a negative index turns into a huge one: -1 becomes 4294967295
                // and fails the comparison at the end.
                uint32_t high = 0;
                for (int i = 0; i < count; ++i)
                {
                    uint32_t v;
                    std::memcpy(&v, bytes + size_t(i) * 4, 4);
                    high = std::max(high, v);
                }
                if (count > 0) largest = high;
            }
            // Indices start at 0: with 4 vertices a largest index of 3 passes and 4 fails.
            return largest < vertices;
        }

    }

    // A graphics driver must be current when a factory is made; the driver counts its factories,
    // and the destructor takes this one off again.
    ModelFactory::ModelFactory()
    {
        driver = GraphicsDriver::GetCurrent();
        owner = driver;
        ++driver->modelfactorycount;
    }

    ModelFactory::~ModelFactory()
    {
        // These are the cache's own references, taken in GetShape; shapes already handed to
        // callers have references of their own.
        if (polymeshshape) polymeshshape->Release();
        if (convexshape) convexshape->Release();
        polymeshshape = convexshape = nullptr;
        Reset();
        --driver->modelfactorycount;
        if (!path.empty()) System::PrintPieces({"Deleting model \"", path.c_str(), "\""});
        path.clear();
    }

    std::string ModelFactory::GetClassName() { return "ModelFactory"; }

    // Drops the factory's reference to the prototype. Reload and ReadChunkTree call it before
    // building a new one, and it does nothing when there is none.
    void ModelFactory::Reset()
    {
        if (model) model->Release();
        model = nullptr;
    }

    Asset* ModelFactory::Copy() { return nullptr; }

    // Copies the file into memory when it can, then reads it as a serialized object or as a chunk
    // tree, by its extension. The old prototype is let go first, so a failed reload leaves the
    // factory without a model.
    bool ModelFactory::Reload(int flags)
    {
        occlusionculling = false;
        Reset();
        if (path.empty()) return false;
        System::Print("Loading model \"" + path + "\"");
        // Held, as are the bytes, so that memory running out while they are read lets them go.
        Held<Stream> stream(FileSystem::OpenAsset(path, sourceid));
        if (!stream)
        {
            System::Print("Failed to read file " + path);
            return false;
        }
        // The chunk tree is walked by seeking: in memory that costs nothing.
        if (Bank* made = Bank::TryCreate(int(stream->GetSize())))
        {
            // The memory stream takes over the bank, so Give ends this holder's claim, and Adopt
            // puts the new stream in place of the file's. When no bank can be made, reading goes
            // on from the file itself.
            Held<Bank> bank(made);
            if (bank->size > 0) stream->Read(bank->buf, bank->size);
            Stream* memory = BankStream::Create(bank, true);
            bank.Give();
            stream.Adopt(memory);
        }
        if (String::Lower(FileSystem::ExtractExt(path)) == "ser")
        {
            // The first int is read past to reach the version in the second.
            stream->ReadInt();
            fileversion = stream->ReadInt();
            Object* loaded = nullptr;
            {
                // The prototype belongs to no world, whether the load ends or fails.
                World* previous = World::GetCurrent();
                World::SetCurrent(nullptr);
                SetBack current([previous] { World::SetCurrent(previous); });
                loaded = Object::Load(stream);
            }
            // A serialized file may hold some other kind of object; that one is released and the
            // load counts as failed.
            model = dynamic_cast<Entity*>(loaded);
            if (!model && loaded) loaded->Release();
            return model != nullptr;
        }
        bool result = ReadChunkTree(stream, flags);
        if (model)
        {
            // The shape file has the model's path with another extension: "props/crate.mdl" looks
            // for "props/crate.phy". It is set after the tree is read, so it follows any shape
            // made from collision nodes.
            std::string shapepath = FileSystem::StripExt(path) + ".phy";
            if (FileSystem::GetFileType(shapepath, 0) == FileSystem::File)
            {
                if (Shape* shape = Shape::Load(shapepath, 0, 0))
                {
                    model->SetShape(shape);
                    shape->Release();
                }
            }
        }
        return result;
    }

    bool ModelFactory::ReadChunkTree(Stream* stream, int flags)
    {
        // Five bytes or fewer hold no tree. This counts as success though no prototype is made,
        // and Instance then returns null.
        if (stream->GetSize() <= 5) return true;
        Chunk root;
        // A tree cut short keeps the chunks read whole: what they hold still loads.
        root.Read(stream);
        // The version chunk is the root, and the top-level nodes are its kids.
        if (root.id != VersionChunk) return false;
        {
            World* previous = World::GetCurrent();
            World::SetCurrent(nullptr);
            SetBack current([previous] { World::SetCurrent(previous); });
            Reset();
            // The result is not looked at: success depends on whether a model came out, so what
            // was read before a stop is kept.
            ReadChunk(&root, stream, nullptr, flags);
            if (model)
            {
                for (Entity* kid : model->kids) kid->ForEachKid(model);
                model->UpdateBoneAABB(true);
            }
        }
        if (!model) return false;
        // Nodes named "collision..." give the prototype its shape and are not drawn.
        model->BuildShapeFromCollisionKids(nullptr, nullptr, collisionhulls);
        return true;
    }

    // Reads one chunk, then its kids with the object it made as their owner. False stops the whole
    // walk and starts only at a bad version chunk; other bad chunks return true or carry on, so
    // their siblings still load.
    bool ModelFactory::ReadChunk(Chunk* chunk, Stream* stream, Object* owner, int flags)
    {
        // Reading a sibling or a parent may leave the stream anywhere, so each chunk seeks to its
        // own data first.
        if (stream->GetPos() != chunk->datapos) stream->Seek(chunk->datapos);
        // Summed in 64 bits, as position plus size could overflow an int.
        int64_t end = int64_t(chunk->datapos) + chunk->datasize;
        auto left = [&]() { return end - stream->GetPos(); };
        Entity* ownerentity = dynamic_cast<Entity*>(owner);
        Surface* ownersurface = dynamic_cast<Surface*>(owner);
        // Stays null unless this chunk makes a node or a surface. Kids of the version chunk thus
        // arrive without an owner, which is what marks a top-level node.
        Object* kidowner = nullptr;
        Entity* made = nullptr;
        Surface* surface = nullptr;
        bool surplus = false;

        switch (chunk->id)
        {
        case VersionChunk:
            if (left() < 4)
            {
                System::Print("Error: Model version chunk is too short.");
                return false;
            }
            // Kept in the factory because ReadAnimation needs it: sequence names are read from
            // version 2 on.
            fileversion = stream->ReadInt();
            if (fileversion != 1 && fileversion != 2) return false;
            break;
        case NodeChunk:
        case MeshChunk:
        case BoneChunk:
        {
            bool bone = chunk->id == BoneChunk;
            if (owner && !ownerentity)
            {
                System::Print("Error: Model node chunk outside a node.");
                return true;
            }
            // The matrix takes 64 bytes; a bone has a four-byte index after it, making 68.
            if (left() < (bone ? 68 : 64))
            {
                System::Print("Error: Model node chunk is too short.");
                return true;
            }
            made = bone ? static_cast<Entity*>(Bone::Create(ownerentity)) : Model::Create(ownerentity);
            if (ownerentity) made->inmodel = true;
            Mat4 m = ReadMatrix(stream);
            if (bone)
            {
                int index = stream->ReadInt();
                // The skeleton list grows to the index: a forged one would take all memory.
                if (index > Bone::MaxIndex || index < -1)
                {
                    System::Print("Error: Model bone index " + String::FromInt(index) + " is out of range.");
                    // The bone itself stays, so that the nodes and surfaces below it keep their
                    // place in the tree.
                    index = -1;
                }
                static_cast<Bone*>(made)->index = index;
            }
            // The node's colour travels in the matrix's unused fourth column, with red, green and
            // blue inverted and alpha as it is. A plain matrix, with 0, 0, 0, 1 there, therefore
            // gives opaque white.
            made->color[0] = Vec4(1 - m.i.w, 1 - m.j.w, 1 - m.k.w, m.t.w);
            // The column must be put back to 0, 0, 0, 1 before rotation and scale are taken from
            // the matrix.
            m.i.w = m.j.w = m.k.w = 0;
            m.t.w = 1;
            made->position = Vec3(m.t.x, m.t.y, m.t.z);
            made->quaternion = m.GetQuaternion();
            made->FollowQuaternion();
            made->scale = m.GetScale();
            // Position, rotation and scale must all be set by now; the bind matrix below is worked
            // out from the result.
            made->BuildMatrix();
            if (bone)
            {
                Bone* b = static_cast<Bone*>(made);
                // The bind matrix leads from the model's space to the bone's, and is the identity
                // for a bone placed exactly where the model is. When the bone is itself the first
                // node, model is still null and the plain inverse stays.
                b->bindMatrix = made->mat.Inverse();
                if (model) b->bindMatrix *= model->mat;
            }
            if (ownerentity && ownerentity->CountChildren() == 0) System::Print("Error: Entity hierarchy error.");
            kidowner = made;
            break;
        }
        case VertexArrayChunk:
            if (!ownersurface)
            {
                System::Print("Error: Model vertex array outside a surface.");
                return true;
            }
            ReadVertexArray(chunk, stream, ownersurface);
            break;
        case IndiceChunk:
            if (!ownersurface)
            {
                System::Print("Error: Model indices outside a surface.");
                return true;
            }
            ReadIndices(chunk, stream, ownersurface);
            break;
        case PropertiesChunk:
            ReadProperties(chunk, stream, owner);
            break;
        case AnimationChunk:
            if (!ownerentity)
            {
                System::Print("Error: Model animation outside a node.");
                return true;
            }
            ReadAnimation(chunk, stream, ownerentity);
            break;
        case SurfaceChunk:
        {
            // Bones are entities too but carry no surfaces, so the owner must be a Model and not
            // just a node.
            Model* ownermodel = dynamic_cast<Model*>(owner);
            if (!ownermodel)
            {
                System::Print("Error: Model surface outside a mesh node.");
                return true;
            }
            surface = ownermodel->AddSurface();
            if (!surface) return true;
            kidowner = surface;
            break;
        }
        default:
            System::Print("Unknown chunk in model file.");
            break;
        }

        // The model is set before the kids are read, because bones further down use its matrix.
        if (made)
        {
            if (!model)
            {
                model = made;
                made->modelroot = true;
                made->inmodel = false;
            }
            else if (!ownerentity)
            {
                // Only the first top-level node is the model; the others are read and let go.
                surplus = true;
            }
        }

        bool result = true;
        for (Chunk* kid : chunk->kids)
        {
            if (!ReadChunk(kid, stream, kidowner, flags))
            {
                result = false;
                break;
            }
        }

        if (surface)
        {
            // Done once the kid chunks have filled the surface, and before the check and the
            // upload, which then work on the widened indices.
            if (surface->bytesperindice == 1) surface->WidenByteIndices();
            Model* ownermodel = static_cast<Model*>(owner);
            if (!CheckSurface(surface))
            {
                System::Print("Error: Model surface indices name vertices it does not have.");
                // Taken out of the model's list before it is released, or the model would keep a
                // pointer to it.
                for (auto it = ownermodel->surfaces.begin(); it != ownermodel->surfaces.end(); ++it)
                {
                    if (*it == surface)
                    {
                        ownermodel->surfaces.erase(it);
                        break;
                    }
                }
                surface->Release();
            }
            else
            {
                surface->Update(false);
                surface->Upload();
            }
        }
        if (made)
        {
            if (surplus)
            {
                // Released only after its kids are read, since they use it as their owner.
                made->Release();
                return result;
            }
            // By now the surfaces and the nodes below are complete. Kids reach this point before
            // their parents, and the local box is made before the global one.
            made->UpdateAABB(Entity::LocalAABB);
            made->UpdateAABB(Entity::GlobalAABB);
            made->UpdateOctreeNode(false);
        }
        return result;
    }

    // The header is four ints, 16 bytes, followed by the data. ReadChunk ignores the result: a
    // refused array just leaves the surface as it was.
    bool ModelFactory::ReadVertexArray(Chunk* chunk, Stream* stream, Surface* surface)
    {
        int64_t end = int64_t(chunk->datapos) + chunk->datasize;
        if (end - stream->GetPos() < 16)
        {
            System::Print("Error: Model vertex array chunk is too short.");
            return false;
        }
        int count = stream->ReadInt();
        int kind = stream->ReadInt();
        int code = stream->ReadInt();
        int elements = stream->ReadInt();
        // Compared as a count of elements, so that huge counts cannot overflow the byte size.
        if (count < 0 || elements < 0 || int64_t(count) * int64_t(elements) > (end - stream->GetPos()) / ElementWidth(code))
        {
            System::Print("Error: Model vertex array runs past its chunk.");
            return false;
        }
        // Bounded by the check above to what is left of the chunk. A count of 100 with 3 elements
        // of code 7 makes 1200 bytes.
        int64_t bytes = int64_t(count) * int64_t(elements) * ElementWidth(code);
        VertexArray** slot = nullptr;
        // The layout follows from the kind, not from the file's code and element count. If the two
        // disagree, CheckSurface finds the wrong size and drops the array: 100 normals with 2
        // four-byte elements give 800 bytes instead of 1200.
        int attribute = 0, format = VertexArray::Float, components = 3;
        switch (kind)
        {
        case 1: slot = &surface->positionarray; attribute = VertexArray::Position; break;
        case 2: slot = &surface->normalarray; attribute = VertexArray::Normal; break;
        case 3:
            components = 2;
            // The first set of texture coordinates fills slot 0 and the next slot 1; a third would
            // replace the second.
            if (!surface->texcoordsarray[0])
            {
                slot = &surface->texcoordsarray[0];
                attribute = VertexArray::TexCoords0;
            }
            else
            {
                slot = &surface->texcoordsarray[1];
                attribute = VertexArray::TexCoords1;
            }
            break;
        case 4:
            // The vertices are counted at this moment, so colours must come after the data that
            // gives the surface its vertices, or they are skipped.
            slot = &surface->colorarray;
            attribute = VertexArray::Color;
            format = VertexArray::UnsignedByte;
            components = 4;
            // Colours only come whole: 4 bytes a vertex.
            if (bytes != int64_t(surface->CountVertices()) * 4) return true;
            break;
        case 5: slot = &surface->tangentarray; attribute = VertexArray::Tangent; break;
        case 6: slot = &surface->binormalarray; attribute = VertexArray::Binormal; break;
        case 7:
            slot = &surface->boneindicesarray;
            attribute = VertexArray::BoneIndices;
            format = VertexArray::UnsignedByte;
            components = 4;
            break;
        case 8:
            slot = &surface->boneweightsarray;
            attribute = VertexArray::BoneWeights;
            format = VertexArray::UnsignedByte;
            components = 4;
            break;
        // An unknown kind is passed over without a message, and the next chunk seeks to its own
        // place.
        default: return true;
        }
        // Held until its array has it: memory running out on the way loses no bytes.
        Held<Bank> bank(Bank::Create(int(bytes)));
        if (bytes > 0) stream->Read(bank->buf, int(bytes));
        if (kind == 4)
        {
            // Red, green and blue are stored inverted, as in the node matrix, and alpha is not: 0,
            // 0, 0, 255 becomes opaque white.
            unsigned char* c = reinterpret_cast<unsigned char*>(bank->buf);
            for (int64_t n = 0; n + 3 < bytes; n += 4)
            {
                c[n] = 255 - c[n];
                c[n + 1] = 255 - c[n + 1];
                c[n + 2] = 255 - c[n + 2];
            }
        }
        VertexArray* array = GraphicsDriver::GetCurrent()->CreateVertexArray(attribute, format, components);
        // The new array comes with a bank of its own, which gives way to the one just filled; Give
        // hands over the reference.
        if (array->data) array->data->Release();
        array->data = bank.Give();
        // A second array of the same kind replaces the first, which is deleted here.
        delete *slot;
        *slot = array;
        if (kind == 1)
        {
            surface->boundsdirty = true;
            surface->boundschanged = true;
        }
        return true;
    }

    bool ModelFactory::ReadIndices(Chunk* chunk, Stream* stream, Surface* surface)
    {
        int64_t end = int64_t(chunk->datapos) + chunk->datasize;
        if (end - stream->GetPos() < 12)
        {
            System::Print("Error: Model indice chunk is too short.");
            return false;
        }
        int count = stream->ReadInt();
        // The second int is not used, but must be read to reach the type code.
        stream->ReadInt();
        int code = stream->ReadInt();
        int size = surface->bytesperindice;
        // The code sets the index width: 4 means two bytes, 7 four and 2 one. Any other code
        // leaves the width the surface already has.
        if (code == 4) size = 2;
        else if (code == 7) size = 4;
        else if (code == 2) size = 1;
        // Multiplied in 64 bits so that a huge count cannot wrap round to a small size; a negative
        // one is turned away in the next test.
        int64_t bytes = int64_t(count) * size;
        if (count < 0 || bytes > end - stream->GetPos())
        {
            System::Print("Error: Model indices run past their chunk.");
            return false;
        }
        // Set after the checks, so a refused chunk leaves the width matching the indices the
        // surface already has.
        surface->bytesperindice = size;
        // One large surface turns on occlusion culling for the whole model; Instance passes the
        // setting on.
        if (count > 8000) occlusionculling = true;
        IndiceArray* indices = GraphicsDriver::GetCurrent()->CreateIndiceArray(0, 0);
        indices->data->Resize(int(bytes));
        if (bytes > 0) stream->Read(indices->data->buf, int(bytes));
        indices->modified = true;
        delete surface->indicearray;
        surface->indicearray = indices;
        return true;
    }

    void ModelFactory::ReadProperties(Chunk* chunk, Stream* stream, Object* owner)
    {
        int64_t end = int64_t(chunk->datapos) + chunk->datasize;
        if (!owner)
        {
            System::Print("Error: Model properties outside a node or surface.");
            return;
        }
        if (end - stream->GetPos() < 4)
        {
            System::Print("Error: Model properties chunk is too short.");
            return;
        }
        int count = stream->ReadInt();
        // Every pair takes at least its two line ends.
        if (count < 0 || int64_t(count) * 2 > end - stream->GetPos())
        {
            System::Print("Error: Model properties run past their chunk.");
            return;
        }
        // The class decides what the pairs mean: nodes store each of them as a key and value,
        // while surfaces take just the material.
        int id = owner->GetClass();
        for (int n = 0; n < count; ++n)
        {
            std::string key = stream->ReadLine();
            std::string value = stream->ReadLine();
            if (id == ModelClass || id == BoneClass || id == PivotClass)
            {
                static_cast<Entity*>(owner)->SetKeyValue(key, value);
                // The prefix has 13 letters and its case does not matter: "CollisionMesh_floor"
                // counts. The flag goes to BuildShapeFromCollisionKids once the tree is read.
                if (key == "name" && String::Lower(value.substr(0, 13)) == "collisionmesh") collisionhulls = false;
            }
            else if (id == SurfaceClass && key == "material" && !value.empty())
            {
                if (Material* material = FindMaterial(value))
                {
                    static_cast<Surface*>(owner)->SetMaterial(material);
                    // FindMaterial hands over a reference, which is let go once the surface has
                    // the material. When it finds none, the surface keeps what it had.
                    material->Release();
                }
            }
        }
    }

    // Adds one sequence to the node, each key a 64-byte matrix cut down to seven floats: position,
    // then rotation as a quaternion. Scale is not kept.
    void ModelFactory::ReadAnimation(Chunk* chunk, Stream* stream, Entity* entity)
    {
        int64_t end = int64_t(chunk->datapos) + chunk->datasize;
        if (end - stream->GetPos() < 4)
        {
            System::Print("Error: Model animation chunk is too short.");
            return;
        }
        int keys = stream->ReadInt();
        if (keys < 0 || int64_t(keys) * 64 > end - stream->GetPos())
        {
            System::Print("Error: Model animation keys run past their chunk.");
            return;
        }
        if (keys > 1) occlusionculling = true;
        // The index of the new sequence. Tracks, names and lengths are all grown to c + 1, so one
        // index serves the three lists.
        size_t c = entity->animations.size();
        entity->animations.emplace_back(size_t(keys) * 7);
        entity->animationnames.resize(c + 1);
        entity->animationlengths.resize(c + 1);
        entity->animationlengths[c] = keys;
        std::vector<float>& track = entity->animations[c];
        for (int key = 0; key < keys; ++key)
        {
            Mat4 m = ReadMatrix(stream);
            Quat q = m.GetQuaternion();
            // Seven floats a key: key 2 starts at float 14.
            float* k = &track[size_t(key) * 7];
            k[0] = m.t.x;
            k[1] = m.t.y;
            k[2] = m.t.z;
            k[3] = q.x;
            k[4] = q.y;
            k[5] = q.z;
            k[6] = q.w;
        }
        std::string name;
        // The name follows the keys, so it can be read only after all of them.
        if (fileversion > 1) name = stream->ReadString();
        // The name and length belong to the whole model: the ancestors carry them, not the node.
        for (Entity* a = entity->GetParent(); a; a = a->GetParent())
        {
            if (!name.empty()) a->SetAnimationSequenceName(int(c), name);
            // An ancestor's length is that of the longest track below it: kids with 30 and 50 keys
            // give 50. Sequences filled in on the way to c get length 0.
            if (a->animationlengths.size() < c + 1)
            {
                a->animationlengths.resize(c + 1, 0);
                a->animationlengths[c] = keys;
            }
            else if (a->animationlengths[c] < keys)
            {
                a->animationlengths[c] = keys;
            }
            // Ancestors without keys of their own get empty tracks, so that sequence c exists on
            // them too.
            if (a->animations.size() < c + 1) a->animations.resize(c + 1);
        }
    }

    // Tries the model's own source, the path as given, the path under the model's folder, then the
    // bare file name there, and last makes a material from a texture. The caller owns the
    // reference it gets.
    Material* ModelFactory::FindMaterial(const std::string& value)
    {
        std::string dir = FileSystem::ExtractDir(path);
        std::string v = value;
        uint64_t source = 0;
        // The value may be "id:path". A drive path such as "C:\a\b.tga" splits in two as well,
        // which leaves "\a\b.tga".
        if (v.find(':') != std::string::npos)
        {
            std::vector<std::string> pieces = String::Split(v, ":");
            if (pieces.size() == 2)
            {
                source = String::UInt64(pieces[0]);
                v = pieces[1];
            }
        }
        std::string p = String::Replace(v, "\\", "/");
        // A texture name leads to the material of the same name: "wall.tga" becomes "wall.mat".
        if (String::Lower(FileSystem::ExtractExt(p)) != "mat") p = FileSystem::StripExt(p) + ".mat";
        if (source == 0 && sourceid != 0 && FileSystem::GetFileType(p, sourceid) == FileSystem::File)
        {
            if (Material* material = Material::Load(p, 0, sourceid)) return material;
        }
        if (FileSystem::GetFileType(p, 0) == FileSystem::File)
        {
            if (Material* material = Material::Load(p, 0, 0)) return material;
        }
        // An absolute path is cut down to its file name, so "/a/b.mat" becomes "b.mat" and is
        // looked for beside the model. Relative folders are kept.
        if (p.find(':') != std::string::npos || (!p.empty() && p[0] == '/')) p = FileSystem::StripAll(p) + ".mat";
        p = dir + "/" + FileSystem::StripExt(p) + ".mat";
        if (FileSystem::GetFileType(p, 0) == FileSystem::File)
        {
            if (Material* material = Material::Load(p, 0, 0)) return material;
            return Material::CreateFromTexture(p, 0);
        }
        // Last place, without the subfolders: for a model in "models", "bark/oak.mat" was tried as
        // "models/bark/oak.mat" and is now tried as "models/oak.mat".
        std::string beside = dir + "/" + FileSystem::StripDir(p);
        if (FileSystem::GetFileType(beside, 0) == FileSystem::File)
        {
            if (Material* material = Material::Load(beside, 0, 0)) return material;
        }
        return Material::CreateFromTexture(p, 0);
    }

    // Gives a new entity made from the prototype, or null when nothing is loaded.
    Entity* ModelFactory::Instance()
    {
        if (!model) return nullptr;
        Entity* instance = model->Instance(true, true);
        if (!instance) return nullptr;
        if (Model* root = dynamic_cast<Model*>(instance))
        {
            // The instance holds a reference to the factory, so the factory outlives it. A root
            // that is not a Model, such as a bone, has no such link.
            root->factory = this;
            AddRef();
        }
        instance->SetOcclusionCullingMode(occlusionculling, false);
        return instance;
    }

    Shape* ModelFactory::GetShape(bool convex)
    {
        if (!model) return nullptr;
        // The prototype's own shape (from its "collision..." nodes or a ".phy" file) is the one
        // shared; no shape is built from the whole geometry here yet.
        Shape*& cached = convex ? convexshape : polymeshshape;
        // Filled at the first request that finds a shape on the prototype. The cache takes its own
        // reference, so it does not depend on the prototype keeping the shape.
        if (!cached && model->shape)
        {
            cached = model->shape;
            cached->AddRef();
        }
        // A second reference, for the caller to release. Without a shape the result is null.
        if (cached) cached->AddRef();
        return cached;
    }
}
