// Writes map files ("SCEN") for the tests at any version from 3 to 40: the string table, the world
// section with texture pairs and settings, entity records (pivots, brushes, models, cameras, lights,
// listeners, bones, emitters, sprites, lens flares, attractors, decals, prefab references and unknown kinds)
// with their kids, a terrain section (heights, layers, vegetation layers and their map, alpha maps)
// and a navigation section (empty, or the bytes a test gives). Override fields write a hostile value
// in place of the true count or size.
#pragma once

#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace MorvantisTest
{
    // Marks an override as not set. It is neither 0 nor -1, so that tests can write those and
    // other negative numbers as hostile values; this one number cannot be written through an
    // override.
    const int NoOverride = -12345;

    // One polygon of a brush. Its corners number the entity's vertices, not its floats: corner 2
    // is the floats 6, 7 and 8. Indices are not checked, so a test can also write one that is out
    // of range.
    struct MapFace
    {
        std::vector<int> corners;
        std::vector<float> uv;     // u, v per corner; zero when shorter
        int exclude = 1;
        float offset[2] = {0, 0}, rotation[2] = {0, 0}, scale[2] = {1, 1};
        int groups = 0;
        // Written from version 26 on; older files carry the offset, rotation and scale alone.
        float axisu[4] = {1, 0, 0, 0}, axisv[4] = {0, 0, -1, 0};
        int pair = -1;
        std::string material;
        // Replaces the written number alone: the corners that follow are still those of the list.
        int countoverride = NoOverride;
    };

    // Name and text go into the string table and the record holds their numbers. With kind 0 and
    // text "1,2,3" the value written is that string's number; with another kind it is number
    // itself.
    struct MapProperty
    {
        std::string name;
        int kind = 0;          // 0: the value is the text; otherwise the number
        std::string text;
        int number = 0;
    };

    struct MapScript
    {
        std::string path;
        std::vector<MapProperty> properties;
    };

    // The target and the first part of each argument are matched to MapEntity::index by the test
    // that fills them in; nothing here checks that such an entity exists. Version 3 files leave
    // connections out.
    struct MapConnection
    {
        std::string output;
        int target = 0;        // entity index
        std::string function;
        std::vector<std::pair<int, std::string>> arguments;   // source entity index, function
    };

    // One struct serves all kinds: classid selects which part Record adds after the common fields,
    // and the parts of other kinds are ignored. A class without a part of its own gets the common
    // fields and its kids.
    struct MapEntity
    {
        int classid = 1;
        // Set by the caller. The writer neither numbers entities nor looks for duplicates, kids
        // included.
        int index = 0;
        int shadowmode = 0;
        float position[3] = {0, 0, 0}, rotation[3] = {0, 0, 0}, scale[3] = {1, 1, 1};
        // Version 35 on: the quaternion stored beside the Euler angles; version 21 on: 16 floats
        // written in place of the matrix made from position and scale.
        float quaternion[4] = {0, 0, 0, 1};
        // Taken when it holds exactly 16 values; with another count the matrix is made from
        // position and scale.
        std::vector<float> matrix;
        // A prefab reference has a much shorter record: the fields from the colours to the physics
        // settings, and the part of its class, are not written.
        bool prefab = false;
        std::string prefabpath;
        std::string name;
        // Has no effect on a prefab reference.
        bool noname = false;       // writes the string reference -1
        float colors[3][4] = {{1, 1, 1, 1}, {1, 1, 1, 1}, {0, 0, 0, 0}};
        // One number for each of the first two colours, from version 12 on; the third colour has
        // none.
        float intensity[2] = {1, 1};
        std::string material;
        int hidden = 0, navigation = 0, physicsmode = 1;
        float mass = 0;
        int collisiontype = 0, viewrange = 3, occlusion = 0, collisionmesh = 0;
        std::vector<MapScript> scripts;
        std::vector<MapConnection> connections;
        // Brush part.
        std::vector<float> vertices;   // x, y, z per vertex
        std::vector<MapFace> faces;
        // These replace the counts alone. The vertices and faces in the lists are written whole
        // either way.
        int vertexcountoverride = NoOverride, facecountoverride = NoOverride;
        // Model part (class 2); limb for models and bones (19).
        std::string modelpath;
        int limb = 0;
        // Camera part (class 3).
        float fov = 90;
        int posteffects = 1;
        std::string rendertarget;
        // Emitter part (class 14): the particle count; the other settings are fixed.
        int particles = 10;
        // Light parts (4, 5, 6): the range, and a spot light's cone angles.
        float range = 10, cone[2] = {45, 30};
        // Physics: shape type, offset (position, rotation, size) and file.
        // Decal part (class 29, version 39 on): render modes for brushes, models and terrain.
        int decalmodes[3] = {1, 1, 1};
        int shapetype = 0;
        float shapeoffset[9] = {0, 0, 0, 0, 0, 0, 1, 1, 1};
        std::string shapepath;
        int swept = 0;
        std::vector<MapEntity> kids;
        // The record size exists from version 10 on, so its override does nothing in older files.
        int kidcountoverride = NoOverride, recordsizeoverride = NoOverride;
    };

    struct MapTerrainLayer
    {
        float scale = 1;
        float slope[3] = {0, 90, 1}, height[3] = {-1000, 1000, 1};
        float displacement = 0;                 // version 36 on
        int mappingmode = 0, lookupmode = 0;    // version 37 on
        std::string textures[3];                // empty: none
    };

    struct MapVegetation
    {
        std::string model;
        float slope[2] = {0, 25}, height[2] = {0, 10000};
        float density = 8;
        int billboardmode = 1;
        float billboarddistance = 30, viewdistance = 100;
        int seed = 0, collision = 0, shadows = 0;
    };

    // The terrain section; a resolution of 0 writes only the resolution.
    struct MapTerrain
    {
        int resolution = 0;
        float scale[3] = {1, 300, 1};           // version 18 on
        std::vector<uint16_t> heights;          // resolution^2; zeros past its end
        MapTerrainLayer layers[16];
        std::vector<MapVegetation> vegetation;  // version 40 on
        // resolution^2 x 4 bytes, written when the count is not 0; zeros past its end.
        std::string vegetationmap;
        std::string alphamaps[4];               // empty: flag 0; else resolution^2 x 4 bytes
        // Only the written numbers change; the amount of data still follows resolution and the
        // vegetation list. The vegetation count is the exception in one point: it also decides
        // whether the vegetation map is written.
        int resolutionoverride = NoOverride, vegetationcountoverride = NoOverride;
        int cut = 0;                            // bytes cut off the section's end
    };

    // Everything a file is made from. Fields that the chosen version does not know are left out by
    // the writer without a complaint, so a test of an old version may fill them in.
    struct MapLayout
    {
        int version = 40;
        int texturesize = 1, pairs = 0;
        float ambient[4] = {0.25f, 0.25f, 0.25f, 1};
        float size = 1024, gravity = -9.81f;
        // Written from version 23 on, in one of two forms (see World).
        std::vector<std::string> posteffects;
        std::string skybox;
        int watermode = 0;
        float waterheight = 0, watercolor[4] = {0, 0, 0, 1};
        std::vector<MapEntity> entities;
        MapTerrain terrain;
        // The navigation section's bytes as they stand; empty writes tiles per side 0. Given, the
        // section goes last, so that one cut short ends the file.
        std::string navigation;
        int stringcountoverride = NoOverride, entitycountoverride = NoOverride;
    };

    // The eight faces-of-a-box loops over the corners (-h..h)^3 in the hull's vertex order.
    inline MapEntity MapBox(int index, const std::string& name, float h = 1)
    {
        MapEntity e;
        e.classid = 13;
        e.index = index;
        e.name = name;
        // Corners 0 to 3 are the lower four, at y = -h, and 4 to 7 lie above them in the same
        // order. The loops below depend on this numbering.
        const float corners[8][3] = {{-h, -h, -h}, {h, -h, -h}, {h, -h, h}, {-h, -h, h},
                                     {-h, h, -h}, {h, h, -h}, {h, h, h}, {-h, h, h}};
        for (const auto& c : corners) e.vertices.insert(e.vertices.end(), c, c + 3);
        // Each row goes round one side: bottom, top, -x, +x, -z, +z. The row {1, 2, 6, 5}, for
        // one, holds the four corners with x = h.
        const int loops[6][4] = {{3, 2, 1, 0}, {4, 5, 6, 7}, {0, 3, 7, 4}, {1, 2, 6, 5}, {0, 1, 5, 4}, {6, 7, 3, 2}};
        for (const auto& loop : loops)
        {
            MapFace face;
            // The face keeps the defaults for the rest: texture coordinates of zero and no
            // material.
            face.corners.assign(loop, loop + 4);
            e.faces.push_back(face);
        }
        return e;
    }

    // Two pivots of a flowgraph: "sender" (Scripts/Sender.lua), whose output "Out" calls the function
    // "Hear" of "receiver" (Scripts/Receiver.lua) with what the sender's "Say" gives.
    inline MapLayout WiredMap()
    {
        MapLayout map;
        for (const char* name : {"sender", "receiver"})
        {
            MapEntity e;
            // Taken before the push, so the sender is 0 and the receiver 1. The script's choice
            // and the connection below count on these numbers.
            e.index = int(map.entities.size());
            e.name = name;
            e.scripts.push_back(MapScript{std::string("Scripts/") + (e.index == 0 ? "Sender" : "Receiver") + ".lua", {}});
            map.entities.push_back(e);
        }
        // Target 1 is the receiver; the argument's 0 is the sender, whose "Say" gives the value.
        map.entities[0].connections.push_back(MapConnection{"Out", 1, "Hear", {{0, "Say"}}});
        return map;
    }

    // A prefab: the box "valued", whose script (Scripts/Valued.lua, ValuedScript) has the vector
    // property "offset" set to 1,2,3, with the box "valuedkid" under it.
    inline MapLayout ValuedPrefab()
    {
        MapLayout prefab;
        // h is half an edge, so the root is a cube of edge 1 and its kid one of edge 0.5.
        MapEntity root = MapBox(0, "valued", 0.5f);
        root.scripts.push_back(MapScript{"Scripts/Valued.lua", {MapProperty{"offset", 0, "1,2,3"}}});
        root.kids.push_back(MapBox(1, "valuedkid", 0.25f));
        prefab.entities.push_back(root);
        return prefab;
    }

    // The script's own 0, 0, 0 differs from the 1,2,3 that ValuedPrefab sets, so a test can tell a
    // value that arrived from the default.
    const char* const ValuedScript = "Script.offset = Vec3(0, 0, 0) --vec3\nfunction Script:Start() end\n";

    class MapWriter
    {
    public:
        // The layout is kept by reference and must outlive the writer.
        explicit MapWriter(const MapLayout& layout) : layout(layout), v(layout.version) {}

        std::string Bytes()
        {
            // The sections are made in memory first, since the header in front of them needs their
            // sizes.
            std::string world = World();
            std::string entitysection;
            Int(entitysection, layout.entitycountoverride != NoOverride ? layout.entitycountoverride : int(layout.entities.size()));
            for (const MapEntity& e : layout.entities) entitysection += Record(e);
            // The string table can be made only after the entity records, because writing those is
            // what fills it through Ref. The world and terrain sections write their texts in place
            // and add nothing to it.
            std::string stringtable;
            Int(stringtable, layout.stringcountoverride != NoOverride ? layout.stringcountoverride : int(strings.size()));
            // A string's place in the table is its number, and a NUL ends each.
            for (const std::string& s : strings) stringtable += s + std::string(1, '\0');
            std::string terrain = Terrain(), navigation = layout.navigation;
            const bool navigationlast = !navigation.empty();
            if (navigation.empty()) Int(navigation, 0);

            // 20 bytes are the four letters, the version and three offsets. Version 17 adds two
            // offsets and version 28 one more number: 20 bytes at version 3, 28 at version 17, 32
            // at version 40. A field added to the header below has to be counted here, or all
            // offsets point wrong.
            int header = 20 + (v >= 17 ? 8 : 0) + (v >= 28 ? 4 : 0);
            // Offsets count from the start of the file: at version 40 with a string table of 10
            // bytes, the world section starts at 42.
            int stringoffset = header, worldoffset = stringoffset + int(stringtable.size());
            int entityoffset = worldoffset + int(world.size());
            // The terrain goes last, so that a section cut short ends the file.
            int navigationoffset = entityoffset + int(entitysection.size());
            int terrainoffset = navigationoffset + int(navigation.size());
            if (navigationlast)
            {
                // The two offsets trade their order here, and the concatenation at the end must
                // follow the same flag.
                terrainoffset = entityoffset + int(entitysection.size());
                navigationoffset = terrainoffset + int(terrain.size());
            }
            std::string out = "SCEN";
            Int(out, v);
            Int(out, stringoffset);
            // The header names the entity section before the world section, though the world comes
            // first in the file.
            Int(out, entityoffset);
            Int(out, worldoffset);
            if (v >= 17)
            {
                Int(out, terrainoffset);
                Int(out, navigationoffset);
            }
            if (v >= 28) Int(out, 0);
            out += stringtable + world + entitysection;
            // Before version 17 the header has no offsets for these two sections, so neither is
            // written, whatever the layout holds.
            if (v >= 17) out += navigationlast ? terrain + navigation : navigation + terrain;
            return out;
        }

        // The four bytes go out in the machine's own order, which is little-endian on x86.
        static void Int(std::string& out, int value) { Raw(out, &value, 4); }
        static void Float(std::string& out, float value) { Raw(out, &value, 4); }
        static void Long(std::string& out, int64_t value) { Raw(out, &value, 8); }

    private:
        const MapLayout& layout;
        int v;
        // The two members grow together: strings holds the texts by number, interned finds the
        // number of a text already there.
        std::vector<std::string> strings;
        std::map<std::string, int> interned;

        static void Raw(std::string& out, const void* data, size_t size)
        {
            out.append(static_cast<const char*>(data), size);
        }

        int Ref(const std::string& text)
        {
            // A repeated text gets its first number again. For WiredMap, "sender" is 0, its script
            // path 1, "Out" 2, "Hear" 3 and "Say" 4. An empty text would get a number as well, so
            // callers write -1 themselves where none is meant.
            auto found = interned.find(text);
            if (found != interned.end()) return found->second;
            strings.push_back(text);
            return interned[text] = int(strings.size()) - 1;
        }

        std::string World()
        {
            std::string out;
            Int(out, layout.texturesize);
            Int(out, layout.pairs);
            // Hostile sizes are written without the pixels they claim.
            if (layout.pairs > 0 && layout.pairs <= 16 && layout.texturesize > 0 && layout.texturesize <= 256)
            {
                // Version 13 made a pair of two textures; an older file holds one for each pair.
                int textures = v >= 13 ? 2 : 1;
                for (int t = 0; t < layout.pairs * textures; ++t)
                {
                    // A texture goes out with all its smaller levels, four bytes a pixel: size 4
                    // gives 64 + 16 + 4 = 84 bytes. Each texture has its own fill byte, 0x40 for
                    // the first and 0x41 for the next, so that they can be told apart.
                    for (int s = layout.texturesize; s >= 1; s /= 2) out += std::string(size_t(s) * s * 4, char(0x40 + t));
                }
            }
            // Before version 16 the section ends with the textures, and the layout's world
            // settings go unused.
            if (v < 16) return out;
            for (float f : layout.ambient) Float(out, f);
            Float(out, layout.size);
            Float(out, layout.gravity);
            Int(out, 0);
            Int(out, 0);
            // Four blocks of two integers and seven floats, 36 bytes each, all zero.
            for (int r = 0; r < 4; ++r)
            {
                Int(out, 0);
                Int(out, 0);
                for (int f = 0; f < 7; ++f) Float(out, 0);
            }
            if (v >= 22) out += "unused\n";
            // These two versions hold the effects in a single line: "a" and "b" become "a;b", and
            // no effects an empty line. From version 25 on a count comes first, and each path has
            // its own line with an eight-byte number after it.
            if (v == 23 || v == 24)
            {
                std::string line;
                for (size_t i = 0; i < layout.posteffects.size(); ++i) line += (i ? ";" : "") + layout.posteffects[i];
                out += line + "\n";
            }
            if (v >= 25)
            {
                Int(out, int(layout.posteffects.size()));
                for (const std::string& p : layout.posteffects)
                {
                    out += p + "\n";
                    Long(out, 77);
                }
            }
            if (v >= 27)
            {
                // Without a skybox an empty line is written, so that what follows keeps its place.
                out += layout.skybox + "\n";
                Long(out, 0);
            }
            if (v >= 32)
            {
                Int(out, layout.watermode);
                Float(out, layout.waterheight);
                for (float f : layout.watercolor) Float(out, f);
            }
            return out;
        }

        std::string Terrain()
        {
            const MapTerrain& t = layout.terrain;
            std::string out;
            Int(out, t.resolutionoverride != NoOverride ? t.resolutionoverride : t.resolution);
            // An override shows here too: resolution 0 with an override of 512 gives a section
            // that claims 512 and ends. The cut at the end is not applied to such a section.
            if (t.resolution <= 0) return out;
            if (v >= 18)
                for (float f : t.scale) Float(out, f);
            // Widened before multiplying, as the product of two ints could overflow.
            const size_t samples = size_t(t.resolution) * size_t(t.resolution);
            for (size_t i = 0; i < samples; ++i)
            {
                uint16_t h = i < t.heights.size() ? t.heights[i] : 0;
                Raw(out, &h, 2);
            }
            // All 16 layers are written, used or not: the section holds no count of them.
            for (const MapTerrainLayer& l : t.layers)
            {
                Float(out, l.scale);
                for (float f : l.slope) Float(out, f);
                for (float f : l.height) Float(out, f);
                if (v >= 36) Float(out, l.displacement);
                if (v >= 37)
                {
                    Int(out, l.mappingmode);
                    Int(out, l.lookupmode);
                }
                for (const std::string& texture : l.textures)
                {
                    // A missing texture is an empty line, and the eight-byte number still follows
                    // it from version 24 on.
                    out += texture + "\n";
                    if (v >= 24) Long(out, 5);
                }
            }
            if (v >= 40)
            {
                int count = t.vegetationcountoverride != NoOverride ? t.vegetationcountoverride : int(t.vegetation.size());
                Int(out, count);
                for (const MapVegetation& g : t.vegetation)
                {
                    out += g.model + "\n";
                    for (float f : {g.slope[0], g.slope[1], g.height[0], g.height[1], g.density}) Float(out, f);
                    Int(out, g.billboardmode);
                    Float(out, g.billboarddistance);
                    Float(out, g.viewdistance);
                    for (int i : {g.seed, g.collision, g.shadows}) Int(out, i);
                }
                // The written count decides, not the list: an override of 3 over an empty list
                // still brings the map, and an override of 0 leaves it out. At resolution 2 the
                // map is 4 x 4 = 16 bytes.
                if (count != 0) out += Padded(t.vegetationmap, samples * 4);
            }
            for (const std::string& map : t.alphamaps)
            {
                // The flag tells the reader whether pixels follow, so it must agree with the line
                // below.
                Int(out, map.empty() ? 0 : 1);
                if (!map.empty()) out += Padded(map, samples * 4);
            }
            // A cut as long as the section or longer leaves it empty; without the test the
            // unsigned subtraction would wrap to a huge size.
            out.resize(out.size() > size_t(t.cut) ? out.size() - size_t(t.cut) : 0);
            return out;
        }

        static std::string Padded(const std::string& bytes, size_t size)
        {
            // Longer input is cut and shorter input filled with zeros, so the result has exactly
            // the size asked for: "ab" at size 4 becomes "ab" and two NULs.
            std::string out = bytes.substr(0, size);
            out.resize(size, '\0');
            return out;
        }

        std::string ScriptData(const MapEntity& e)
        {
            std::string out;
            Int(out, int(e.scripts.size()));
            for (const MapScript& script : e.scripts)
            {
                if (v >= 24) Long(out, 0);
                Int(out, Ref(script.path));
                Int(out, int(script.properties.size()));
                for (const MapProperty& p : script.properties)
                {
                    Int(out, Ref(p.name));
                    Int(out, p.kind);
                    // Kind 0 is the one kind that stores a string's number; other kinds store the
                    // plain number.
                    Int(out, p.kind == 0 ? Ref(p.text) : p.number);
                }
            }
            // A version 3 record ends its script data with the scripts.
            if (v >= 4)
            {
                for (int i = 0; i < 3; ++i) Int(out, 0);
                Int(out, int(e.connections.size()));
                for (const MapConnection& c : e.connections)
                {
                    Int(out, -1);
                    Int(out, Ref(c.output));
                    Int(out, c.target);
                    Int(out, -1);
                    Int(out, Ref(c.function));
                    Int(out, int(c.arguments.size()));
                    for (const auto& a : c.arguments)
                    {
                        Int(out, a.first);
                        Int(out, -1);
                        Int(out, Ref(a.second));
                    }
                }
            }
            return out;
        }

        std::string Kids(const MapEntity& e)
        {
            std::string out;
            // Version 33 put two numbers in front of the count of kids, in prefab references as
            // well.
            if (v >= 33)
            {
                Int(out, -1);
                Int(out, 0);
            }
            Int(out, e.kidcountoverride != NoOverride ? e.kidcountoverride : int(e.kids.size()));
            // Kids are complete records nested in their parent's, to any depth, so their bytes
            // count in the sizes of all records around them.
            for (const MapEntity& kid : e.kids) out += Record(kid);
            return out;
        }

        std::string Record(const MapEntity& e)
        {
            // The record is collected here first because its size goes in front. There are no
            // field tags, so the order of the writes is the format: moving one, or its version
            // test, shifts all that follows.
            std::string body;
            Int(body, e.classid);
            Int(body, e.index);
            Int(body, 0);
            // Position, rotation and scale stand before the shadow mode's place up to version 8
            // and after it from 9 to 20. From 21 on the matrix takes over, so a record has one or
            // the other.
            auto placement = [&]() {
                for (float f : e.position) Float(body, f);
                for (float f : e.rotation) Float(body, f);
                for (float f : e.scale) Float(body, f);
            };
            if (v <= 8) placement();
            if (v >= 9) Int(body, e.shadowmode);
            if (v >= 9 && v <= 20) placement();
            if (v >= 35)
            {
                for (float f : e.rotation) Float(body, f);
                for (float f : e.quaternion) Float(body, f);
            }
            if (v >= 21 && e.matrix.size() == 16)
            {
                for (float f : e.matrix) Float(body, f);
            }
            else if (v >= 21)
            {
                // The position stands in elements 12 to 14. The entity's rotation is not worked
                // in: at version 21 and later a test that needs it in the matrix gives its own 16
                // values.
                const float m[16] = {e.scale[0], 0, 0, 0, 0, e.scale[1], 0, 0, 0, 0, e.scale[2], 0,
                                     e.position[0], e.position[1], e.position[2], 1};
                for (float f : m) Float(body, f);
            }
            Int(body, e.prefab ? 1 : 0);
            if (e.prefab)
            {
                // Older versions have no name in a prefab reference, so the entity's name is lost
                // there.
                if (v >= 34) Int(body, Ref(e.name));
                if (v >= 24) Long(body, 0);
                Int(body, Ref(e.prefabpath));
                if (v >= 31)
                {
                    std::string script = ScriptData(e);
                    // The size stands without a version test because it came together with this
                    // block; in a full record it depends on version 10.
                    Int(body, int(script.size()));
                    body += script;
                }
                body += Kids(e);
                return Sized(e, body);
            }
            Int(body, e.noname ? -1 : Ref(e.name));
            for (int c = 0; c < 3; ++c)
            {
                for (float f : e.colors[c]) Float(body, f);
                // The intensity follows its colour directly, so the third colour is followed by
                // the next field.
                if (c < 2 && v >= 12) Float(body, e.intensity[c]);
            }
            if (v >= 24) Long(body, 0);
            Int(body, e.material.empty() ? -1 : Ref(e.material));
            Int(body, e.hidden);
            Int(body, e.navigation);
            if (v >= 5) Int(body, e.physicsmode);
            Float(body, e.mass);
            Int(body, e.shapetype);
            for (float f : e.shapeoffset) Float(body, f);
            if (v >= 24) Long(body, 0);
            Int(body, e.shapepath.empty() ? -1 : Ref(e.shapepath));
            Int(body, e.swept);
            Int(body, e.collisiontype);
            if (v >= 8) Float(body, 0);
            if (v >= 15) Int(body, e.viewrange);
            if (v >= 19) Int(body, e.occlusion);
            if (v >= 29) Int(body, e.collisionmesh);
            // Made before it is appended, since its size goes in front of it. Its strings are
            // numbered at this moment, after those of the name, material and shape.
            std::string script = ScriptData(e);
            if (v >= 10) Int(body, int(script.size()));
            body += script;
            // The parts of the classes start here. A class value matches no more than one of them,
            // and a class that matches none, such as an unknown kind, goes straight on to the
            // kids.
            if (e.classid == 13) body += Brush(e);
            if (e.classid == 2)
            {
                if (v >= 24) Long(body, 0);
                Int(body, Ref(e.modelpath));
                Int(body, e.limb);
            }
            if (e.classid == 3)
            {
                Float(body, e.fov);
                Float(body, 0.1f);
                Float(body, 1000);
                if (v >= 23)
                {
                    Int(body, e.posteffects);
                    Int(body, -1);
                }
                if (v >= 38) Int(body, e.rendertarget.empty() ? -1 : Ref(e.rendertarget));
            }
            // Before version 11 a light has no part of its own. Class 5 is the spot light, the one
            // with cone angles.
            if ((e.classid == 4 || e.classid == 5 || e.classid == 6) && v >= 11)
            {
                Float(body, e.range);
                if (e.classid == 5)
                {
                    Float(body, e.cone[0]);
                    Float(body, e.cone[1]);
                }
            }
            if (e.classid == 19) Int(body, e.limb);
            if (e.classid == 28)
            {
                Int(body, 1);
                Float(body, 2);
                Float(body, 3);
            }
            if (e.classid == 18)
                for (float f : {0.5f, 1.5f, 20.0f, 45.0f}) Float(body, f);
            if (e.classid == 29 && v >= 39)
                for (int mode : e.decalmodes) Int(body, mode);
            if (e.classid == 14) body += Emitter(e);
            if (e.classid == 15)
            {
                Float(body, 1);
                Float(body, 2);
                Int(body, 0);
            }
            // The kids come last in each record, after the part of its class.
            body += Kids(e);
            return Sized(e, body);
        }

        // Paused, looping, 2000 ms, two alpha points and one scale point.
        std::string Emitter(const MapEntity& e)
        {
            std::string out;
            for (int i : {e.particles, 1, 1, 2000}) Int(out, i);
            for (float f : {15.0f, 0.0f, 1.0f, 0.0f, 0.1f, 0.1f, 0.1f, 0.0f, -1.0f, 0.0f}) Float(out, f);
            Int(out, 1);
            for (float f : {1.0f, 2.0f, 3.0f}) Float(out, f);
            Int(out, 0);
            Int(out, 0);
            for (int i = 0; i < 8; ++i) Float(out, 1);
            // A count, then two floats for each point: 2 with four floats here, 1 with two floats
            // further down. A change of either count needs its floats changed too.
            Int(out, 2);
            for (float f : {0.0f, 1.0f, 1.0f, 0.0f}) Float(out, f);
            Float(out, 2);
            if (v >= 30) Float(out, 3);
            Int(out, 1);
            Float(out, 0.5f);
            Float(out, 2);
            Int(out, 5);
            Float(out, 2);
            Float(out, 2);
            Int(out, 1);
            return out;
        }

        std::string Sized(const MapEntity& e, const std::string& body)
        {
            // Before version 10 records have no size, and a reader can get past one only by
            // reading all of its fields.
            if (v < 10) return body;
            std::string out;
            // The size leaves out its own four bytes: a body of 100 bytes is written as 100 and
            // takes 104. An override changes this number, never the body.
            Int(out, e.recordsizeoverride != NoOverride ? e.recordsizeoverride : int(body.size()));
            return out + body;
        }

        std::string Brush(const MapEntity& e)
        {
            std::string out;
            // Three floats make a vertex: the 24 floats of MapBox give 8. Floats left over are not
            // counted but still written.
            int count = int(e.vertices.size() / 3);
            Int(out, e.vertexcountoverride != NoOverride ? e.vertexcountoverride : count);
            for (float f : e.vertices) Float(out, f);
            Int(out, e.facecountoverride != NoOverride ? e.facecountoverride : int(e.faces.size()));
            for (const MapFace& face : e.faces)
            {
                Int(out, face.countoverride != NoOverride ? face.countoverride : int(face.corners.size()));
                for (size_t i = 0; i < face.corners.size(); ++i)
                {
                    Int(out, face.corners[i]);
                    // Each value falls back to zero by itself. Corner 1 reads uv[2] and uv[3];
                    // with only three values given, its u is taken and its v is 0.
                    Float(out, 2 * i < face.uv.size() ? face.uv[2 * i] : 0);
                    Float(out, 2 * i + 1 < face.uv.size() ? face.uv[2 * i + 1] : 0);
                }
                Int(out, face.exclude);
                for (float f : face.offset) Float(out, f);
                for (float f : face.rotation) Float(out, f);
                for (float f : face.scale) Float(out, f);
                Int(out, face.groups);
                if (v >= 26)
                {
                    for (float f : face.axisu) Float(out, f);
                    for (float f : face.axisv) Float(out, f);
                }
                Int(out, face.pair);
                if (v >= 24) Long(out, 0);
                // -1 stands for no material; Ref would enter the empty text in the table and give
                // it a number.
                Int(out, face.material.empty() ? -1 : Ref(face.material));
            }
            return out;
        }
    };

    // The writer lasts until its bytes are returned, well within the life of the layout. Each call
    // starts a new string table, so numbers do not carry over between files.
    inline std::string MapFileBytes(const MapLayout& layout) { return MapWriter(layout).Bytes(); }
}
