// Map files: the reader and the load that drives it. Maps may be downloaded, so every count and size
// is checked against the bytes left before anything is allocated for it.
#include "scene/Map.h"
#include "app/Component.h"
#include "app/ComponentBase.h"
#include "app/Connection.h"
#include "app/LuaHookContainer.h"
#include "core/Bank.h"
#include "core/BankStream.h"
#include "core/Debug.h"
#include "core/FileSystem.h"
#include "core/Stream.h"
#include "core/String.h"
#include "core/System.h"
#include "entities/Bone.h"
#include "entities/Brush.h"
#include "entities/Camera.h"
#include "entities/ConvexHull.h"
#include "entities/Attractor.h"
#include "entities/Decal.h"
#include "entities/DirectionalLight.h"
#include "entities/Emitter.h"
#include "entities/LensFlare.h"
#include "entities/Face.h"
#include "entities/Listener.h"
#include "entities/Model.h"
#include "entities/Pivot.h"
#include "entities/PointLight.h"
#include "entities/SpotLight.h"
#include "entities/Sprite.h"
#include "graphics/Surface.h"
#include "physics/Collision.h"
#include "physics/PhysicsDriver.h"
#include "physics/Shape.h"
#include "render/GraphicsDriver.h"
#include "scene/ModelFactory.h"
#include "scene/OctreeNode.h"
#include "scene/Prefab.h"
#include "graphics/Material.h"
#include "graphics/Texture.h"
#include "graphics/VertexArray.h"
#include "math/Mat4.h"
#include "math/Quat.h"
#include "scene/Entity.h"
#include "scene/World.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace Morvantis
{
    namespace
    {
        // Class id, index, an unused int and the prefab flag: the least any record holds.
        const int SmallestRecord = 16;

        // Restores a flag when the scope ends, however it ends.
        struct KeepAxes
        {
            bool previous;
            explicit KeepAxes(bool on) : previous(Face::keepaxes) { Face::keepaxes = on || previous; }
            ~KeepAxes() { Face::keepaxes = previous; }
        };

        // Kinds whose matrix setters and update are the entity's own, so that placing them needs no
        // more than the update.
        bool PlacedByMatrixAlone(int classid)
        {
            return classid == BrushClass || classid == ModelClass || classid == PivotClass;
        }

        // Fixed-size fields served from one read of all their bytes when those remain, else straight
        // from the stream, where a field past the end reads 0 as the typed reads have it. A map
        // holds hundreds of values per brush: one call for them all rather than one each.
        class Fields
        {
        public:
            Fields(Stream* stream, std::vector<char>& buffer, int64_t bytes) : stream(stream)
            {
                whole = bytes >= 0 && bytes <= stream->GetSize() - stream->GetPos();
                if (!whole || bytes == 0) return;
                buffer.resize(size_t(bytes));
                stream->Read(buffer.data(), int(bytes));
                at = buffer.data();
            }
            int Int() { return whole ? Take<int>() : stream->ReadInt(); }
            float Float() { return whole ? Take<float>() : stream->ReadFloat(); }
            int64_t Long() { return whole ? Take<int64_t>() : stream->ReadLong(); }

        private:
            Stream* stream;
            bool whole = false;
            const char* at = nullptr;

            template <typename T> T Take()
            {
                T value;
                std::memcpy(&value, at, sizeof(T));
                at += sizeof(T);
                return value;
            }
        };

        struct Depth
        {
            int& depth;
            explicit Depth(int& d) : depth(d) { ++depth; }
            ~Depth() { --depth; }
        };

        // Materials by path for one read, so that faces of one material share it (and its surface).
        std::map<std::string, Material*>* materialcache = nullptr;

        Material* LoadMaterial(const std::string& path, uint64_t source)
        {
            if (materialcache)
            {
                auto found = materialcache->find(path);
                if (found != materialcache->end()) return found->second;
            }
            Material* material = Material::Load(path, 0, source);
            if (materialcache) (*materialcache)[path] = material;
            return material;
        }
    }

    Map::~Map()
    {
        for (Entity* entity : entities) entity->Release();
        entities.clear();
        for (Texture* texture : maptextures)
            if (texture) texture->Release();
        for (Texture* texture : maptextures2)
            if (texture) texture->Release();
    }

    int64_t Map::Left() { return stream->GetSize() - stream->GetPos(); }

    bool Map::Fits(int64_t count, int64_t size, const char* what)
    {
        if (damaged) return false;
        if (count >= 0 && (count == 0 || size <= 0 || count <= Left() / size)) return true;
        damaged = true;
        System::Print("Error: Map file \"" + path + "\" is damaged: " + what + " beyond the end of the file.");
        return false;
    }

    const std::string& Map::ReadStringReference()
    {
        static const std::string none;
        // A file cut short, or naming a string its table does not hold, is damaged.
        if (!Fits(1, 4, "a string reference")) return none;
        int index = stream->ReadInt();
        if (index == -1) return none;
        auto found = strings.find(index);
        if (found == strings.end())
        {
            damaged = true;
            System::Print("Error: Map file \"" + path + "\" is damaged: string index out of range.");
            return none;
        }
        return found->second;
    }

    Entity* Map::Indexed(int index)
    {
        typedef std::pair<int, Entity*> Entry;
        if (!indexed)
        {
            // Stable, so that the later of two with one index ends each run of equals and is kept.
            std::stable_sort(entitiesbyindex.begin(), entitiesbyindex.end(),
                             [](const Entry& a, const Entry& b) { return a.first < b.first; });
            size_t kept = 0;
            for (size_t i = 0; i < entitiesbyindex.size(); ++i)
            {
                if (i + 1 < entitiesbyindex.size() && entitiesbyindex[i + 1].first == entitiesbyindex[i].first) continue;
                entitiesbyindex[kept++] = entitiesbyindex[i];
            }
            entitiesbyindex.resize(kept);
            indexed = true;
        }
        auto found = std::lower_bound(entitiesbyindex.begin(), entitiesbyindex.end(), index,
                                      [](const Entry& entry, int value) { return entry.first < value; });
        return found != entitiesbyindex.end() && found->first == index ? found->second : nullptr;
    }

    Entity* Map::ReadEntityReference() { return Indexed(stream->ReadInt()); }

    Entity* Map::FindEntity(const std::string& name)
    {
        Indexed(0);
        for (const auto& entry : entitiesbyindex)
        {
            if (entry.second && entry.second->GetKeyValue("name", "") == name) return entry.second;
        }
        return nullptr;
    }

    void Map::Hold(Entity* entity, int index)
    {
        entity->AddRef();
        entities.push_back(entity);
        scriptpositions.push_back(0);
        if (!entitiesbyindex.empty() && entitiesbyindex.back().first >= index) indexed = false;
        entitiesbyindex.emplace_back(index, entity);
    }

    void Map::GiveBodies()
    {
        for (Entity* entity : bodiless) entity->MakeBody();
        bodiless.clear();
    }

    bool Map::Read(int flags)
    {
        World* world = World::GetCurrent();
        char magic[4] = {0, 0, 0, 0};
        if (Left() >= 4) stream->Read(magic, 4);
        if (std::string(magic, 4) != "SCEN")
        {
            System::Print("Error: Map file identifier not found.");
            return false;
        }
        version = stream->ReadInt();
        if (version < OldestVersion || version > NewestVersion)
        {
            System::Print("Error: Map file version " + std::to_string(version) +
                          " not supported.  Update this project in the project manager to get the latest "
                          "executable, or recompile your game.");
            return false;
        }
        int stringoffset = stream->ReadInt(), entityoffset = stream->ReadInt(), worldoffset = stream->ReadInt();
        int terrainoffset = 0, navigationoffset = 0;
        if (version >= 17)
        {
            terrainoffset = stream->ReadInt();
            navigationoffset = stream->ReadInt();
        }
        if (version >= 28) stream->ReadInt();
        int64_t size = stream->GetSize();
        auto inside = [size](int offset) { return offset >= 0 && offset <= size; };
        if (!inside(stringoffset) || !inside(entityoffset) || (!skipworld && !inside(worldoffset)))
        {
            damaged = true;
            System::Print("Error: Map file \"" + path + "\" is damaged: a section beyond the end of the file.");
            return false;
        }

        std::map<std::string, Material*> materials;
        materialcache = &materials;
        stream->Seek(stringoffset);
        int count = stream->ReadInt();
        if (Fits(count, 1, "strings"))
        {
            for (int i = 0; i < count; ++i) strings[i] = stream->ReadString();
        }
        if (!skipworld && !damaged)
        {
            stream->Seek(worldoffset);
            ReadWorldSection();
        }
        if (!damaged)
        {
            stream->Seek(entityoffset);
            count = stream->ReadInt();
            if (Fits(count, SmallestRecord, "entities"))
            {
                for (int i = 0; i < count && !damaged; ++i) ReadEntity(nullptr, i, 0);
            }
        }
        // Maps before version 10 keep their scripts inline, and those are never restored.
        if ((flags & LoadScripts) && !damaged && version >= 10)
        {
            // Scripts may reach any entity.
            GiveBodies();
            connectionpositions.assign(entities.size(), 0);
            for (size_t i = 0; i < entities.size() && !damaged; ++i)
            {
                Entity* entity = entities[i];
                if (entity->prefabinstance && version <= 30) continue;
                if (scriptpositions[i] <= 0) continue;
                stream->Seek(scriptpositions[i]);
                ReadScripts(entity);
                connectionpositions[i] = int(stream->GetPos());
            }
            if (!skipworld && version >= 4)
            {
                for (size_t i = 0; i < entities.size() && !damaged; ++i)
                {
                    if (connectionpositions[i] <= 0) continue;
                    stream->Seek(connectionpositions[i]);
                    ReadConnections(entities[i]);
                }
            }
        }
        if (!skipworld && !damaged && version >= 17)
        {
            if (inside(terrainoffset) && terrainoffset > 0)
            {
                stream->Seek(terrainoffset);
                ReadTerrain();
            }
            if (world && inside(navigationoffset) && navigationoffset > 0)
            {
                stream->Seek(navigationoffset);
                ReadNavigation();
            }
        }
        if (!skipworld)
        {
            // Prefab instances bring scripts of their own.
            for (Entity* entity : entities)
            {
                if (entity->component)
                {
                    GiveBodies();
                    break;
                }
            }
            // A map's entities are the game's to remove, as if its script had made them: each may
            // be released once from a script (a parent's destruction takes a kid's back).
            for (Entity* entity : entities)
            {
                if (entity->scriptreferences == 0) entity->scriptreferences = 1;
            }
            // An entity that an earlier "Start" released is held only by us now: it gets no call.
            for (size_t i = 0; i < entities.size(); ++i)
            {
                if (entities[i]->GetRefCount() > 1) entities[i]->CallFunction("Start");
            }
        }
        for (const auto& entry : materials)
            if (entry.second) entry.second->Release();
        materialcache = nullptr;
        for (std::vector<Texture*>* list : {&maptextures, &maptextures2})
        {
            for (Texture*& texture : *list)
            {
                if (texture) texture->Release();
                texture = nullptr;
            }
        }
        return !damaged;
    }

    void Map::ReadWorldSection()
    {
        World* world = World::GetCurrent();
        int texturesize = stream->ReadInt(), pairs = stream->ReadInt();
        // With a size below 1 the pairs hold no levels and no bytes: there is nothing to make.
        if (pairs > 0 && texturesize >= 1)
        {
            // One level of size S alone takes S * S * 4 bytes: a size beyond the bytes left cannot fit.
            if (!Fits(texturesize, 1, "texture size")) return;
            int64_t chain = 0;
            for (int64_t s = texturesize; s >= 1; s /= 2) chain += s * s * 4;
            int textures = version >= 13 ? 2 : 1;
            if (!Fits(int64_t(pairs) * textures, chain, "texture pairs")) return;
            for (int pair = 0; pair < pairs; ++pair)
            {
                for (int k = 0; k < textures; ++k)
                {
                    Texture* texture = Texture::Create(texturesize, texturesize, Texture::RGBA, 0, 1, 0);
                    if (texture)
                    {
                        texture->SetFilter(1);
                        texture->path = path;
                        texture->embeddedoffset = stream->GetPos();
                    }
                    int level = 0;
                    for (int64_t s = texturesize; s >= 1; s /= 2, ++level)
                    {
                        std::vector<unsigned char> pixels(size_t(s * s * 4));
                        stream->Read(pixels.data(), int(pixels.size()));
                        if (texture) texture->SetPixels(pixels.data(), level, 0, 0);
                    }
                    (k == 0 ? maptextures : maptextures2).push_back(texture);
                }
            }
        }
        else if (pairs < 0)
        {
            Fits(pairs, 1, "texture pairs");
            return;
        }
        if (version < 16) return;

        float ambient[4];
        for (float& f : ambient) f = stream->ReadFloat();
        float worldsize = stream->ReadFloat(), gravity = stream->ReadFloat();
        stream->ReadInt();
        stream->ReadInt();
        for (int record = 0; record < 4; ++record)
        {
            stream->ReadInt();
            stream->ReadInt();
            for (int f = 0; f < 7; ++f) stream->ReadFloat();
        }
        if (version >= 22) stream->ReadLine();
        std::vector<std::string> effects;
        if (version == 23 || version == 24)
        {
            std::string line = stream->ReadLine();
            if (!line.empty())
            {
                for (const std::string& effect : String::Split(line, ";"))
                    if (!effect.empty()) effects.push_back(effect);
            }
        }
        if (version >= 25)
        {
            int n = stream->ReadInt();
            // A path line takes its line feed at least, and the source id eight bytes.
            if (!Fits(n, 9, "post effects")) return;
            for (int i = 0; i < n; ++i)
            {
                effects.push_back(stream->ReadLine());
                stream->ReadLong();
            }
        }
        std::string skybox;
        if (version >= 27)
        {
            skybox = stream->ReadLine();
            stream->ReadLong();
        }
        int watermode = 0;
        float waterheight = 0, watercolor[4] = {0, 0, 0, 0};
        if (version >= 32)
        {
            watermode = stream->ReadInt();
            waterheight = stream->ReadFloat();
            for (float& f : watercolor) f = stream->ReadFloat();
        }
        if (!world) return;
        world->posteffectpaths.clear();
        world->posteffectsources.clear();
        world->SetAmbientLight(ambient[0], ambient[1], ambient[2], ambient[3]);
        if (version >= 20)
        {
            world->SetSize(worldsize);
            world->SetGravity(0, gravity, 0);
        }
        for (const std::string& effect : effects)
        {
            world->posteffectpaths.push_back(effect);
            world->posteffectsources.push_back(0);
        }
        if (version >= 27)
        {
            world->skyboxpath = skybox;
            world->skyboxsource = 0;
        }
        if (version >= 32)
        {
            world->watermode = watermode != 0;
            world->SetWaterHeight(waterheight);
            world->SetWaterColor(watercolor[0], watercolor[1], watercolor[2], watercolor[3]);
        }
    }

    void Map::SkipScriptData()
    {
        int scripts = stream->ReadInt();
        // A script is at least its path reference and property count.
        if (!Fits(scripts, 8, "scripts")) return;
        for (int s = 0; s < scripts && !damaged; ++s)
        {
            if (version >= 24) stream->ReadLong();
            stream->ReadInt();
            int properties = stream->ReadInt();
            if (!Fits(properties, 12, "script properties")) return;
            for (int p = 0; p < properties; ++p)
            {
                stream->ReadInt();
                stream->ReadInt();
                stream->ReadInt();
            }
        }
        if (version < 4) return;
        for (int i = 0; i < 3; ++i) stream->ReadInt();
        int connections = stream->ReadInt();
        if (!Fits(connections, 24, "connections")) return;
        for (int c = 0; c < connections && !damaged; ++c)
        {
            for (int i = 0; i < 5; ++i) stream->ReadInt();
            int arguments = stream->ReadInt();
            if (!Fits(arguments, 12, "connection arguments")) return;
            for (int a = 0; a < arguments * 3; ++a) stream->ReadInt();
        }
    }

    void Map::ReadScripts(Entity* entity)
    {
        int scripts = stream->ReadInt();
        if (!Fits(scripts, 8, "scripts")) return;
        for (int k = 0; k < scripts && !damaged; ++k)
        {
            if (version >= 24) stream->ReadLong();
            std::string scriptpath = ReadStringReference();
            if (damaged) return;
            if (String::Lower(FileSystem::ExtractExt(scriptpath)) != "lua")
            {
                damaged = true;
                System::Print("Error: Map file \"" + path + "\" is damaged: script \"" + scriptpath +
                              "\" is no Lua file.");
                return;
            }
            // Only the first script counts; the others are read past with their properties.
            Component* component = nullptr;
            if (k == 0)
            {
                if (!entity->component) entity->SetScript(scriptpath, false);
                component = entity->component;
            }
            int properties = stream->ReadInt();
            if (!Fits(properties, 12, "script properties")) return;
            for (int p = 0; p < properties; ++p)
            {
                std::string name = String::Trim(ReadStringReference());
                int kind = stream->ReadInt();
                std::string text;
                int number = 0;
                if (kind == 0)
                    text = ReadStringReference();
                else
                {
                    number = stream->ReadInt();
                    text = std::to_string(number);
                }
                if (component) SetProperty(component, name, kind, number, text);
            }
        }
    }

    void Map::SetProperty(Component* component, const std::string& name, int kind, int number, const std::string& text)
    {
        auto declared = component->base->propertytypes.find(name);
        if (declared == component->base->propertytypes.end()) return;
        const std::string& type = declared->second;
        if (type == "entity")
        {
            if (kind != 1 || number == 0) return;
            if (Entity* found = Indexed(number)) component->SetValue(name, found, false);
        }
        else if (type == "float")
            component->SetValue(name, float(std::strtod(text.c_str(), nullptr)));
        else if (type == "int" || type == "choice")
            component->SetValue(name, int(std::strtol(text.c_str(), nullptr, 10)));
        else if (type == "bool")
            component->SetValue(name, std::strtol(text.c_str(), nullptr, 10) != 0);
        else if (type == "vec2")
            component->SetValue(name, new Vec2(text), true);
        else if (type == "vec3")
            component->SetValue(name, new Vec3(text), true);
        else if (type == "vec4")
            component->SetValue(name, new Vec4(text), true);
        else if (type == "color")
        {
            Vec4 c(text);
            component->SetValue(name, new Vec4(c.x / 255, c.y / 255, c.z / 255, c.w / 255), true);
        }
        else if (type == "string" || type == "choiceedit")
            component->SetValue(name, text);
        else if (type == "path")
        {
            std::string cased = FileSystem::CasedPath(text);
            component->SetValue(name, cased.empty() ? text : cased);
        }
    }

    void Map::ReadConnections(Entity* entity)
    {
        for (int i = 0; i < 3; ++i) stream->ReadInt();
        int connections = stream->ReadInt();
        if (!Fits(connections, 24, "connections")) return;
        for (int c = 0; c < connections && !damaged; ++c)
        {
            ReadStringReference();
            std::string output = ReadStringReference();
            Entity* target = ReadEntityReference();
            ReadStringReference();
            std::string function = ReadStringReference();
            int arguments = stream->ReadInt();
            if (!Fits(arguments, 12, "connection arguments")) return;
            Connection* link = nullptr;
            if (target && target->component && entity->component)
                link = entity->component->Connect(output, target->component, function);
            for (int a = 0; a < arguments; ++a)
            {
                Entity* source = ReadEntityReference();
                ReadStringReference();
                std::string argumentfunction = ReadStringReference();
                if (source && source->component && link) link->SetArgument(source->component, argumentfunction, a);
            }
        }
    }

    void Map::SkipKindPart(int classid)
    {
        auto floats = [this](int n) {
            for (int i = 0; i < n; ++i) stream->ReadFloat();
        };
        switch (classid)
        {
        case BrushClass:
            ReadBrush(false);
            break;
        case ModelClass:
            if (version >= 24) stream->ReadLong();
            stream->ReadInt();
            stream->ReadInt();
            break;
        case CameraClass:
            floats(3);
            if (version >= 23)
            {
                stream->ReadInt();
                stream->ReadInt();
            }
            if (version >= 38) stream->ReadInt();
            break;
        case DirectionalLightClass:
        case PointLightClass:
            if (version >= 11) floats(1);
            break;
        case SpotLightClass:
            if (version >= 11) floats(3);
            break;
        case EmitterClass:
        {
            stream->ReadInt();
            stream->ReadInt();
            stream->ReadInt();
            stream->ReadInt();
            floats(10);
            stream->ReadInt();
            floats(3);
            stream->ReadInt();
            stream->ReadInt();
            floats(8);
            int alphas = stream->ReadInt();
            if (!Fits(alphas, 8, "emitter alpha points")) return;
            floats(alphas * 2);
            floats(version >= 30 ? 2 : 1);
            int scales = stream->ReadInt();
            if (!Fits(scales, 8, "emitter scale points")) return;
            floats(scales * 2);
            stream->ReadInt();
            floats(2);
            stream->ReadInt();
            break;
        }
        case AttractorClass:
            floats(2);
            stream->ReadInt();
            break;
        case JointClass:
            SkipJoint();
            break;
        case LensFlareClass:
            floats(4);
            break;
        case BoneClass:
            stream->ReadInt();
            break;
        case SpriteClass:
            stream->ReadInt();
            floats(2);
            break;
        case DecalClass:
            if (version >= 39)
            {
                stream->ReadInt();
                stream->ReadInt();
                stream->ReadInt();
            }
            break;
        default:
            break;
        }
    }

    Entity* Map::SkipJoint()
    {
        for (int i = 0; i < 4; ++i) stream->ReadInt();
        stream->ReadFloat();
        stream->ReadFloat();
        return nullptr;
    }

    Brush* Map::ReadBrush(bool create)
    {
        int vertexcount = stream->ReadInt();
        if (!Fits(vertexcount, 12, "brush vertices")) return nullptr;
        std::vector<Vec3>& vertices = brushvertices;
        vertices.resize(static_cast<size_t>(vertexcount));
        {
            Fields points(stream, fieldbytes, int64_t(vertexcount) * 12);
            for (Vec3& v : vertices)
            {
                v.x = points.Float();
                v.y = points.Float();
                v.z = points.Float();
            }
        }
        int facecount = stream->ReadInt();
        int facesize = 4 + 4 + 24 + 4 + (version >= 26 ? 32 : 0) + 4 + (version >= 24 ? 8 : 0) + 4;
        if (!Fits(facecount, facesize, "brush faces")) return nullptr;
        Brush* brush = create ? Brush::Create(nullptr, !withoutbody) : nullptr;
        if (brush)
        {
            // A merged brush never needs its edges: they are made when first needed.
            brush->hull->oweedges = true;
            brush->hull->vertices.reserve(vertices.size());
            brush->hull->faces.reserve(size_t(facecount));
            for (const Vec3& v : vertices) brush->AddVertex(v);
        }
        // Reused from face to face and brush to brush: a map reads tens of thousands.
        std::vector<int>& corners = facecorners;
        std::vector<Vec2>& texcoords = facetexcoords;
        const std::string* lastpath = nullptr;
        Material* lastmaterial = nullptr;
        for (int f = 0; f < facecount; ++f)
        {
            int n = stream->ReadInt();
            if (!Fits(n, 12, "face vertices"))
            {
                if (brush) brush->Release();
                return nullptr;
            }
            corners.resize(static_cast<size_t>(n));
            texcoords.resize(static_cast<size_t>(n));
            // The corners and every fixed field up to the material reference.
            Fields fields(stream, fieldbytes, int64_t(n) * 12 + facesize - 8);
            bool inside = true;
            for (int i = 0; i < n; ++i)
            {
                corners[i] = fields.Int();
                texcoords[i].x = fields.Float();
                texcoords[i].y = fields.Float();
                if (corners[i] < 0 || corners[i] >= vertexcount) inside = false;
            }
            int exclude = fields.Int();
            float settings[6];
            for (float& s : settings) s = fields.Float();
            int groups = fields.Int();
            Plane axes[2];
            if (version >= 26)
            {
                for (Plane& p : axes)
                {
                    p.a = fields.Float();
                    p.b = fields.Float();
                    p.c = fields.Float();
                    p.d = fields.Float();
                }
            }
            fields.Int();
            uint64_t source = version >= 24 ? uint64_t(fields.Long()) : 0;
            (void)source;
            const std::string& materialpath = ReadStringReference();
            // A corner the brush does not have drops the face rather than reaching past the hull.
            if (!brush || !inside) continue;
            Face* face = brush->AddFace();
            face->indices.reserve(size_t(n));
            face->texcoords1.reserve(size_t(n));
            for (int i = 0; i < n; ++i)
            {
                face->AddVertex(corners[i]);
                face->texcoords1.push_back(texcoords[i]);
            }
            // The file's exclude flag 0 marks a face that is not drawn.
            if (exclude == 0) face->Hide();
            face->SetTextureOffset(settings[0], settings[1]);
            face->SetTextureRotation(settings[2], settings[3]);
            face->SetTextureScale(settings[4], settings[5]);
            face->SetSmoothGroups(groups);
            if (version >= 26)
            {
                face->SetTextureAxis(axes[0], 0, 0);
                face->SetTextureAxis(axes[1], 1, 0);
            }
            if (!materialpath.empty())
            {
                // A brush's faces mostly share one material: the path is looked up once for them.
                if (!lastpath || *lastpath != materialpath) lastmaterial = LoadMaterial(materialpath, 0);
                lastpath = &materialpath;
                Material* material = lastmaterial;
                if (material) face->SetMaterial(material);
                if (material && version <= 25)
                {
                    // Older maps scaled by texels: the scale is relative to a 1024-texel texture.
                    Texture* texture = material->GetTexture(0);
                    float w = texture ? float(texture->GetWidth()) : 1024, h = texture ? float(texture->GetHeight()) : 1024;
                    if (w > 0 && h > 0) face->SetTextureScale(face->texturescale.x / (w / 1024), face->texturescale.y / (h / 1024));
                }
            }
        }
        return brush;
    }

    int Map::maxentities = 200000;

    namespace
    {
        // The loads running (a prefab reference loads inside its map) and what the outermost spent.
        int budgetloads = 0;
        int64_t budgetspent = 0;
        bool budgetexceeded = false;
    }

    Map::Budget::Budget()
    {
        if (budgetloads++ == 0)
        {
            budgetspent = 0;
            budgetexceeded = false;
        }
    }

    Map::Budget::~Budget() { --budgetloads; }

    bool Map::Spend(int64_t count, const std::string& path)
    {
        if (budgetloads == 0) return true;
        if (!budgetexceeded && budgetspent + count <= maxentities)
        {
            budgetspent += count;
            return true;
        }
        if (!budgetexceeded)
            System::Print("Error: Loading \"" + path + "\" makes more than " + std::to_string(maxentities) + " entities.");
        budgetexceeded = true;
        return false;
    }

    bool Map::OverBudget() { return budgetloads > 0 && budgetexceeded; }

    int64_t Map::CountHierarchy(Entity* entity, int64_t limit)
    {
        int64_t count = 1;
        for (Entity* kid : entity->kids)
        {
            if (count > limit) break;
            count += CountHierarchy(kid, limit - count);
        }
        return count;
    }

    Entity* Map::ReadEntity(Entity* parent, int siblingindex, int prefabordinal)
    {
        (void)prefabordinal;
        if (damaged) return nullptr;
        if (depth >= MaxDepth)
        {
            damaged = true;
            System::Print("Error: Map file \"" + path + "\" is damaged: entities nested too deep.");
            return nullptr;
        }
        if (!Spend(1, path))
        {
            damaged = true;
            return nullptr;
        }
        Depth nesting(depth);
        int recordsize = 0;
        if (version >= 10)
        {
            recordsize = stream->ReadInt();
            if (!Fits(recordsize, 1, "an entity record")) return nullptr;
        }
        int64_t start = stream->GetPos();
        int classid = stream->ReadInt(), index = stream->ReadInt();
        stream->ReadInt();
        float placement[9] = {0, 0, 0, 0, 0, 0, 1, 1, 1};
        if (version <= 8)
            for (float& f : placement) f = stream->ReadFloat();
        int shadowmode = 0;
        if (version >= 9) shadowmode = stream->ReadInt();
        if (version >= 9 && version <= 20)
            for (float& f : placement) f = stream->ReadFloat();
        float euler[3] = {0, 0, 0}, quaternion[4] = {0, 0, 0, 1};
        if (version >= 35)
        {
            for (float& f : euler) f = stream->ReadFloat();
            for (float& f : quaternion) f = stream->ReadFloat();
        }
        Mat4 matrix;
        if (version >= 21)
        {
            for (Vec4* row : {&matrix.i, &matrix.j, &matrix.k, &matrix.t})
            {
                row->x = stream->ReadFloat();
                row->y = stream->ReadFloat();
                row->z = stream->ReadFloat();
                row->w = stream->ReadFloat();
            }
        }
        int prefab = stream->ReadInt();
        auto skiprecord = [&]() -> Entity* {
            if (version >= 10)
            {
                stream->Seek(int(start + recordsize));
                return nullptr;
            }
            // Without a record size the kids follow here: they are read past, making nothing.
            if (version >= 33)
            {
                stream->ReadInt();
                stream->ReadInt();
            }
            int kids = stream->ReadInt();
            if (!Fits(kids, SmallestRecord, "entity kids")) return nullptr;
            ++skipping;
            for (int k = 0; k < kids && !damaged; ++k) ReadEntity(nullptr, k, 0);
            --skipping;
            return nullptr;
        };

        auto place = [&](Entity* entity) {
            if (version <= 20)
            {
                entity->SetPosition(placement[0], placement[1], placement[2], false);
                entity->SetRotation(placement[3], placement[4], placement[5], false);
                entity->SetScale(placement[6], placement[7], placement[8]);
            }
            else if (version >= 35 && entity->matrixlock == 0 && PlacedByMatrixAlone(entity->GetClass()))
            {
                // The end of SetMatrix and then SetQuaternion, with the matrix built, boxed, queued for
                // the octree and given to the body once instead of twice.
                entity->position = matrix.GetTranslation();
                entity->scale = matrix.GetScale();
                entity->quaternion = Quat(quaternion[0], quaternion[1], quaternion[2], quaternion[3]);
                entity->ClearCameraData();
                entity->UpdateMatrix();
                // The Euler angles read back exactly as the editor stored them.
                entity->StoreRotation(Vec3(euler[0], euler[1], euler[2]));
            }
            else
            {
                entity->SetMatrix(matrix, false);
                if (version >= 35)
                {
                    // The Euler angles read back exactly as the editor stored them.
                    entity->SetQuaternion(Quat(quaternion[0], quaternion[1], quaternion[2], quaternion[3]), false);
                    entity->StoreRotation(Vec3(euler[0], euler[1], euler[2]));
                }
            }
        };
        auto readkids = [&](Entity* entity) {
            int kids = stream->ReadInt();
            if (!Fits(kids, SmallestRecord, "entity kids")) return;
            int ordinal = 0;
            bool meshes = false;
            for (int k = 0; k < kids && !damaged; ++k)
            {
                Entity* kid = ReadEntity(entity, k, ordinal);
                if (!kid) continue;
                if (kid->prefabinstance && kid->prefabpath.empty()) ++ordinal;
                if (kid->collisionmesh) meshes = true;
            }
            // The kid written last comes first. The list is relinked, so the kids' entries stay valid.
            entity->kids.sort([](Entity* a, Entity* b) { return a->siblingindex > b->siblingindex; });
            // The kids flagged as collision meshes become the parent's shape.
            if (meshes && version >= 29)
            {
                entity->MakeBody();
                entity->BuildShapeFromMeshes();
            }
        };

        if (prefab != 0)
        {
            std::string name = version >= 34 ? ReadStringReference() : "";
            if (version >= 24) stream->ReadLong();
            std::string prefabpath = ReadStringReference();
            Entity* entity = nullptr;
            if (skipping == 0)
            {
                // The prefab's scripts load with it.
                if (!prefabpath.empty()) GiveBodies();
                if (prefabpath.empty())
                    entity = FindPrefabKid(parent, prefabordinal);
                else if ((entity = Prefab::Load(prefabpath, LoadScripts | Prefab::NoStartCall, 0)))
                {
                    entity->SetParent(parent, false);
                    entity->prefabpath = prefabpath;
                    if (version >= 34) entity->SetKeyValue("name", name);
                }
            }
            if (!entity) return skiprecord();
            place(entity);
            entity->prefabinstance = true;
            Hold(entity, index);
            if (version >= 31)
            {
                int size = stream->ReadInt();
                if (!Fits(size, 1, "prefab script data")) return entity;
                scriptpositions.back() = int(stream->GetPos());
                stream->Seek(int(stream->GetPos() + size));
            }
            entity->siblingindex = siblingindex;
            if (version >= 33)
            {
                ReadStringReference();
                stream->ReadInt();
            }
            readkids(entity);
            return entity;
        }

        const std::string& name = ReadStringReference();
        Vec4 colors[3];
        float intensities[2] = {1, 1};
        for (int c = 0; c < 3; ++c)
        {
            // One read per statement: the arguments of one call are read in no fixed order.
            float rgba[4];
            for (float& channel : rgba) channel = stream->ReadFloat();
            colors[c] = Vec4(rgba[0], rgba[1], rgba[2], rgba[3]);
            if (c < 2 && version >= 12) intensities[c] = stream->ReadFloat();
        }
        if (version >= 24) stream->ReadLong();
        const std::string& materialpath = ReadStringReference();
        int hidden = stream->ReadInt(), navigation = stream->ReadInt();
        int physicsmode = version >= 5 ? stream->ReadInt() : Entity::RigidBodyPhysics;
        float mass = stream->ReadFloat();
        int shapetype = stream->ReadInt();
        float shapeoffset[9];
        for (float& f : shapeoffset) f = stream->ReadFloat();
        if (version >= 24) stream->ReadLong();
        const std::string& shapepath = ReadStringReference();
        int swept = stream->ReadInt();
        int collisiontype = stream->ReadInt();
        float controllerangle = version >= 8 ? stream->ReadFloat() : 0;
        int viewrange = version >= 15 ? stream->ReadInt() : Entity::MaxViewRange;
        int occlusion = version >= 19 ? stream->ReadInt() : 0;
        int collisionmesh = version >= 29 ? stream->ReadInt() : 0;
        int scriptposition = 0;
        if (version >= 10)
        {
            int size = stream->ReadInt();
            if (!Fits(size, 1, "script data")) return nullptr;
            scriptposition = int(stream->GetPos());
            stream->Seek(int(stream->GetPos() + size));
        }
        else
        {
            // Scripts of maps before version 10 are never restored.
            SkipScriptData();
        }
        if (damaged) return nullptr;

        Entity* entity = nullptr;
        bool limb = false;
        // A brush that keeps the defaults the merge asks for waits for its body (see deferbodies).
        bool shapeless = (shapetype < Shape::BoxKind || shapetype > Shape::SphereKind) &&
                         String::Lower(FileSystem::ExtractExt(shapepath)) != "phy";
        withoutbody = deferbodies && classid == BrushClass && !(mass > 0) && swept == 0 && shapeless &&
                      (physicsmode == Entity::RigidBodyPhysics || physicsmode < 0 || physicsmode > Entity::KinematicPhysics);
        if (skipping == 0)
            entity = ReadKind(classid, parent, siblingindex, limb);
        else
            SkipKindPart(classid);
        bool bodyless = withoutbody && entity && !entity->body;
        withoutbody = false;
        if (damaged)
        {
            if (entity && !limb) entity->Release();
            return nullptr;
        }
        if (!entity) return skiprecord();

        if (!parent) root = entity;
        if (hidden) entity->Hide();
        Hold(entity, index);
        if (bodyless) bodiless.push_back(entity);
        scriptpositions.back() = scriptposition;
        entity->SetViewRange(viewrange, true);
        if (!limb) entity->SetParent(parent, true);
        place(entity);
        if (classid == EmitterClass) static_cast<Emitter*>(entity)->Reset();
        if (version >= 9)
        {
            entity->SetShadowMode(shadowmode, true);
            entity->shadowmode = shadowmode;
        }
        for (int c = 0; c < 3; ++c) entity->SetColor(colors[c], c, true);
        entity->SetIntensity(intensities[0], 0, true);
        entity->SetIntensity(intensities[1], 1, true);
        if (classid == BrushClass)
        {
            KeepAxes keep(version >= 26);
            static_cast<Brush*>(entity)->Build();
        }
        else if (!materialpath.empty())
        {
            // The per-read cache keeps its own reference until the read ends.
            if (Material* material = LoadMaterial(materialpath, 0)) entity->SetMaterial(material, true);
        }
        entity->SetCollisionType(collisiontype);
        entity->SetSweptCollisionMode(swept != 0);
        entity->SetCharacterControllerAngle(controllerangle);
        // Any other mode is fatal to the entity; a damaged or hostile file keeps the default instead.
        if (physicsmode >= 0 && physicsmode <= Entity::KinematicPhysics) entity->SetPhysicsMode(physicsmode);
        entity->collisionmesh = collisionmesh != 0;
        if (mass > 0)
        {
            entity->SetMass(mass);
            Debug::Assert(entity->GetMass() == mass, "Assert failed.");
        }
        entity->SetNavigationMode(navigation != 0, false);
        if (version >= 19) entity->SetOcclusionCullingMode(occlusion != 0, true);
        entity->SetKeyValue("name", name);
        if (entity->GetPhysicsMode() == Entity::RigidBodyPhysics)
            ApplyShape(entity, shapetype, shapeoffset, shapepath, euler, quaternion);
        entity->siblingindex = siblingindex;
        if (version >= 33)
        {
            ReadStringReference();
            stream->ReadInt();
        }

        readkids(entity);
        return entity;
    }

    Entity* Map::FindPrefabKid(Entity* parent, int ordinal)
    {
        if (!parent) return nullptr;
        for (Entity* kid : parent->kids)
        {
            if (!kid->prefabinstance || !kid->prefabpath.empty()) continue;
            if (ordinal-- == 0) return kid;
        }
        return nullptr;
    }

    Entity* Map::ReadKind(int classid, Entity* parent, int siblingindex, bool& limb)
    {
        limb = false;
        switch (classid)
        {
        case PivotClass:
            return Pivot::Create();
        case ListenerClass:
            return Listener::Create();
        case BrushClass:
            return ReadBrush(true);
        case CameraClass:
            return ReadCamera();
        case DirectionalLightClass:
        case PointLightClass:
        case SpotLightClass:
        {
            Light* light = nullptr;
            if (classid == DirectionalLightClass) light = DirectionalLight::Create();
            else if (classid == PointLightClass) light = PointLight::Create();
            else light = SpotLight::Create();
            if (version >= 11)
            {
                light->SetRange(stream->ReadFloat());
                if (classid == SpotLightClass)
                {
                    float outer = stream->ReadFloat(), inner = stream->ReadFloat();
                    static_cast<SpotLight*>(light)->SetConeAngles(outer, inner);
                }
            }
            return light;
        }
        case ModelClass:
        {
            if (version >= 24) stream->ReadLong();
            std::string modelpath = ReadStringReference();
            int limbflag = stream->ReadInt();
            if (limbflag != 0)
            {
                // A limb is a kid the parent's model file made already.
                if (!parent || siblingindex < 0 || siblingindex >= parent->CountChildren()) return nullptr;
                limb = true;
                return parent->GetChild(siblingindex);
            }
            if (String::Lower(FileSystem::ExtractExt(modelpath)) != "mdl") return nullptr;
            return Model::Load(modelpath, 0, 0);
        }
        case EmitterClass:
            return ReadEmitter();
        case AttractorClass:
            return ReadAttractor();
        case SpriteClass:
        {
            Sprite* sprite = Sprite::Create();
            sprite->SetViewMode(stream->ReadInt());
            float width = stream->ReadFloat(), height = stream->ReadFloat();
            sprite->SetSize(width, height);
            return sprite;
        }
        case LensFlareClass:
        {
            LensFlare* flare = LensFlare::Create();
            float a = stream->ReadFloat(), b = stream->ReadFloat();
            flare->SetRadius(a, b);
            flare->SetRange(stream->ReadFloat());
            flare->SetRotationSpeed(stream->ReadFloat());
            return flare;
        }
        case DecalClass:
        {
            // The material comes from the record's material path, like any other kind's.
            if (version < 39) return Decal::Create(nullptr);
            if (!Fits(3, 4, "decal render modes")) return nullptr;
            int brushes = stream->ReadInt(), models = stream->ReadInt(), terrain = stream->ReadInt();
            Decal* decal = Decal::Create(nullptr);
            decal->SetRenderMode(BrushClass, brushes != 0);
            decal->SetRenderMode(ModelClass, models != 0);
            decal->SetRenderMode(TerrainClass, terrain != 0);
            return decal;
        }
        case BoneClass:
        {
            int limbflag = stream->ReadInt();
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
        default:
            SkipKindPart(classid);
            return nullptr;
        }
    }

    Emitter* Map::ReadEmitter()
    {
        int64_t start = stream->GetPos();
        int count = stream->ReadInt();
        // Each particle is kept in memory: a count no scene holds is a damaged record, read past.
        bool beyond = count < 0 || count > MaxParticles;
        if (beyond || particlesread + count > MaxParticles)
        {
            if (beyond)
                System::Print("Error: Map file \"" + path + "\" holds an emitter of " + std::to_string(count) + " particles.");
            else
                System::Print("Error: Map file \"" + path + "\" holds more than " + std::to_string(MaxParticles) + " particles.");
            stream->Seek(int(start));
            SkipKindPart(EmitterClass);
            return nullptr;
        }
        particlesread += count;
        auto vector = [this]() {
            float x = stream->ReadFloat(), y = stream->ReadFloat();
            return Vec3(x, y, stream->ReadFloat());
        };
        auto color = [this]() {
            float r = stream->ReadFloat(), g = stream->ReadFloat(), b = stream->ReadFloat();
            return Vec4(r, g, b, stream->ReadFloat());
        };
        // The particles come last: each setter below resets every particle there is.
        Emitter* emitter = Emitter::Create(0);
        if (stream->ReadInt() != 0)
            emitter->Pause();
        else
            emitter->Play();
        emitter->SetLoopMode(stream->ReadInt() != 0, false);
        emitter->SetDuration(stream->ReadInt());
        emitter->SetRotationSpeed(stream->ReadFloat());
        Vec3 velocity = vector(), spread = vector(), acceleration = vector();
        emitter->SetVelocity(velocity.x, velocity.y, velocity.z, 0);
        emitter->SetVelocity(spread.x, spread.y, spread.z, 1);
        emitter->SetAcceleration(acceleration.x, acceleration.y, acceleration.z);
        emitter->SetEmissionShape(stream->ReadInt());
        emitter->SetEmissionVolume(vector());
        emitter->SetRotationByVelocityMode(stream->ReadInt() != 0);
        emitter->SetViewMode(stream->ReadInt());
        for (int index = 0; index < 2; ++index)
        {
            Vec4 c = color();
            emitter->SetParticleColor(c.x, c.y, c.z, c.w, index);
        }
        emitter->ClearAlphaControlPoints();
        int alphas = stream->ReadInt();
        if (!Fits(alphas, 8, "emitter alpha points"))
        {
            emitter->Release();
            return nullptr;
        }
        for (int i = 0; i < alphas; ++i)
        {
            float time = stream->ReadFloat();
            emitter->AddAlphaControlPoint(time, stream->ReadFloat());
        }
        float scalex = stream->ReadFloat(), scaley = version >= 30 ? stream->ReadFloat() : scalex;
        emitter->SetMaxScale(scalex, scaley);
        emitter->ClearScaleControlPoints();
        int scales = stream->ReadInt();
        if (!Fits(scales, 8, "emitter scale points"))
        {
            emitter->Release();
            return nullptr;
        }
        for (int i = 0; i < scales; ++i)
        {
            float time = stream->ReadFloat();
            emitter->AddScaleControlPoint(time, stream->ReadFloat());
        }
        emitter->SetReleaseQuantity(stream->ReadInt());
        float columns = stream->ReadFloat(), rows = stream->ReadFloat();
        // Stored as floats: one that is no number or past any int counts as a single frame.
        auto frames = [](float f) { return f >= 1 && f < 1073741824.0f ? int(f) : 1; };
        emitter->SetAnimationColumns(frames(columns));
        emitter->SetAnimationRows(frames(rows));
        emitter->SetAnimationCycles(stream->ReadInt());
        emitter->SetParticleCount(count);
        return emitter;
    }

    Attractor* Map::ReadAttractor()
    {
        Attractor* attractor = Attractor::Create(10, 1, nullptr);
        attractor->SetForce(stream->ReadFloat());
        attractor->SetRange(stream->ReadFloat());
        attractor->SetAlphaMode(stream->ReadInt() != 0);
        return attractor;
    }

    Camera* Map::ReadCamera()
    {
        Camera* camera = Camera::Create();
        camera->SetFOV(stream->ReadFloat());
        stream->ReadFloat();
        stream->ReadFloat();
        if (version >= 23)
        {
            // The camera came with the world's post effects; flag 0 takes them off this camera only.
            if (stream->ReadInt() == 0) camera->ClearPostEffects();
            ReadStringReference();
        }
        if (version >= 38)
        {
            std::string target = ReadStringReference();
            if (!target.empty())
            {
                if (Texture* texture = Texture::Load(target, 0, 0))
                {
                    camera->SetRenderTarget(texture);
                    texture->Release();
                }
            }
        }
        return camera;
    }

    void Map::ApplyShape(Entity* entity, int type, const float* offset, const std::string& shapepath,
                         const float* euler, const float* quaternion)
    {
        // Shapes belong to a physics driver; without one there is nothing to make.
        if (!PhysicsDriver::GetCurrent()) return;
        std::string file = String::Lower(FileSystem::ExtractExt(shapepath)) == "phy" ? shapepath : "";
        const float* o = offset;
        Shape* shape = nullptr;
        if (!file.empty())
            shape = Shape::Load(file, 0, 0);
        else if (type == Shape::BoxKind)
            shape = Shape::Box(o[0], o[1], o[2], o[3], o[4], o[5], o[6], o[7], o[8]);
        else if (type == Shape::CylinderKind)
            shape = Shape::Cylinder(o[0], o[1], o[2], o[3], o[4], o[5], o[6], o[7], o[8]);
        else if (type == Shape::ConeKind)
            shape = Shape::Cone(o[0], o[1], o[2], o[3], o[4], o[5], o[6], o[7], o[8]);
        else if (type == Shape::SphereKind)
            shape = Shape::Sphere(o[0], o[1], o[2], o[3], o[4], o[5], o[6], o[7], o[8]);
        else if ((type == Shape::ConvexHullKind || type == Shape::PolyMeshKind) && entity->GetClass() == ModelClass)
        {
            // The shapes of the entity's model file, built once and shared by its instances.
            if (ModelFactory* factory = dynamic_cast<ModelFactory*>(static_cast<Model*>(entity)->factory))
                shape = factory->GetShape(type == Shape::ConvexHullKind);
        }
        if (!shape) return;
        // The shape is made in the entity's own space, without its placement.
        Mat4 placed = entity->GetMatrix(true);
        entity->SetMatrix(Mat4(), true);
        entity->SetShape(shape);
        entity->SetMatrix(placed, true);
        if (version >= 35)
        {
            entity->SetQuaternion(Quat(quaternion[0], quaternion[1], quaternion[2], quaternion[3]), false);
            entity->StoreRotation(Vec3(euler[0], euler[1], euler[2]));
        }
        shape->Release();
    }

    Model* Map::GetCollapseModel(Brush* brush)
    {
        if (!brush->world) return CollapseModelAmong(&collapsedmodels, brush);
        OctreeNode* octree = brush->world->octree;
        if (!octree) return CollapseModelAmong(&collapsedmodelsbynode[nullptr], brush);
        Vec3 p = brush->GetPosition(true);
        // A point strictly inside the last leaf found lies in no other node's closed box, so the search
        // from the root finds that leaf again, making nothing on the way: it is skipped.
        if (lastleaf && lastleafroot == octree)
        {
            const AABB& box = lastleaf->box;
            if (p.x > box.min.x && p.y > box.min.y && p.z > box.min.z && p.x < box.max.x && p.y < box.max.y &&
                p.z < box.max.z)
                return CollapseModelAmong(lastleafmodels, brush);
        }
        OctreeNode* node = octree->FindNode(p);
        std::vector<Model*>* candidates = &collapsedmodelsbynode[node];
        lastleaf = node->depth < 1 ? node : nullptr;
        lastleafroot = octree;
        lastleafmodels = candidates;
        return CollapseModelAmong(candidates, brush);
    }

    Model* Map::CollapseModelAmong(std::vector<Model*>* candidates, Brush* brush)
    {
        Vec4 color = brush->GetColor(0);
        for (Model* model : *candidates)
        {
            if (model->collisiontype == brush->collisiontype && model->navigationmode == brush->navigationmode &&
                model->shadowmode == brush->shadowmode && model->GetColor(0) == color &&
                model->GetIntensity(0) == brush->GetIntensity(0) && model->hidden == brush->hidden)
                return model;
        }
        Model* model = Model::Create();
        model->collapsedfrombrushes = true;
        model->SetCollisionType(brush->collisiontype);
        model->SetNavigationMode(brush->navigationmode, false);
        model->SetColor(color, 0, false);
        model->SetIntensity(brush->GetIntensity(0), 0, false);
        model->SetShadowMode(brush->shadowmode, false);
        model->shadowmode = brush->shadowmode;
        if (brush->hidden) model->Hide();
        candidates->push_back(model);
        return model;
    }

    namespace
    {
        Vec3 Carry(const Mat4& m, const Vec3& v, float w)
        {
            return Vec3(m.i.x * v.x + m.j.x * v.y + m.k.x * v.z + m.t.x * w, m.i.y * v.x + m.j.y * v.y + m.k.y * v.z + m.t.y * w,
                        m.i.z * v.x + m.j.z * v.y + m.k.z * v.z + m.t.z * w);
        }

        // Carry(m, v, 0) made unit length (Vec3::Length, then each coordinate divided), on plain floats
        // in the same order of operations: the merge carries every face's normal.
        void CarryNormal(const Mat4& m, const float* v, float* out)
        {
            const float w = 0;
            float x = m.i.x * v[0] + m.j.x * v[1] + m.k.x * v[2] + m.t.x * w;
            float y = m.i.y * v[0] + m.j.y * v[1] + m.k.y * v[2] + m.t.y * w;
            float z = m.i.z * v[0] + m.j.z * v[1] + m.k.z * v[2] + m.t.z * w;
            float length = std::sqrt(x * x + y * y + z * z);
            if (length > 0) x = x / length, y = y / length, z = z / length;
            out[0] = x, out[1] = y, out[2] = z;
        }

        // A merged surface's new vertices, gathered before one append: positions, normals, binormals,
        // tangents (3 floats each), both texture sets (2 each) and, when a face has them, colours (4).
        struct Staging
        {
            // Left unset: every value is written by the staging of its face (a missing texture set
            // as zeros), so the block is not cleared first.
            std::unique_ptr<float[]> block;
            size_t capacity = 0;
            float *positions = nullptr, *normals = nullptr, *binormals = nullptr, *tangents = nullptr,
                  *texcoords0 = nullptr, *texcoords1 = nullptr, *colors = nullptr;
            std::unique_ptr<int[]> indices;
            size_t indicecapacity = 0;
            // Per face: which of its vertices a triangle gave a tangent.
            std::vector<unsigned char> finished;

            void Size(size_t vertices, size_t indicecount, bool withcolors)
            {
                size_t n = vertices, floats = n * (withcolors ? 20 : 16);
                if (floats > capacity)
                {
                    block.reset(new float[floats]);
                    capacity = floats;
                }
                if (indicecount > indicecapacity)
                {
                    indices.reset(new int[indicecount]);
                    indicecapacity = indicecount;
                }
                positions = block.get(), normals = positions + n * 3, binormals = normals + n * 3;
                tangents = binormals + n * 3, texcoords0 = tangents + n * 3, texcoords1 = texcoords0 + n * 2;
                colors = withcolors ? texcoords1 + n * 2 : nullptr;
                if (colors) std::fill(colors, colors + n * 4, 1.0f);
            }
        };

        void Put(float* into, size_t v, const Vec3& value)
        {
            float* out = into + v * 3;
            out[0] = value.x, out[1] = value.y, out[2] = value.z;
        }

        // The tangents and binormals UpdateTangentsAndBinormals gives the staged face's vertices in the
        // merged surface, so that the surface need not work them out again: a face's triangles name
        // its own vertices only, so face by face, in triangle order, gives the whole surface's values.
        // A vertex that no triangle gives one keeps its staged value, as there: out.finished tells
        // which; returns how many are left. A made face surface whose indices a script pointed past
        // its own vertices gets nothing here and -1: its merged surface is worked out whole.
        int StageTangents(Staging& out, size_t at, int count, size_t indiceat, int indices, int first)
        {
            if (count <= 0) return 0;
            const int* list = out.indices.get() + indiceat;
            for (int i = 0; i < indices; ++i)
            {
                if (list[i] < first || list[i] - first >= count) return -1;
            }
            int left = count;
            out.finished.assign(size_t(count), 0);
            unsigned char* finished = out.finished.data();
            for (int i = 0; i + 2 < indices; i += 3)
            {
                int a = list[i] - first, b = list[i + 1] - first, c = list[i + 2] - first;
                if (a == b || b == c || a == c) continue;
                if (finished[a] && finished[b] && finished[c]) continue;
                size_t pa = at + size_t(a), pb = at + size_t(b), pc = at + size_t(c);
                float tangent[3], binormal[3];
                if (!Surface::TriangleTangents(out.positions + pa * 3, out.positions + pb * 3, out.positions + pc * 3,
                                               out.texcoords0 + pa * 2, out.texcoords0 + pb * 2, out.texcoords0 + pc * 2,
                                               tangent, binormal))
                    continue;
                for (int v : {a, b, c})
                {
                    if (finished[v]) continue;
                    finished[v] = 1;
                    left -= 1;
                    std::memcpy(out.tangents + (at + size_t(v)) * 3, tangent, sizeof tangent);
                    std::memcpy(out.binormals + (at + size_t(v)) * 3, binormal, sizeof binormal);
                }
            }
            return left;
        }

        // A made face surface read straight from its arrays, with the getters' defaults where one is
        // missing (zero vectors and texture coordinates, white), carried into world space at vertex at.
        void StageSurface(Surface* face, const Mat4& m, Staging& out, size_t at, size_t indiceat, int base)
        {
            int count = face->CountVertices(), indices = face->CountIndices();
            size_t n = size_t(count);
            auto read3 = [](VertexArray* array, int v) {
                float f[3] = {0, 0, 0};
                if (array) std::memcpy(f, array->data->buf + size_t(v) * 12, 12);
                return Vec3(f[0], f[1], f[2]);
            };
            VertexArray* sets[2] = {face->texcoordsarray[0], face->texcoordsarray[1]};
            float* setsout[2] = {out.texcoords0 + at * 2, out.texcoords1 + at * 2};
            for (int set = 0; set < 2; ++set)
            {
                if (sets[set] && count > 0)
                    std::memcpy(setsout[set], sets[set]->data->buf, n * 8);
                else
                    std::fill(setsout[set], setsout[set] + n * 2, 0.0f);
            }
            const unsigned char* bytes =
                face->colorarray ? reinterpret_cast<const unsigned char*>(face->colorarray->data->buf) : nullptr;
            for (int v = 0; v < count; ++v)
            {
                size_t o = at + size_t(v);
                Put(out.positions, o, Carry(m, read3(face->positionarray, v), 1));
                VertexArray* directions[3] = {face->normalarray, face->binormalarray, face->tangentarray};
                float* into[3] = {out.normals, out.binormals, out.tangents};
                for (int k = 0; k < 3; ++k)
                {
                    float d[3] = {0, 0, 0};
                    if (directions[k]) std::memcpy(d, directions[k]->data->buf + size_t(v) * 12, 12);
                    CarryNormal(m, d, into[k] + o * 3);
                }
                if (bytes && out.colors)
                {
                    const unsigned char* c = bytes + size_t(v) * 4;
                    float* rgba = out.colors + o * 4;
                    rgba[0] = 1 - c[0] / 255.0f, rgba[1] = 1 - c[1] / 255.0f, rgba[2] = 1 - c[2] / 255.0f;
                    rgba[3] = c[3] / 255.0f;
                }
            }
            for (int i = 0; i < indices; ++i) out.indices[indiceat + size_t(i)] = base + face->GetIndiceVertex(i);
        }

        // A face whose surface is owed, read from the face itself (the values its surface would hold)
        // and carried as a made one is.
        void StageFace(Face* face, const Mat4& m, Staging& out, size_t at, size_t indiceat, int base, bool facetangents)
        {
            int count = face->CountVertices();
            if (count <= 0) return;
            size_t n = size_t(count);
            float *positions = out.positions + at * 3, *normals = out.normals + at * 3;
            Vec3 tangent, binormal;
            // Positions come out in world space already.
            face->GetPolygon(positions, normals, out.texcoords0 + at * 2, out.texcoords1 + at * 2, tangent, binormal, &m);
            // A flat face's normals are all its plane's: each new one carried, a repeat reused.
            float last[3], lastworld[3] = {0, 0, 0};
            for (size_t v = 0; v < n; ++v)
            {
                float* q = normals + v * 3;
                if (v == 0 || std::memcmp(q, last, sizeof last) != 0)
                {
                    std::memcpy(last, q, sizeof last);
                    CarryNormal(m, q, lastworld);
                }
                std::memcpy(q, lastworld, sizeof lastworld);
            }
            int* list = out.indices.get() + indiceat;
            for (int i = 2; i < count; ++i, list += 3)
                list[0] = base, list[1] = base + i - 1, list[2] = base + i;
            // The face's own tangent and binormal only for the vertices that no triangle gave theirs.
            int indices = count >= 3 ? (count - 2) * 3 : 0;
            if (facetangents && StageTangents(out, at, count, indiceat, indices, base) == 0) return;
            const float facetangent[3] = {tangent.x, tangent.y, tangent.z}, facebinormal[3] = {binormal.x, binormal.y, binormal.z};
            float t[3], b[3];
            CarryNormal(m, facetangent, t);
            CarryNormal(m, facebinormal, b);
            float *binormals = out.binormals + at * 3, *tangents = out.tangents + at * 3;
            for (size_t v = 0; v < n; ++v)
            {
                if (facetangents && out.finished[v]) continue;
                std::memcpy(binormals + v * 3, b, sizeof b);
                std::memcpy(tangents + v * 3, t, sizeof t);
            }
        }

        int MergedVertices(Face* face) { return face->fansurface ? face->fansurface->CountVertices() : face->CountVertices(); }

        int MergedIndices(Face* face)
        {
            if (face->fansurface) return face->fansurface->CountIndices();
            int count = face->CountVertices();
            return count >= 3 ? (count - 2) * 3 : 0;
        }

        // The file name "caulk.mat" in any case, after any folders: String::Lower(FileSystem::StripDir(path))
        // without the copies, as every face of a map asks.
        bool CaulkName(const std::string& path)
        {
            static const char name[] = "caulk.mat";
            size_t slash = path.find_last_of("/\\");
            size_t start = slash == std::string::npos ? 0 : slash + 1;
            if (path.size() - start != sizeof(name) - 1) return false;
            for (size_t i = 0; i < sizeof(name) - 1; ++i)
            {
                if (char(std::tolower(static_cast<unsigned char>(path[start + i]))) != name[i]) return false;
            }
            return true;
        }
    }

    void Map::Merge(Brush* brush)
    {
        // Looked up once per brush, at its first drawn face: an all-caulk brush makes no model.
        Model* model = nullptr;
        // A brush's faces mostly share a material: its name is looked at once for them, and its
        // surface found once.
        Material* last = nullptr;
        bool lastcaulk = false;
        Material* lastsurfacematerial = nullptr;
        int slot = -1;
        for (Face* face : brush->hull->faces)
        {
            if (!face->HasSurface()) continue;
            Material* material = face->fansurface ? face->fansurface->GetMaterial() : face->GetMaterial();
            if (material && material != last)
            {
                last = material;
                lastcaulk = material->caulk || CaulkName(material->path);
            }
            if (material && lastcaulk) continue;
            if (!model)
            {
                model = GetCollapseModel(brush);
                const Mat4& m = brush->GetMatrix(true);
                mergedmatrices.insert(mergedmatrices.end(), {m.i.x, m.i.y, m.i.z, m.i.w, m.j.x, m.j.y, m.j.z, m.j.w,
                                                             m.k.x, m.k.y, m.k.z, m.k.w, m.t.x, m.t.y, m.t.z, m.t.w});
            }
            if (slot < 0 || material != lastsurfacematerial)
            {
                Surface* surface = model->FindSurface(material);
                if (!surface)
                {
                    surface = model->AddSurface();
                    if (!surface) continue;
                    surface->ownerclass = BrushClass;
                    surface->SetMaterial(material);
                }
                auto found = mergeslots.find(surface);
                if (found == mergeslots.end())
                {
                    found = mergeslots.emplace(surface, int(mergetargets.size())).first;
                    mergetargets.push_back(surface);
                }
                slot = found->second;
                lastsurfacematerial = material;
            }
            // Written by AppendMergedFaces, while the reader still holds the brush.
            bool colors = face->fansurface && face->fansurface->colorarray;
            mergedfaces.push_back(
                {face, slot, mergedmatrices.size() / 16 - 1, MergedVertices(face), MergedIndices(face), colors});
        }
        // The kids stay where they are, at the top level.
        while (!brush->kids.empty()) brush->kids.front()->SetParent(nullptr, true);
    }

    void Map::AppendMergedFaces()
    {
        // Each surface's faces in merge order, the surfaces in the order of their first face: the
        // faces sorted by their surface's place, counted first.
        size_t targets = mergetargets.size();
        std::vector<size_t> starts(targets + 1, 0);
        for (const MergedFace& merged : mergedfaces) starts[size_t(merged.slot) + 1] += 1;
        for (size_t t = 0; t < targets; ++t) starts[t + 1] += starts[t];
        std::vector<size_t> sorted(mergedfaces.size());
        {
            std::vector<size_t> next(starts.begin(), starts.end() - 1);
            for (size_t i = 0; i < mergedfaces.size(); ++i) sorted[next[size_t(mergedfaces[i].slot)]++] = i;
        }
        Staging staging;
        for (size_t slot = 0; slot < targets; ++slot)
        {
            Surface* target = mergetargets[slot];
            const size_t* list = sorted.data() + starts[slot];
            size_t faces = starts[slot + 1] - starts[slot];
            size_t vertices = 0, indices = 0;
            bool colors = false;
            for (size_t n = 0; n < faces; ++n)
            {
                const MergedFace& merged = mergedfaces[list[n]];
                vertices += size_t(merged.vertices);
                indices += size_t(merged.indices);
                colors = colors || merged.colors;
            }
            // Brushes merged past what one surface can number are left out, not the whole map.
            size_t held = size_t(target->CountVertices()), heldindices = size_t(target->CountIndices());
            if (held + vertices > size_t(INT32_MAX / 12) || heldindices + indices > size_t(INT32_MAX / 4))
            {
                System::Print("Error: Map file \"" + path +
                              "\" merges more brush faces into one surface than it can hold.");
                continue;
            }
            staging.Size(vertices, indices, colors);
            int base = target->CountVertices();
            // Face by face tangents give the surface's own only when its triangles are the faces' ones:
            // nothing in it before, and every face whole triangles.
            bool facetangents = base == 0 && target->CountIndices() == 0 && target->drawmode == Surface::Triangles;
            size_t at = 0, indiceat = 0, current = SIZE_MAX;
            Mat4 matrix;
            for (size_t n = 0; n < faces; ++n)
            {
                const MergedFace& merged = mergedfaces[list[n]];
                // The next face's settings are far apart in memory: fetched while this one is written.
                if (n + 1 < faces)
                {
                    const char* next = reinterpret_cast<const char*>(mergedfaces[list[n + 1]].face);
                    for (size_t line = 0; line < sizeof(Face); line += 64) __builtin_prefetch(next + line);
                }
                // A brush's faces follow each other: its matrix is made once for them.
                if (merged.matrix != current)
                {
                    current = merged.matrix;
                    const float* v = mergedmatrices.data() + current * 16;
                    matrix = Mat4(Vec4(v[0], v[1], v[2], v[3]), Vec4(v[4], v[5], v[6], v[7]), Vec4(v[8], v[9], v[10], v[11]),
                                  Vec4(v[12], v[13], v[14], v[15]));
                }
                int first = base + int(at);
                if (merged.indices % 3 != 0) facetangents = false;
                if (merged.face->fansurface)
                {
                    StageSurface(merged.face->fansurface, matrix, staging, at, indiceat, first);
                    if (facetangents && StageTangents(staging, at, merged.vertices, indiceat, merged.indices, first) < 0)
                        facetangents = false;
                }
                else
                {
                    StageFace(merged.face, matrix, staging, at, indiceat, first, facetangents);
                }
                at += size_t(merged.vertices);
                indiceat += size_t(merged.indices);
            }
            target->AddVertices(int(vertices), staging.positions, staging.normals, staging.texcoords0, staging.texcoords1,
                                staging.colors, staging.binormals, staging.tangents);
            target->AddIndices(int(indices), staging.indices.get());
            if (facetangents) target->tangentsdirty = false;
            // The positions were just written: their bounds are cheapest now.
            target->UpdateAABB();
        }
        mergedfaces.clear();
        mergedmatrices.clear();
        mergetargets.clear();
        mergeslots.clear();
    }

    void Map::FinishMergeModel(Model* model, bool refresh)
    {
        if (refresh)
        {
            // Bounds and tangents made at the append are not worked out again.
            for (Surface* surface : model->surfaces) surface->Update();
        }
        // The merged scenery collides as one polygon mesh of all its surfaces.
        if (PhysicsDriver::GetCurrent() && !model->surfaces.empty())
        {
            Shape* shape = nullptr;
            if (model->surfaces.size() > 1)
            {
                // The mesh reads positions and triangles only: the surfaces' own arrays, end to end.
                size_t vertices = 0, count = 0;
                for (Surface* surface : model->surfaces)
                {
                    vertices += size_t(surface->CountVertices()) * 3;
                    count += size_t(surface->CountIndices());
                }
                std::vector<float> positions;
                std::vector<int> indices;
                positions.reserve(vertices);
                indices.reserve(count);
                for (Surface* surface : model->surfaces) surface->AppendMeshArrays(positions, indices);
                shape = PhysicsDriver::GetCurrent()->CreatePolyMeshFromArrays(std::move(positions), std::move(indices));
            }
            else
                shape = Shape::PolyMesh(model->surfaces[0]);
            if (shape)
            {
                model->SetShape(shape);
                shape->Release();
            }
        }
        model->UpdateAABB(Entity::LocalAABB | Entity::GlobalAABB | Entity::RecursiveAABB);
        model->UpdateOctreeNode(false);
    }

    bool Map::Load(const std::string& path, int flags, uint64_t source)
    {
        return Load(path, nullptr, nullptr, flags, source);
    }

    void Map::CallHookFunction(Entity* entity, Object* container)
    {
        static_cast<LuaHookContainer*>(container)->Call(entity);
    }

    bool Map::Load(const std::string& path, const std::string& function, Object* extra, int flags, uint64_t source)
    {
        if (function.empty()) return Load(path, nullptr, nullptr, flags, source);
        // The container holds the extra object, which may be an entity of a world the callback
        // releases or clears: deletion waits until the container has let go of it.
        System::GCSuspend();
        LuaHookContainer* container = new LuaHookContainer(function, extra);
        bool ok = Load(path, CallHookFunction, container, flags, source);
        delete container;
        System::GCResume();
        return ok;
    }

    bool Map::Load(const std::string& path, Callback callback, Object* extra, int flags, uint64_t source)
    {
        std::string resolved = FileSystem::RealPath(path);
        if (!(flags & LoadQuiet)) System::Print("Loading map \"" + resolved + "\"...");
        Stream* stream = FileSystem::OpenAsset(resolved, source);
        if (!stream)
        {
            System::Print("Error: Failed to read file \"" + resolved + "\".");
            return false;
        }
        // Read from memory: the reader seeks for every record, which a file answers with a system call.
        int64_t size = stream->GetSize() - stream->GetPos();
        Bank* bank = size > 0 && size <= 0x7fffffff ? Bank::TryCreate(int(size)) : nullptr;
        if (bank)
        {
            stream->Read(bank->buf, int(size));
            stream->Release();
            stream = BankStream::Create(bank, true);
        }
        bool ok = Load(stream, callback, extra, flags, path, source);
        stream->Release();
        return ok;
    }

    bool Map::Load(Stream* stream, Callback callback, Object* extra, int flags, const std::string& path,
                   uint64_t source)
    {
        // Script files, "Start" functions and the callback may release or clear the world, and with
        // it the entities the reader holds: deletion waits until the reader has let them go.
        System::GCSuspend();
        bool ok = LoadHeld(stream, callback, extra, flags, path, source);
        System::GCResume();
        return ok;
    }

    bool Map::LoadHeld(Stream* stream, Callback callback, Object* extra, int flags, const std::string& path,
                       uint64_t source)
    {
        Budget budget;
        Map map;
        map.deferbodies = true;
        map.stream = stream;
        map.path = path;
        map.sourceid = source;
        bool ok = map.Read(flags);
        for (Entity* entity : map.entities)
        {
            // Released by a script already: only the reader's hold is left.
            if (entity->GetRefCount() <= 1) continue;
            if (entity->collisionmesh)
            {
                Entity* parent = entity->GetParent();
                while (!entity->kids.empty()) entity->kids.front()->SetParent(parent, true);
                entity->Release();
                continue;
            }
            if (entity->GetClass() == BrushClass)
            {
                Brush* brush = static_cast<Brush*>(entity);
                int type = brush->GetCollisionType();
                if (!brush->component && brush->GetMass() == 0 && type != Collision::Trigger && type != Collision::Fluid)
                {
                    map.Merge(brush);
                    brush->Release();
                    continue;
                }
                brush->MakeBody();
                brush->BuildShape();
            }
            if (callback)
            {
                // The callback may reach any entity, a brush still to be merged or kept included.
                map.GiveBodies();
                map.lastleaf = nullptr;
                callback(entity, extra);
            }
        }
        map.AppendMergedFaces();
        // The merged models' collision meshes build their trees side by side once all are made.
        // Only merged models make the physics driver, as before: a map without them starts none.
        bool merged = !map.collapsedmodels.empty() || !map.collapsedmodelsbynode.empty();
        PhysicsDriver* physics = merged ? PhysicsDriver::GetCurrent() : nullptr;
        if (physics) physics->DeferMeshTrees();
        for (Model* model : map.collapsedmodels) FinishMergeModel(model, true);
        for (auto& node : map.collapsedmodelsbynode)
        {
            for (Model* model : node.second) FinishMergeModel(model, true);
        }
        if (physics) physics->BuildDeferredMeshTrees();
        return ok;
    }
}
