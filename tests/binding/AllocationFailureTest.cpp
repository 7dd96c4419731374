// Calls that grow the engine's memory, failed at each of their allocations in turn (the player of
// tests/probes/AllocationProbe.cpp, which fails the engine's own blocks and those its heaps hand to
// libraries: Lua's, the physics library's): each failure is the script error "not enough memory",
// and what the call leaves behind is sound. Frames go on with a body falling onto a map's brushes,
// the current world and context are the ones they were, the world holds the entities it held, the
// object the call changed is as it was, and collection runs again.
//
// The rows are every maker of the binding: each entry of binding/*.pkg marked tolua_newref, and
// each constructor (tolua++'s new), read from the packages as tolua++ reads them, so that a maker
// added there without a row here fails AllocationFailure.EveryMakerOfTheBindingHasARow. Beside
// them, every call that builds onto an object that exists, read the same way (each bound function,
// and each property a script may write, that takes an engine object or a text and is not a getter:
// EveryBuilderOfTheBindingHasARow), with a reason for each left out in BuildersLeftOut; the calls
// that take neither and still make engine objects (a body, a controller, a surface, a navigation
// mesh); the releases, which must free without allocating (World:Clear, and Release of scripted
// entities with bodies and kids, a world and the assets, which leave their caches); and a frame
// that fails while the navigation mesh refreshes.
//
// Not in the table, being no more than what a row already makes, or making nothing:
//   SetNavigationMode, SetCollisionType, SetFriction and the like: flags on a body made by SetMass;
//   Surface:AddVertex, AddTriangle and the vertex setters: a push on a vector of numbers;
//   Emitter:Reset, ClearPostEffects: they free, as the release rows do.
#include "BindingTable.h"
#include "physics/Shape.h"
#include "support/Harness.h"
#include "support/MapWriter.h"
#include "support/ModelWriter.h"
#include "support/WaveWriter.h"
#include "support/WholeTables.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <ostream>
#include <regex>
#include <set>
#include <string>
#include <vector>

using namespace MorvantisTest;

namespace MorvantisTest::BindingTable
{
    // The math types are plain values that tolua++ copies into Lua's memory: their constructors make
    // no engine object and change no engine state, and a call that takes one takes numbers.
    const char* const ValueTypes[] = {"AABB", "Mat3", "Mat4", "Plane", "Quat", "Vec2", "Vec3", "Vec4", "dMat4", "dVec3", "dVec4", "iVec2"};

    // The text with each run of white space one space, trimmed.
    std::string Squeezed(const std::string& text)
    {
        static const std::regex spaces(R"(\s+)");
        std::string out = std::regex_replace(text, spaces, " ");
        size_t first = out.find_first_not_of(' ');
        if (first == std::string::npos) return "";
        return out.substr(first, out.find_last_not_of(' ') - first + 1);
    }

    // A parameter list's types and names, defaults dropped; an unnamed parameter has an empty name.
    // Types are written as the table names them: "const std::string&", whatever the spacing.
    std::vector<std::pair<std::string, std::string>> Parameters(const std::string& list)
    {
        std::vector<std::string> parts(1);
        int depth = 0;
        bool quoted = false, fallback = false;
        for (char c : list)
        {
            if (quoted || c == '"') quoted = quoted ? c != '"' : true;
            else if (c == '(' || c == '<' || c == '[' || c == '{') ++depth;
            else if (c == ')' || c == '>' || c == ']' || c == '}') --depth;
            else if (c == ',' && depth == 0)
            {
                parts.emplace_back();
                fallback = false;
                continue;
            }
            else if (c == '=' && depth == 0) fallback = true;
            if (!fallback) parts.back() += c;
        }
        static const std::regex tight(R"(\s+([*&]))");
        static const std::regex named(R"(^(.*[\w*&>])\s*\b([A-Za-z_]\w*)$)");
        static const std::regex typeword(R"(^(const|unsigned|signed|char|short|int|long|float|double|bool|void)$)");
        std::vector<std::pair<std::string, std::string>> out;
        for (const std::string& part : parts)
        {
            std::string one = std::regex_replace(Squeezed(part), tight, "$1");
            if (one.empty() || one == "void") continue;
            std::smatch m;
            if (std::regex_match(one, m, named) && !std::regex_match(m[2].str(), typeword))
                out.emplace_back(m[1].str(), m[2].str());
            else
                out.emplace_back(one, "");
        }
        return out;
    }

    // "type, type, ...", as the table names an entry.
    std::string Types(const std::string& list)
    {
        std::string out;
        for (const auto& one : Parameters(list)) out += (out.empty() ? "" : ", ") + one.first;
        return out;
    }

    // The text's lines, without their line ends.
    std::vector<std::string> Lines(const std::string& text)
    {
        std::vector<std::string> lines;
        for (size_t start = 0; start < text.size();)
        {
            size_t end = std::min(text.find('\n', start), text.size());
            lines.push_back(text.substr(start, end - start));
            start = end + 1;
        }
        return lines;
    }

    // The text of a package as tolua++ reads it: the packages it includes ($pfile, $ifile) in place,
    // of a header ($cfile, $hfile) what tolua_begin ... tolua_end and tolua_export mark; without
    // comments, verbatim lines ($...), embedded blocks ($[ ... $], $< ... $>, ${ ... $}) and
    // preprocessor lines (a #define binds a constant, no call).
    std::string PackageText(const std::filesystem::path& folder, const std::string& text)
    {
        static const std::regex include(R"(^\s*\$(\w)file\s*"([^"]*)\")");
        std::string kept;
        char block = 0;
        for (const std::string& line : Lines(text))
        {
            size_t first = line.find_first_not_of(" \t\r");
            std::string start = first == std::string::npos ? "" : line.substr(first, 2);
            std::smatch m;
            if (block)
            {
                if (start == std::string("$") + block) block = 0;
            }
            else if (start == "$[" || start == "$<" || start == "${")
                block = start[1] == '[' ? ']' : start[1] == '<' ? '>' : '}';
            else if (std::regex_search(line, m, include))
            {
                std::string included = ReadFile((folder / m[2].str()).string());
                if (m[1] == "c" || m[1] == "h")
                {
                    std::string marked;
                    bool inside = false;
                    for (const std::string& marking : Lines(included))
                    {
                        if (marking.find("tolua_begin") != std::string::npos) inside = true;
                        else if (marking.find("tolua_end") != std::string::npos) inside = false;
                        else if (inside || marking.find("tolua_export") != std::string::npos) marked += marking + "\n";
                    }
                    included = marked;
                }
                if (m[1] != "l") kept += PackageText(folder, included);
            }
            else if (start.empty() || (start[0] != '$' && start[0] != '#'))
                kept += line + "\n";
        }
        static const std::regex comments(R"(//[^\n]*|/\*[\s\S]*?\*/)");
        return std::regex_replace(kept, comments, " ");
    }

    // One statement of a package (up to its ';'): an entry, or nothing (a typedef, a forward
    // declaration, a destructor).
    void ReadStatement(const std::string& owner, std::string statement, std::vector<BoundEntry>& entries)
    {
        static const std::regex label(R"(^\s*(public|protected|private)\s*:(?!:))");
        static const std::regex renaming(R"(\s*@\s*)");
        static const std::regex skipped(R"(^(typedef|friend|using|TOLUA_\w+)\b|^(class|struct|union) \w+$)");
        static const std::regex function(R"(^(.*?)\s*(operator\s*\S+|~?\w+)(?:@(\w+))?$)");
        static const std::regex variable(R"(^(.*?)\s*\b(\w+)(?:@(\w+))?\s*(?:\[[^\]]*\]\s*)*$)");
        while (std::regex_search(statement, label)) statement = std::regex_replace(statement, label, "");
        statement = std::regex_replace(Squeezed(statement), renaming, "@");
        if (statement.empty() || std::regex_search(statement, skipped)) return;
        std::smatch m;
        size_t open = statement.find('(');
        if (open == std::string::npos)
        {
            std::string head = statement.substr(0, statement.find(','));
            if (std::regex_match(head, m, variable) && !m[1].str().empty())
                entries.push_back({owner, m[3].matched ? m[3].str() : m[2].str(), m[1].str(), "", false});
            return;
        }
        int depth = 0;
        size_t close = open;
        for (; close < statement.size(); ++close)
            if (statement[close] == '(') ++depth;
            else if (statement[close] == ')' && --depth == 0) break;
        std::string head = Squeezed(statement.substr(0, open));
        if (!std::regex_match(head, m, function) || m[2].str()[0] == '~') return;
        entries.push_back({owner, m[3].matched ? m[3].str() : m[2].str(), m[1].str(), statement.substr(open + 1, close - open - 1), true});
    }

    // The entries of a package's text (PackageText), as tolua++ binds them: in classes and structs,
    // nested ones too, modules and namespaces (an entry takes the name of the innermost), and at the
    // top level; an enumeration binds no call, and an inline function's body is skipped.
    std::vector<BoundEntry> Entries(const std::string& text)
    {
        static const std::regex scope(R"(^(?:class|struct|union|module|namespace)\s+(\w+))");
        std::vector<BoundEntry> entries;
        std::vector<std::pair<std::string, bool>> scopes;  // a block's class, and whether it binds
        std::string statement;
        for (size_t i = 0; i < text.size(); ++i)
        {
            char c = text[i];
            bool binds = scopes.empty() || scopes.back().second;
            std::string owner = scopes.empty() ? "" : scopes.back().first;
            if (c == '"')
            {
                size_t end = text.find('"', i + 1);
                if (end == std::string::npos) end = text.size() - 1;
                statement += text.substr(i, end - i + 1);
                i = end;
            }
            else if (c == ';')
            {
                if (binds) ReadStatement(owner, statement, entries);
                statement.clear();
            }
            else if (c == '{' && statement.find('(') != std::string::npos)
            {
                // An inline function: the declaration before its body binds.
                if (binds) ReadStatement(owner, statement, entries);
                statement.clear();
                for (int depth = 0; i < text.size(); ++i)
                    if (text[i] == '{') ++depth;
                    else if (text[i] == '}' && --depth == 0) break;
            }
            else if (c == '{')
            {
                std::smatch m;
                std::string head = Squeezed(statement);
                if (std::regex_search(head, m, scope))
                    scopes.emplace_back(m[1].str(), binds);
                else
                    scopes.emplace_back(owner, false);
                statement.clear();
            }
            else if (c == '}')
            {
                if (!scopes.empty()) scopes.pop_back();
                statement.clear();
            }
            else
                statement += c;
        }
        return entries;
    }

    // The binding's entries, read from binding/binding.pkg and the packages it includes.
    const std::vector<BoundEntry>& BindingEntries()
    {
        static const std::vector<BoundEntry> entries =
            Entries(PackageText(SourcePath("binding"), ReadFile(SourcePath("binding/binding.pkg"))));
        return entries;
    }

    bool HasWord(const std::string& words, const char* word)
    {
        return std::regex_search(words, std::regex(std::string("\\b") + word + "\\b"));
    }

    // "Class:Function(types)", or "Function(types)" at the top level.
    std::string Named(const BoundEntry& entry, const std::string& name)
    {
        return (entry.owner.empty() ? "" : entry.owner + ":") + name + "(" + Types(entry.list) + ")";
    }

    bool IsConstructor(const BoundEntry& entry)
    {
        static const std::regex qualifiers(R"(\b(inline|explicit|extern)\b|\s)");
        return entry.function && entry.name == entry.owner && std::regex_replace(entry.words, qualifiers, "").empty();
    }

    bool IsText(const std::string& type)
    {
        static const std::regex text(R"(\bstring\b|\bchar\s*\*)");
        return std::regex_search(type, text);
    }

    bool IsEngineObject(const std::string& type)
    {
        static const std::regex strip(R"(\b(const|static|virtual|mutable|tolua_\w+)\b|\bMorvantis::|[*&\s])");
        static const std::regex number(R"(^(void|bool|char|short|int|long|unsigned|signed|float|double|size_t|u?int\d+_t|lua_State|lua_Number|lua_Object)+$)");
        if (IsText(type) || type.find_first_of("*&") == std::string::npos) return false;
        std::string base = std::regex_replace(type, strip, "");
        if (std::regex_match(base, number)) return false;
        return std::find(std::begin(ValueTypes), std::end(ValueTypes), base) == std::end(ValueTypes);
    }

    // Whether a parameter or property of this type hands the engine an engine object (a pointer or
    // reference to a class that is not a plain value) or a text (std::string, char*).
    bool IsObjectOrText(const std::string& type) { return IsText(type) || IsEngineObject(type); }

    // The makers of the binding, as "Class:Function(types)": each entry of the packages marked
    // tolua_newref and each constructor ("Class:new(types)"). An entry registered twice (a second
    // block that falls back to the first) is one entry.
    std::set<std::string> MakersOfTheBinding(const std::vector<BoundEntry>& entries)
    {
        std::set<std::string> makers;
        for (const BoundEntry& entry : entries)
            if (IsConstructor(entry))
                makers.insert(Named(entry, "new"));
            else if (entry.function && HasWord(entry.words, "tolua_newref"))
                makers.insert(Named(entry, entry.name));
        return makers;
    }

    // The calls of the binding that build onto what exists, by the name scripts use: each bound
    // function, not a maker, that takes an engine object or a text and is not a getter (Get,
    // Count, Find, Is, Has), as "Class:Function(types)"; and each property of such a type that
    // scripts can write (not const, not tolua_readonly), as "Class.name = type".
    std::set<std::string> BuildersOfTheBinding(const std::vector<BoundEntry>& entries = BindingEntries())
    {
        static const std::regex getter("^(Get|Count|Find|Is|Has)([A-Z0-9_].*)?");
        std::set<std::string> builders;
        for (const BoundEntry& entry : entries)
        {
            if (!entry.function)
            {
                if (!HasWord(entry.words, "const") && !HasWord(entry.words, "tolua_readonly") && IsObjectOrText(entry.words))
                    builders.insert((entry.owner.empty() ? "" : entry.owner + ".") + entry.name + " = " +
                                    std::regex_replace(entry.words, std::regex(R"(^(static\s+)|\s+(?=[*&]))"), ""));
                continue;
            }
            if (IsConstructor(entry) || HasWord(entry.words, "tolua_newref") || std::regex_match(entry.name, getter)) continue;
            bool builds = false;
            for (const auto& one : Parameters(entry.list)) builds = builds || IsObjectOrText(one.first);
            if (builds) builders.insert(Named(entry, entry.name));
        }
        return builders;
    }

    // Builders left out of the table, with the reason.
    const std::map<std::string, std::string>& BuildersLeftOut()
    {
        static const char* const reference = "keeps a counted reference to an object that exists (or a slot's pointer), making none";
        static const char* const current = "makes the object current: a pointer is set";
        static const char* const transform = "a value computed from the entities' matrices, kept nowhere";
        static const char* const pathtext = "works on the text of the path, making no engine object";
        static const char* const disk = "a change on the disk, no engine object";
        static const char* const lua = "hands the object to Lua, whose memory is Lua's own (the binding's tests cover it)";
        static const char* const script = "runs a script file: what it makes is made by calls that have rows";
        static const char* const source = "runs script text: what it makes is made by calls that have rows";
        static const char* const text = "a function of text, giving a new text or a number and keeping nothing";
        static const char* const named = "a number stored under a name in the material's own map: a text and numbers, no engine object";
        static const char* const uniform = "sets a uniform that the shader made when it linked, found by name: a value on the graphics card";
        static const char* const kepttext = "a text kept, no engine object";
        static const char* const record = "a lent pointer in the script's pick record, making nothing";
        static const char* const fatal = "ends the process with the message (a false condition for Assert)";
        static const std::map<std::string, std::string> left = {
            {"Buffer:SetColorTexture(Texture*, int, int, int)", reference},
            {"Buffer:Blit(Buffer*, int)", "copies pixels on the graphics card, making nothing"},
            {"Buffer:SetDepthTexture(Texture*, int)", reference},
            {"Buffer:SetCurrent(Buffer*)", current},
            {"Context:SetCurrent(Context*)", current},
            {"GraphicsDriver:SetCurrent(GraphicsDriver*)", current},
            {"NetworkDriver:SetCurrent(NetworkDriver*)", current},
            {"PhysicsDriver:SetCurrent(PhysicsDriver*)", current},
            {"SoundDriver:SetCurrent(SoundDriver*)", current},
            {"World:SetCurrent(World*)", current},
            {"Context:SetFont(Font*)", reference},
            {"Context:SetShader(Shader*)", reference},
            {"Widget:SetFont(Font*)", reference},
            {"Source:SetSound(Sound*)", reference},
            {"Surface:SetMaterial(Material*)", reference},
            {"Material:SetShader(Shader*, int)", reference},
            {"Material:SetTexture(Texture*, int)", reference},
            {"Entity:SetMaterial(Material*, bool)", reference},
            {"Model:SetMaterial(Material*, bool)", reference},
            {"Camera:SetSkybox(Asset*)", reference},
            {"Terrain:SetLayerTexture(int, Texture*, int)", reference},
            {"Entity:Point(Entity*, int, float, float)", "turns the entity towards the target: a matrix set"},
            {"Camera:CullsEntity(Entity*)", "a query of the camera's culling, kept nowhere"},
            {"Entity:OnCollision(Entity*, const Vec3&, const Vec3&, float)", "calls the script's Collision function, as a physics step does"},
            {"System:Print(Object*)", "prints a text"},
            {"Interpreter:PushObject(lua_State*, Object*, bool)", lua},
            {"Interpreter:PushCObject(lua_State*, Object*)", lua},
            {"Interpreter:ExecuteFile(const std::string&, unsigned long)", script},
            {"Interpreter:EvaluateFile(const std::string&)", script},
            {"FileSystem:ExtractDir(const std::string&)", pathtext},
            {"FileSystem:ExtractExt(const std::string&)", pathtext},
            {"FileSystem:StripDir(const std::string&)", pathtext},
            {"FileSystem:StripExt(const std::string&)", pathtext},
            {"FileSystem:StripAll(const std::string&)", pathtext},
            {"FileSystem:RealPath(const std::string&)", pathtext},
            {"FileSystem:CasedPath(const std::string&)", pathtext},
            {"FileSystem:SetDir(const std::string&)", "changes the working folder: a text kept"},
            {"FileSystem:CreateFile(const std::string&)", disk},
            {"FileSystem:DeleteFile(const std::string&)", disk},
            {"FileSystem:DeleteDir(const std::string&, bool)", disk},
            {"FileSystem:CreateDir(const std::string&, bool)", disk},
            {"World:SerializePhysics(const std::string&)", "writes nothing: true with a simulation, false without"},
            {"Transform:Point(const Vec3&, Entity*, Entity*)", transform},
            {"Transform:Point(const dVec3&, Entity*, Entity*)", transform},
            {"Transform:Point(float, float, float, Entity*, Entity*)", transform},
            {"Transform:Vector(const Vec3&, Entity*, Entity*)", transform},
            {"Transform:Vector(float, float, float, Entity*, Entity*)", transform},
            {"Transform:Normal(const Vec3&, Entity*, Entity*)", transform},
            {"Transform:Normal(float, float, float, Entity*, Entity*)", transform},
            {"Transform:Rotation(const Vec3&, Entity*, Entity*)", transform},
            {"Transform:Rotation(const Quat&, Entity*, Entity*)", transform},
            {"Transform:Rotation(float, float, float, Entity*, Entity*)", transform},
            {"Transform:Plane(const Morvantis::Plane&, Entity*, Entity*)", transform},
            {"Transform:Plane(float, float, float, float, Entity*, Entity*)", transform},
            {"Transform:AABB(const Morvantis::AABB&, Entity*, Entity*, bool)", transform},
            {"import(const std::string&)", script},
            {"Interpreter:ExecuteString(const std::string&)", source},
            {"Interpreter:EvaluateString(const std::string&)", source},
            {"Interpreter:PushString(lua_State*, const char*)", lua},
            {"Interpreter:SetField(lua_State*, const char*, int)", lua},
            {"Interpreter:SetGlobal(lua_State*, const char*)", lua},
            {"Component:CallOutputs(const std::string&)", "calls the script functions connected to the output: what they make is made by calls that have rows"},
            {"Debug:Assert(bool, const std::string&)", fatal},
            {"Debug:Error(const std::string&)", fatal},
            {"Debug:Stop(const std::string&)", "does nothing: no debugger stops the player"},
            {"System:Print(const std::string&)", "prints a text"},
            {"System:Print(Object&)", "prints a text"},
            {"System:SetProperty(const std::string&, const std::string&)", "a text kept in the property map, no engine object"},
            {"System.AppName = std::string", kepttext},
            {"System.AppPath = std::string", kepttext},
            {"Asset.path = std::string", "a text kept on the asset, which stays cached under its old path"},
            {"Entity.world = World*", "prints a warning: entities do not move between worlds"},
            {"Camera.gbuffer = Buffer*", reference},
            {"Event.source = Object*", reference},
            {"PickInfo.entity = Entity*", record},
            {"PickInfo.surface = Surface*", record},
            {"PickInfo.face = Face*", record},
            {"HTMLRenderer:Navigate(const std::string&)", "a text kept, and the platform's browser asked to load it: the page comes into the texture Create made"},
            {"Widget:AddItem(const std::string&)", "a string in a vector, no engine object"},
            {"Widget:SetText(std::string)", "a string kept, no engine object"},
            {"Font:DrawText(const std::string&, float, float, float)", "draws quads from the atlas the font made when it loaded: a list of quads for the call only"},
            {"Texture:SetPixels(const char*, int, int, int)", "uploads pixels to the graphics card, making nothing"},
            {"Stream:WriteString(const std::string&)", "writes into the stream's file or memory block, making no engine object"},
            {"Stream:WriteLine(const std::string&)", "writes into the stream's file or memory block, making no engine object"},
            {"Entity:SetAnimationFrame(double&, float, const std::string&, bool)", "poses the entity and its kids from the sequences they hold: matrices set"},
            {"FileSystem:CopyFile(const std::string&, const std::string&)", disk},
            {"FileSystem:RenameFile(const std::string&, const std::string&)", disk},
            {"FileSystem:CopyDir(const std::string&, const std::string&)", disk},
            {"FileSystem:RenameDir(const std::string&, const std::string&)", disk},
            {"Material:SetFloat(const std::string&, float)", named},
            {"Material:SetVec2(const std::string&, float, float)", named},
            {"Material:SetVec3(const std::string&, float, float, float)", named},
            {"Material:SetVec4(const std::string&, float, float, float, float)", named},
            {"Material:SetVec2(const std::string&, const Vec2&)", named},
            {"Material:SetVec3(const std::string&, const Vec3&)", named},
            {"Material:SetVec4(const std::string&, const Vec4&)", named},
            {"Shader:SetInt(const std::string&, int)", uniform},
            {"Shader:SetFloat(const std::string&, float)", uniform},
            {"Shader:SetFloat(const std::string&, float, int)", uniform},
            {"Shader:SetVec2(const std::string&, const Vec2&)", uniform},
            {"Shader:SetVec2(const std::string&, float, int)", uniform},
            {"Shader:SetVec3(const std::string&, const Vec3&)", uniform},
            {"Shader:SetVec3(const std::string&, float, int)", uniform},
            {"Shader:SetVec4(const std::string&, const Vec4&)", uniform},
            {"Shader:SetVec4(const std::string&, float, int)", uniform},
            {"Shader:SetMat3(const std::string&, const Mat3&)", uniform},
            {"Shader:SetMat4(const std::string&, const Mat4&)", uniform},
            {"String:Asc(const std::string&)", text},
            {"String:Float(const std::string&)", text},
            {"String:Int(const std::string&)", text},
            {"String:LTrim(const std::string&)", text},
            {"String:Left(const std::string&, int)", text},
            {"String:Length(const std::string&)", text},
            {"String:Lower(const std::string&)", text},
            {"String:Mid(const std::string&, int, int)", text},
            {"String:RTrim(const std::string&)", text},
            {"String:Replace(const std::string&, const std::string&, const std::string&)", text},
            {"String:Right(const std::string&, int)", text},
            {"String:Trim(const std::string&)", text},
            {"String:Upper(const std::string&)", text},
            {"String:XOR(const std::string&, const std::string&)", text},
        };
        return left;
    }

    // Makers left out of the table, with the reason. "Class:new(*)" stands for every constructor of
    // the class.
    const std::map<std::string, std::string>& LeftOut()
    {
        static const std::map<std::string, std::string> left = {
            {"Shape:ConvexDecomposition(Surface*)", "always nil: the physics driver makes no decompositions, so it allocates nothing"},
        };
        return left;
    }
    bool IsLeftOut(const std::string& maker)
    {
        if (LeftOut().count(maker)) return true;
        for (const char* type : ValueTypes)
            if (maker.rfind(std::string(type) + ":new(", 0) == 0) return true;
        return false;
    }

    // A scene of each kind of entity over a map's brushes, drawn each frame, and the loop that fails
    // the call's k-th allocation for k = 0, 1, ... until the call succeeds without a failure. The
    // row's lines (ROW) set Call, and where needed Prepare (run before each attempt, unfailed), Undo
    // (given a success's result, before it is released), Tidy (after each attempt and its frames) and
    // Kept (what a success makes stays in the world, and is part of the state from then on). state() describes what a
    // call may change; a failed call must leave it as it was.
    const char* const Scene = R"(
local window = Window:Create('Allocations', 0, 0, 64, 48)
local context = Context:Create(window)
local world = World:Create()
Map:Load('Maps/ground.map')
local camera = Camera:Create()
camera:SetPosition(0, 2, -6)
local box = Model:Box()
local kid = Model:Sphere(4, box)
kid:SetPosition(1, 0, 0)
local emitter = Emitter:Create(10)
local light = PointLight:Create()
local pivot = Pivot:Create()
-- Each kind that loads a material is made once here: the calls below find it loaded.
local flare = LensFlare:Create()
local material = Material:Create()
local sound = Sound:Load('Sound/beep.wav')
local gui = GUI:Create()
local panel = Panel:Create(0, 0, 64, 48, gui:GetRoot())
-- A body that falls onto the ground brush in every attempt's frames.
local faller = Model:Box()
faller:SetShape(Shape:Box())
faller:SetMass(1)
local function frame()
    world:Update()
    world:Render()
    gui:Update()
    gui:Draw(context)
    context:Sync(false)
end
local function counts()
    return world:CountEntities() .. ' entities, ' .. world:CountEntities(Object.CameraClass) .. ' cameras, ' ..
           world:CountEntities(Object.ModelClass) .. ' models, ' .. world:CountEntities(Object.EmitterClass) ..
           ' emitters, ' .. box:CountChildren() .. ' kids of the box, ' .. pivot:CountChildren() .. ' of the pivot'
end
local function state()
    return counts() .. ', ' .. emitter:GetParticleCount() .. ' particles, ' ..
           (World:GetCurrent() == world and 'its world' or 'another world') .. ', ' ..
           (Context:GetCurrent() == context and 'its context' or 'another context')
end
local made
local function Release(object) if object then object:Release() end end
-- Runs call(made); a failure must leave what describe(made) says as it was.
local function Unchanged(describe, call)
    local was = describe()
    local ok, result = pcall(call)
    if not ok then
        local now = describe()
        if now ~= was then print('changed at a failed call: ' .. now .. ' instead of ' .. was) end
        error(result, 0)
    end
    return result
end
frame()
ROW
local before = state()
local failures = 0
for k = 0, 20000 do
    if Prepare then Prepare() end
    faller:SetPosition(0, 0.9, 0)
    faller:SetVelocity(Vec3(0, -4, 0))
    FailAllocation(k)
    local ok, result = pcall(Call)
    local failed = AllocationFailed()
    if not ok then
        if result ~= 'not enough memory' then print('wrong error at ' .. k .. ': ' .. tostring(result)) break end
        failures = failures + 1
    else
        if Undo then Undo(result) end
        if type(result) == 'userdata' and result.Release then result:Release() end
    end
    -- A call of many thousands of allocations draws its frames after every FrameEvery-th attempt
    -- only: the state is still checked after each.
    if ok or not FrameEvery or k % FrameEvery == 0 then
        frame()
        frame()
    end
    if Tidy then Tidy() end
    local after = state()
    local last = ok and not failed
    -- A kept success (one that got by without the failed allocation) is the new state.
    if ok and Kept then before = after end
    if after ~= before then print('changed at ' .. k .. (ok and ' (it returned ' .. tostring(result) .. ')' or '') .. ': ' .. after .. ' instead of ' .. before) break end
    if last then
        print('made after ' .. failures .. ' failures')
        break
    end
end
-- Whatever failed above, collection runs again: a pivot released now is deleted at the next
-- collection, and World:Clear empties a world of scripted entities.
local count = world:CountEntities()
Pivot:Create():Release()
System:CollectGarbage()
if world:CountEntities() ~= count then print('collection stays suspended: ' .. world:CountEntities() .. ' entities instead of ' .. count) end
local other = World:Create()
World:SetCurrent(other)
Pivot:Create():SetScript('Scripts/ReleasedWithItsEntity.lua')
Model:Box():SetScript('Scripts/ReleasedWithItsEntity.lua')
other:Clear()
if other:CountEntities() ~= 0 then print('World:Clear left ' .. other:CountEntities() .. ' entities') end
other:Release()
World:SetCurrent(world)
print('done')
)";

    const std::vector<Case>& Cases()
    {
        static const std::vector<Case> cases = {
            // Entities.
            {"EmitterCreate", {"Emitter:Create(int, Entity*)"}, "Call = function() return Emitter:Create(20) end"},
            {"EmitterSetParticleCount", {}, "Call = function() emitter:SetParticleCount(300) end\nUndo = function() emitter:SetParticleCount(10) end"},
            {"CameraCreate", {"Camera:Create(Entity*)"}, "Call = function() return Camera:Create() end"},
            {"ModelBox", {"Model:Box(Entity*)"}, "Call = function() return Model:Box(pivot) end"},
            {"ModelBoxOfASize", {"Model:Box(float, Entity*)"}, "Call = function() return Model:Box(2) end"},
            {"ModelBoxOfThreeSizes", {"Model:Box(float, float, float, Entity*)"}, "Call = function() return Model:Box(1, 2, 3, box) end"},
            {"ModelSphere", {"Model:Sphere(int, Entity*)"}, "Call = function() return Model:Sphere(8) end"},
            {"ModelCone", {"Model:Cone(int, Entity*)"}, "Call = function() return Model:Cone(8) end"},
            {"ModelCylinder", {"Model:Cylinder(int, Entity*)"}, "Call = function() return Model:Cylinder(8) end"},
            {"ModelCreate", {"Model:Create(Entity*)"}, "Call = function() return Model:Create(pivot) end"},
            {"ModelLoad", {"Model:Load(const std::string&, int, unsigned long)"}, "Call = function() return Model:Load('Models/quad.mdl', Asset.Unmanaged) end"},
            {"ModelAddSurface", {}, "Prepare = function() made = Model:Create() end\nCall = function() made:AddSurface() end\nTidy = function() Release(made) made = nil end"},
            {"BoxCopy", {"Entity:Copy(bool, bool)"}, "Call = function() return box:Copy() end"},
            {"BoxInstance", {"Entity:Instance(bool, bool)"}, "Call = function() return box:Instance() end"},
            {"EmitterCopy", {"Entity:Copy(bool, bool)"}, "Call = function() return emitter:Copy() end"},
            {"CameraCopy", {"Entity:Copy(bool, bool)"}, "Call = function() return camera:Copy() end"},
            {"LightInstance", {"Entity:Instance(bool, bool)"}, "Call = function() return light:Instance() end"},
            {"FlareCopy", {"LensFlare:Copy(bool, bool)"}, "Call = function() return flare:Copy() end"},
            {"FlareInstance", {"LensFlare:Instance(bool, bool)"}, "Call = function() return flare:Instance() end"},
            {"PivotCreate", {"Pivot:Create(Entity*)"}, "Call = function() return Pivot:Create(box) end"},
            {"PointLightCreate", {"PointLight:Create(Entity*)"}, "Call = function() return PointLight:Create() end"},
            {"SpotLightCreate", {"SpotLight:Create(Entity*)"}, "Call = function() return SpotLight:Create() end"},
            {"DirectionalLightCreate", {"DirectionalLight:Create(Entity*)"}, "Call = function() return DirectionalLight:Create() end"},
            {"SpriteCreate", {"Sprite:Create(Entity*)"}, "Call = function() return Sprite:Create() end"},
            {"LensFlareCreate", {"LensFlare:Create(Entity*)"}, "Call = function() return LensFlare:Create() end"},
            {"DecalCreate", {"Decal:Create(Material*, Entity*)"}, "Call = function() return Decal:Create(material) end"},
            {"AttractorCreate", {"Attractor:Create(float, float, Entity*)"}, "Call = function() return Attractor:Create() end"},
            {"ListenerCreate", {"Listener:Create(Entity*)"}, "Call = function() return Listener:Create() end"},
            {"EntitySetParent", {"Entity:SetParent(lua_State*, Entity*, bool)"}, "Call = function() pivot:SetParent(box) end\nUndo = function() pivot:SetParent(nil) end"},
            {"EntitySetScript", {"Entity:SetScript(const std::string&, bool, unsigned long)"}, "Prepare = function() made = Pivot:Create() end\nCall = function() made:SetScript('Scripts/Thing.lua') end\nTidy = function() Release(made) made = nil end"},
            {"EntitySetMaterialByPath", {"Entity:SetMaterial(const std::string&, bool)"}, "Call = function() pivot:SetMaterial('Materials/Effects/default.mat') end\nUndo = function() pivot:SetMaterial(nil) end"},
            {"EntityEmitSound", {"Entity:EmitSound(Sound*, float, float, float, bool)"}, "Call = function() pivot:EmitSound(sound) end"},
            // Sequences onto a model and its kid: a failure leaves neither a sequence nor the model
            // read from the file.
            {"EntityLoadAnimation", {"Entity:LoadAnimation(const std::string&)"}, "Prepare = function() made = Model:Box() Pivot:Create(made) end\nCall = function() Unchanged(function() return made:CountAnimations() .. ' and ' .. made:GetChild(0):CountAnimations() .. ' sequences' end, function() made:LoadAnimation('Models/jump.mdl') end) end\nTidy = function() Release(made) made = nil end"},
            {"EntityCopyAnimations", {"Entity:CopyAnimations(Entity*)"}, "local animated = Model:Load('Models/jump.mdl')\nPrepare = function() made = Model:Box() Pivot:Create(made) end\nCall = function() Unchanged(function() return made:CountAnimations() .. ' and ' .. made:GetChild(0):CountAnimations() .. ' sequences' end, function() made:CopyAnimations(animated) end) end\nTidy = function() Release(made) made = nil end"},
            {"EntityCopyTo", {"Entity:CopyTo(Entity*, int)"}, "local source = Model:Box()\nsource:SetKeyValue('name', 'a source with a name too long to be kept inline')\nsource:SetScript('Scripts/Thing.lua')\nsource:SetMass(1)\nPrepare = function() made = Model:Box() end\nCall = function() source:CopyTo(made, 1) end\nTidy = function() Release(made) made = nil end"},
            {"EntityCopyKids", {"Entity:CopyKids(Entity*, int, bool)"}, "Prepare = function() made = Pivot:Create() end\nCall = function() Unchanged(function() return made:CountChildren() .. ' kids' end, function() box:CopyKids(made, 1, false) end) end\nTidy = function() Release(made) made = nil end"},
            {"BoneSetParent", {"Bone:SetParent(lua_State*, Entity*, bool)"}, "Prepare = function() made = Model:Load('Models/jump.mdl') end\nCall = function() Unchanged(function() return made:CountChildren() .. ' kids' end, function() made:GetChild(0):SetParent(pivot) end) end\nTidy = function() if made and pivot:CountChildren() > 0 then pivot:GetChild(0):SetParent(made) end Release(made) made = nil end"},
            {"EntityFollow", {"Entity:Follow(Entity*, float, float)"}, "world:BuildNavMesh()\nPrepare = function() made = Pivot:Create() made:SetPosition(-2, 0, 0) made:SetMass(1) made:SetPhysicsMode(Entity.CharacterPhysics) end\nCall = function() made:Follow(pivot) end\nTidy = function() Release(made) made = nil end"},
            {"WorldForEachEntityInAABBDo", {"World:ForEachEntityInAABBDo(const AABB&, const std::string&, Object*)"}, "function Visit(entity, extra) end\nCall = function() world:ForEachEntityInAABBDo(AABB(Vec3(-20, -20, -20), Vec3(20, 20, 20)), 'Visit', pivot) end"},
            {"WorldForEachVisibleEntityDo", {"World:ForEachVisibleEntityDo(Camera*, const std::string&, Object*)"}, "function Seen(camera, entity, extra) end\nCall = function() world:ForEachVisibleEntityDo(camera, 'Seen', pivot) end"},
            // A model's empty surface given a sphere's vertices and triangles: a failure leaves it empty.
            {"SurfaceAdd", {"Surface:Add(Surface&, const Mat4&)"}, "local source = kid:GetSurface(0)\nlocal target\nPrepare = function() made = Model:Create() made:SetPosition(3, 0, 0) target = made:AddSurface() end\nCall = function() Unchanged(function() return target:CountVertices() .. ' vertices, ' .. target:CountIndices() .. ' indices' end, function() source:Add(target, Mat4()) end) end\nTidy = function() Release(made) made = nil target = nil end"},
            {"LensFlareCopyTo", {"LensFlare:CopyTo(Entity&, int)"}, "local source = LensFlare:Create()\nsource:SetRange(12)\nsource:SetKeyValue('name', 'a flare with a name too long to be kept inline')\nsource:SetScript('Scripts/Thing.lua')\nPrepare = function() made = LensFlare:Create() end\nCall = function() source:CopyTo(made, 1) end\nTidy = function() Release(made) made = nil end"},
            {"EntityParentWritten", {"Entity.parent = Entity*"}, "Call = function() pivot.parent = box end\nUndo = function() pivot:SetParent(nil) end"},
            // The name goes into the world's index too: a failure leaves it in neither.
            {"EntitySetKeyValueName", {"Entity:SetKeyValue(const std::string&, const std::string&)"}, "local name = 'a pivot with a name too long to be kept inline'\nCall = function() Unchanged(function() return 'name \"' .. pivot:GetKeyValue('name') .. '\", found ' .. tostring(world:FindEntity(name) == pivot) end, function() pivot:SetKeyValue('name', name) end) end\nUndo = function() pivot:SetKeyValue('name', '') end"},
            // A queued event holds a reference to its source: a failure leaves none.
            {"EventQueueEmit", {"EventQueue:Emit(const Event&)"}, "local event = Event:new(Event.WidgetAction, pivot)\nCall = function() Unchanged(function() return pivot:GetRefCount() .. ' references to the source' end, function() EventQueue:Emit(event) end) end\nUndo = function() EventQueue:Flush() end"},
            // Without a font set, the context takes the driver's default one, loaded at its first use.
            {"ContextDrawText", {"Context:DrawText(const std::string&, float, float, float)"}, "Prepare = function() context:SetFont(nil) end\nCall = function() context:DrawText('Text', 2, 2) end"},
            // A pick through a surface builds the surface's pick shape at its first use.
            {"SurfacePick", {"Surface:Pick(const Vec3&, const Vec3&, PickInfo&)"}, "local hit = PickInfo()\nPrepare = function() made = Model:Sphere(8) end\nCall = function() return made:GetSurface(0):Pick(Vec3(0, 5, 0), Vec3(0, -5, 0), hit) end\nTidy = function() Release(made) made = nil end"},
            {"SurfacePickWithARadius", {"Surface:Pick(const Vec3&, const Vec3&, PickInfo&, const Vec3&, bool)"}, "local hit = PickInfo()\nPrepare = function() made = Model:Sphere(8) end\nCall = function() return made:GetSurface(0):Pick(Vec3(0, 5, 0), Vec3(0, -5, 0), hit, Vec3(0.1, 0.1, 0.1), true) end\nTidy = function() Release(made) made = nil end"},
            {"EntityPick", {"Entity:Pick(const Vec3&, const Vec3&, PickInfo&, float, bool, bool, int)"}, "local hit = PickInfo()\nPrepare = function() made = Model:Sphere(8) made:SetPosition(5, 0, 5) end\nCall = function() return made:Pick(Vec3(5, 5, 5), Vec3(5, -5, 5), hit, 0, true) end\nTidy = function() Release(made) made = nil end"},
            {"WorldPick", {"World:Pick(const Vec3&, const Vec3&, PickInfo&, float, bool, int)"}, "local hit = PickInfo()\nPrepare = function() made = Model:Sphere(8) made:SetPosition(5, 0, 5) frame() end\nCall = function() return world:Pick(Vec3(5, 5, 5), Vec3(5, -5, 5), hit, 0, true) end\nTidy = function() Release(made) made = nil end"},
            {"WorldPickBetweenNumbers", {"World:Pick(float, float, float, float, float, float, PickInfo&, float, bool, int)"}, "local hit = PickInfo()\nPrepare = function() made = Model:Sphere(8) made:SetPosition(5, 0, 5) frame() end\nCall = function() return world:Pick(5, 5, 5, 5, -5, 5, hit, 0.1) end\nTidy = function() Release(made) made = nil end"},
            {"CameraPick", {"Camera:Pick(int, int, PickInfo&, float, bool, int)"}, "local hit = PickInfo()\nPrepare = function() made = Model:Sphere(8) made:SetPosition(0, 2, 0) frame() end\nCall = function() return camera:Pick(32, 24, hit, 0, true) end\nTidy = function() Release(made) made = nil end"},
            // A new model each time, so that its surfaces have no pick shapes yet.
            {"VegetationLayerPick", {"VegetationLayer:Pick(const Vec3&, const Vec3&, PickInfo&, float, bool, bool, int)"}, "local terrain = Terrain:Create(64)\nlocal layer = VegetationLayer:Create()\nlayer:SetScale(1, 1)\nlocal spot = layer:GetInstanceMatrix(1, 1)\nlocal x, z = spot.t.x, spot.t.z\nlayer:SetVisibility(x, z, true)\nlocal hit = PickInfo()\nPrepare = function() made = Model:Sphere(8) made:Hide() layer:SetModel(made) end\nCall = function() return layer:Pick(Vec3(x, 50, z), Vec3(x, -50, z), hit) end\nTidy = function() Release(made) made = nil end"},
            // The debugger link over the interpreter's client, to a port where none listens.
            {"InterpreterConnect", {"Interpreter:Connect(const std::string&, int, int)"}, "Call = function() return Interpreter:Connect('127.0.0.1', 1, 1) end"},
            // The releases free without allocating: a destructor that allocates ends the process
            // when its allocation fails. Each asset is cached under a path too long to be kept inline.
            {"ScriptedEntityRelease", {}, "Prepare = function() made = Model:Box() made:SetScript('Scripts/ReleasedWithItsEntity.lua') Pivot:Create(made):SetScript('Scripts/ReleasedWithItsEntity.lua') end\nCall = function() made:Release() made = nil end\nTidy = function() Release(made) made = nil end", true},
            // A family with bodies, the grandkid's joined by an update, and a body that waits to join
            // when the parent goes; and a world of such entities cleared.
            {"ScriptedFamilyRelease", {}, "local waiting\nPrepare = function() made = Pivot:Create() made:SetScript('Scripts/ReleasedWithItsEntity.lua') local kid = Pivot:Create(made) kid:SetScript('Scripts/ReleasedWithItsEntity.lua') local grandkid = Model:Box() grandkid:SetParent(kid) grandkid:SetShape(Shape:Box()) grandkid:SetScript('Scripts/ReleasedWithItsEntity.lua') world:Update() waiting = Model:Box() waiting:SetShape(Shape:Box()) waiting:SetMass(1) end\nCall = function() made:Release() made = nil end\nTidy = function() Release(made) made = nil Release(waiting) waiting = nil end", true},
            {"WorldClearWithBodies", {}, "Prepare = function() made = World:Create() local parent = Pivot:Create() parent:SetScript('Scripts/ReleasedWithItsEntity.lua') local kid = Model:Box() kid:SetParent(parent) kid:SetShape(Shape:Box()) kid:SetMass(1) kid:SetScript('Scripts/ReleasedWithItsEntity.lua') made:Update() local waiting = Model:Box() waiting:SetShape(Shape:Box()) waiting:SetMass(1) waiting:SetScript('Scripts/ReleasedWithItsEntity.lua') World:SetCurrent(world) end\nCall = function() Unchanged(function() return made:CountEntities() .. ' entities' end, function() made:Clear() end) end\nTidy = function() Release(made) made = nil World:SetCurrent(world) end", true},
            {"WorldClear", {}, "Prepare = function() made = World:Create() for i = 1, 3 do Pivot:Create():SetScript('Scripts/ReleasedWithItsEntity.lua') end Model:Box():SetScript('Scripts/ReleasedWithItsEntity.lua') World:SetCurrent(world) end\nCall = function() Unchanged(function() return made:CountEntities() .. ' entities' end, function() made:Clear() end) end\nTidy = function() Release(made) made = nil World:SetCurrent(world) end", true},
            {"WorldRelease", {}, "Prepare = function() made = World:Create() for i = 1, 3 do Pivot:Create():SetScript('Scripts/ReleasedWithItsEntity.lua') end local a = Model:Box() a:SetMass(1) Joint:Ball(0, 1, 0, a) local car = Model:Box() car:SetMass(1) Vehicle:Create(car) World:SetCurrent(world) end\nCall = function() made:Release() made = nil end\nTidy = function() Release(made) made = nil World:SetCurrent(world) end", true},
            {"CameraRelease", {}, "Prepare = function() made = Camera:Create() made:SetSkybox('Materials/Effects/particle.tex') made:AddPostEffect('Shaders/PostEffects/invert.shader') made:SetRenderTarget(Texture:Create(16, 16)) frame() end\nCall = function() made:Release() made = nil end\nTidy = function() Release(made) made = nil end", true},
            {"LightRelease", {}, "Prepare = function() made = SpotLight:Create() made:SetShadowMode(Light.Dynamic) frame() end\nCall = function() made:Release() made = nil end\nTidy = function() Release(made) made = nil end", true},
            {"EmitterRelease", {}, "Prepare = function() made = Emitter:Create(30) frame() end\nCall = function() made:Release() made = nil end\nTidy = function() Release(made) made = nil end", true},
            {"JointRelease", {}, "Prepare = function() local a = Model:Box() a:SetPosition(6, 3, 0) a:SetMass(1) made = Joint:Hinge(6, 4, 0, 0, 0, 1, a) a:Release() frame() end\nCall = function() made:Release() made = nil end\nTidy = function() Release(made) made = nil end", true},
            {"VehicleRelease", {}, "Prepare = function() made = Model:Box() made:SetPosition(4, 1, 0) made:SetMass(1) Vehicle:Create(made) frame() end\nCall = function() made:Release() made = nil end\nTidy = function() Release(made) made = nil end", true},
            {"CharacterRelease", {}, "Prepare = function() made = Pivot:Create() made:SetPosition(-4, 1, 0) made:SetMass(1) made:SetPhysicsMode(Entity.CharacterPhysics) frame() end\nCall = function() made:Release() made = nil end\nTidy = function() Release(made) made = nil end", true},
            {"SourceRelease", {}, "Prepare = function() made = Source:Create() made:SetSound(sound) made:Play() end\nCall = function() made:Release() made = nil end\nTidy = function() Release(made) made = nil end", true},
            {"WidgetRelease", {}, "Prepare = function() made = Button:Create('Press', 2, 2, 40, 12, panel) frame() end\nCall = function() made:Release() made = nil end\nTidy = function() Release(made) made = nil end", true},
            {"GUIRelease", {}, "Prepare = function() made = GUI:Create() Button:Create('Press', 2, 2, 40, 12, made:GetRoot()) end\nCall = function() made:Release() made = nil end\nTidy = function() Release(made) made = nil end", true},
            {"BufferRelease", {}, "Prepare = function() made = Buffer:Create(32, 32) end\nCall = function() made:Release() made = nil end\nTidy = function() Release(made) made = nil end", true},
            {"TextureRelease", {}, "Prepare = function() made = Texture:Load('Materials/Released/a-texture-cached-under-a-long-path.tex') end\nCall = function() made:Release() made = nil end\nTidy = function() Release(made) made = nil end", true},
            {"MaterialRelease", {}, "Prepare = function() made = Material:Load('Materials/Released/a-material-cached-under-a-long-path.mat') end\nCall = function() made:Release() made = nil end\nTidy = function() Release(made) made = nil end", true},
            {"ShaderRelease", {}, "Prepare = function() made = Shader:Load('Shaders/Released/a-shader-cached-under-a-long-path.shader') end\nCall = function() made:Release() made = nil end\nTidy = function() Release(made) made = nil end", true},
            {"SoundRelease", {}, "Prepare = function() made = Sound:Load('Sound/a-sound-cached-under-a-long-path.wav') end\nCall = function() made:Release() made = nil end\nTidy = function() Release(made) made = nil end", true},
            {"FontRelease", {}, "Prepare = function() made = Font:Load('Fonts/Arial.ttf', 19) end\nCall = function() made:Release() made = nil end\nTidy = function() Release(made) made = nil end", true},
            {"ModelRelease", {}, "Prepare = function() made = Model:Load('Models/a-model-cached-under-a-long-path.mdl') end\nCall = function() made:Release() made = nil end\nTidy = function() Release(made) made = nil end", true},
            {"PrefabRelease", {}, "Prepare = function() made = Prefab:Load('Prefabs/brushes.pfb') end\nCall = function() made:Release() made = nil end\nTidy = function() Release(made) made = nil end", true},
            // The engine's paths into script code: post effects (added, rendered, cleared, and with
            // their camera released), an entity's hooks through a frame, a flowgraph's outputs, and
            // a map's scripts. The hooks do their work in Lua alone: a failure inside the engine's own
            // calls of theirs would be an error in a function the engine runs, which ends the game.
            {"PostEffectAdd", {}, "Call = function() return camera:AddPostEffect('Scripts/Effect.lua') end\nUndo = function() camera:ClearPostEffects() end"},
            {"PostEffectRender", {}, "Prepare = function() camera:AddPostEffect('Scripts/Effect.lua') end\nCall = function() world:Render() end\nTidy = function() camera:ClearPostEffects() end"},
            {"PostEffectsCleared", {}, "Prepare = function() camera:AddPostEffect('Scripts/Effect.lua') camera:AddPostEffect('Scripts/Effect.lua') end\nCall = function() camera:ClearPostEffects() end", true},
            {"CameraWithEffectsRelease", {}, "Prepare = function() made = Camera:Create() made:AddPostEffect('Scripts/Effect.lua') made:AddPostEffect('Scripts/Effect.lua') end\nCall = function() made:Release() made = nil end\nTidy = function() Release(made) made = nil end", true},
            {"ScriptedFrame", {}, "Prepare = function() made = Model:Box() made:SetShape(Shape:Box()) made:SetMass(1) made:SetPosition(0, 0.5, 0) made:SetScript('Scripts/Hooks.lua') Time:Step(30) end\nCall = function() world:Update() world:Render() end\nTidy = function() Release(made) made = nil end"},
            {"FlowgraphOutputs", {}, "Map:Load('Maps/wired.map')\nlocal sender = world:FindEntity('sender')\nCall = function() sender.script.component:CallOutputs('Out') return heard end"},
            {"MapLoadWithScripts", {}, "Call = function() return Map:Load('Maps/wired.map') end\nKept = true"},
            // The world and what it holds.
            {"WorldCreate", {"World:Create()"}, "Call = function() return World:Create() end\nUndo = function() World:SetCurrent(world) end\nFrameEvery = 64"},
            {"TerrainCreate", {"Terrain:Create(int, bool)"}, "Call = function() return Terrain:Create(64) end"},
            // The first layer of the program makes the layers' private world (World:Create's row
            // fails each of a world's allocations): each row's first layer comes before the loop. The
            // terrain keeps a layer made.
            {"VegetationLayerCreate", {"VegetationLayer:Create()"}, "local terrain = Terrain:Create(64)\nVegetationLayer:Create():Release()\nCall = function() return VegetationLayer:Create() end\nKept = true"},
            {"TerrainAddVegetationLayer", {}, "local terrain = Terrain:Create(64)\nterrain:AddVegetationLayer()\nCall = function() terrain:AddVegetationLayer() end\nKept = true"},
            {"MapLoad", {"Map:Load(const std::string&, int, unsigned long)"}, "Call = function() return Map:Load('Maps/brushes.map') end\nKept = true"},
            // An entity of no world (a load after a finalizer released the world) is the game's to
            // release: the function is its only hold on it. Nil is an entity gone as it was handed over.
            {"MapLoadCallingAFunction", {"Map:Load(const std::string&, const std::string&, Object*, int, unsigned long)"}, "function Loaded(entity, extra) if entity and not entity.world then entity:Release() end end\nCall = function() return Map:Load('Maps/brushes.map', 'Loaded', pivot) end\nKept = true"},
            // The fuzzing seed whose merged brushes build their mesh trees side by side: a tree that
            // runs out of memory fails the load whole.
            {"MapLoadTheVersion31Seed", {}, "Call = function() return Map:Load('Maps/v31.map') end\nKept = true\nFrameEvery = 8"},
            // A frame that fails while the navigation mesh refreshes: the next frames refresh it, so
            // that the path follows the wall wherever it stands.
            {"FrameWithNavigation", {}, "world:BuildNavMesh()\nlocal wall = Model:Box(1, 2, 6)\nwall:BuildShape()\nwall:SetNavigationMode(true)\nlocal across = false\nlocal function settle() for i = 1, 200 do frame() if NavigationSettled() then return true end end return false end\nsettle()\nPrepare = function() across = not across wall:SetPosition(0, 0.5, across and 0 or 9) camera:Hide() end\nCall = function() world:Update() world:Render() end\nTidy = function() camera:Show() local settled = settle() local corners = NavigationPath(-4, 0, 4, 0) if not settled or corners < 2 or (corners > 2) ~= across then print('changed at the navigation mesh: ' .. corners .. ' corners, the wall ' .. (across and 'across' or 'aside')) end end"},
            {"PrefabLoad", {"Prefab:Load(const std::string&, int, unsigned long)"}, "Call = function() return Prefab:Load('Prefabs/brushes.pfb') end"},
            // A prefab whose root's script holds a vector, which each instance gets a copy of: a
            // failed copy takes the instance and its kid out again, for a load from the file and
            // for one from the cache.
            {"PrefabLoadWithScriptValues", {}, "Call = function() return Prefab:Load('Prefabs/valued.pfb', Asset.Unmanaged + Prefab.LoadScripts) end"},
            {"PrefabLoadWithScriptValuesCached", {}, "Prefab:Load('Prefabs/valued.pfb'):Release()\nlocal kept = Prefab:Load('Prefabs/valued.pfb')\nkept:Hide()\nCall = function() return Prefab:Load('Prefabs/valued.pfb') end"},
            {"WorldBuildNavMesh", {}, "Call = function() world:BuildNavMesh() end"},
            {"CameraSetSkyboxByPath", {"Camera:SetSkybox(const std::string&, unsigned long)"}, "Call = function() camera:SetSkybox('Materials/Effects/particle.tex') end\nUndo = function() camera:SetSkybox(nil) end"},
            {"CameraAddPostEffect", {"Camera:AddPostEffect(const std::string&, unsigned long)"}, "Call = function() camera:AddPostEffect('Shaders/PostEffects/invert.shader') end\nUndo = function() camera:ClearPostEffects() end"},
            {"CameraSetRenderTarget", {"Camera:SetRenderTarget(Texture*)"}, "local target = Texture:Create(32, 32)\nCall = function() camera:SetRenderTarget(target) end\nUndo = function() camera:SetRenderTarget(nil) end"},
            {"MaterialSetShaderByPath", {"Material:SetShader(const std::string&, int)"}, "Prepare = function() made = Material:Create() end\nCall = function() made:SetShader('Shaders/Released/a-shader-cached-under-a-long-path.shader') end\nTidy = function() Release(made) made = nil end"},
            {"MaterialSetTextureByPath", {"Material:SetTexture(const std::string&, int)"}, "Prepare = function() made = Material:Create() end\nCall = function() made:SetTexture('Materials/Released/a-texture-cached-under-a-long-path.tex', 0) end\nTidy = function() Release(made) made = nil end"},
            {"TerrainLoadHeightmap", {"Terrain:LoadHeightmap(const std::string&, float, int)"}, "local terrain = Terrain:Create(64)\nCall = function() terrain:LoadHeightmap('Heightmaps/hills.r16') end"},
            // One layer, given its model again and again.
            {"VegetationLayerSetModel", {"VegetationLayer:SetModel(Model*)"}, "local terrain = Terrain:Create(64)\nlocal plant = Model:Box()\nlocal layer = VegetationLayer:Create()\nCall = function() layer:SetModel(plant) end"},
            {"VegetationLayerSetModelByPath", {"VegetationLayer:SetModel(const std::string&)"}, "local terrain = Terrain:Create(64)\nlocal layer = VegetationLayer:Create()\nCall = function() layer:SetModel('Models/quad.mdl') end\nFrameEvery = 4"},
            // Physics.
            {"EntitySetMass", {}, "Prepare = function() made = Model:Box() made:SetPosition(4, 1, 0) end\nCall = function() made:SetMass(2) end\nTidy = function() Release(made) made = nil end"},
            {"EntitySetShape", {"Entity:SetShape(Shape*)"}, "local shape = Shape:Box()\nPrepare = function() made = Model:Box() made:SetPosition(4, 1, 0) made:SetMass(1) end\nCall = function() made:SetShape(shape) end\nTidy = function() Release(made) made = nil end"},
            {"EntityBuildShape", {}, "Prepare = function() made = Model:Box() made:SetPosition(4, 1, 0) end\nCall = function() made:BuildShape() end\nTidy = function() Release(made) made = nil end"},
            // A pivot with mass each time; one that stays a plain body is released and frames run
            // after it (a controller left behind in the simulation steps freed memory); the one that
            // becomes a character walks on in the frames of the next attempts.
            {"CharacterPhysics", {}, "Prepare = function() made = Pivot:Create() made:SetPosition(-4, 1, 0) made:SetMass(1) end\nCall = function() made:SetPhysicsMode(Entity.CharacterPhysics) end\nTidy = function() if made:GetPhysicsMode() ~= Entity.CharacterPhysics then made:Release() frame() frame() end made = nil end\nKept = true"},
            {"EntitySetShapeWithAMatrix", {"Entity:SetShape(Shape*, const Mat4&)"}, "local shape = Shape:Box()\nPrepare = function() made = Model:Box() made:SetPosition(4, 1, 0) made:SetMass(1) end\nCall = function() made:SetShape(shape, Mat4()) end\nTidy = function() Release(made) made = nil end"},
            {"VehicleCreate", {"Vehicle:Create(Entity*)"}, "Prepare = function() made = Model:Box() made:SetPosition(4, 1, 0) made:SetMass(1) end\nCall = function() Vehicle:Create(made) end\nTidy = function() Release(made) made = nil end"},
            {"ShapeBox", {"Shape:Box(float, float, float, float, float, float, float, float, float)"}, "Call = function() return Shape:Box() end"},
            {"ShapeCylinder", {"Shape:Cylinder(float, float, float, float, float, float, float, float, float)"}, "Call = function() return Shape:Cylinder() end"},
            {"ShapeCone", {"Shape:Cone(float, float, float, float, float, float, float, float, float)"}, "Call = function() return Shape:Cone() end"},
            {"ShapeSphere", {"Shape:Sphere(float, float, float, float, float, float, float, float, float)"}, "Call = function() return Shape:Sphere() end"},
            {"ShapeCapsule", {"Shape:Capsule(float, float, float, float, float, float, float, float, float)"}, "Call = function() return Shape:Capsule() end"},
            {"ShapeConvexHull", {"Shape:ConvexHull(Surface*)"}, "Call = function() return Shape:ConvexHull(kid:GetSurface(0)) end"},
            {"ShapePolyMesh", {"Shape:PolyMesh(Surface*)"}, "Call = function() return Shape:PolyMesh(kid:GetSurface(0)) end"},
            {"ShapeLoad", {"Shape:Load(const std::string&, int, unsigned long)"}, "Call = function() return Shape:Load('Shapes/crate.phy', Asset.Unmanaged) end"},
            {"JointKinematic", {"Joint:Kinematic(float, float, float, Entity*)"}, "Prepare = function() made = Model:Box() made:SetPosition(6, 3, 0) made:SetMass(1) end\nCall = function() return Joint:Kinematic(6, 3, 0, made) end\nTidy = function() Release(made) made = nil end"},
            {"JointHinge", {"Joint:Hinge(float, float, float, float, float, float, Entity*, Entity*)"}, "Prepare = function() made = Model:Box() made:SetPosition(6, 3, 0) made:SetMass(1) end\nCall = function() return Joint:Hinge(6, 4, 0, 0, 0, 1, made) end\nTidy = function() Release(made) made = nil end"},
            {"JointBall", {"Joint:Ball(float, float, float, Entity*, Entity*)"}, "Prepare = function() made = Model:Box() made:SetPosition(6, 3, 0) made:SetMass(1) end\nCall = function() return Joint:Ball(6, 4, 0, made) end\nTidy = function() Release(made) made = nil end"},
            {"JointSlider", {"Joint:Slider(float, float, float, float, float, float, Entity*, Entity*)"}, "Prepare = function() made = Model:Box() made:SetPosition(6, 3, 0) made:SetMass(1) end\nCall = function() return Joint:Slider(6, 4, 0, 0, 1, 0, made) end\nTidy = function() Release(made) made = nil end"},
            {"JointFixed", {"Joint:Fixed(float, float, float, Entity*, Entity*)"}, "Prepare = function() made = Model:Box() made:SetPosition(6, 3, 0) made:SetMass(1) end\nCall = function() return Joint:Fixed(6, 4, 0, made, faller) end\nTidy = function() Release(made) made = nil end"},
            {"PhysicsDriverCreate", {"NewtonDynamicsPhysicsDriver:Create()"}, "Call = function() return NewtonDynamicsPhysicsDriver:Create() end"},
            // Sound.
            {"SoundDriverCreate", {"OpenALSoundDriver:Create()"}, "Call = function() return OpenALSoundDriver:Create() end"},
            {"SoundLoad", {"Sound:Load(const std::string&, int, unsigned long)"}, "Call = function() return Sound:Load('Sound/beep.wav', Asset.Unmanaged) end"},
            {"SourceCreateThenPlay", {"Source:Create()"}, "Call = function() made = Source:Create() made:SetSound(sound) made:Play() end\nTidy = function() Release(made) made = nil end"},
            // Assets.
            {"AssetCopy", {"Asset:Copy()"}, "Call = function() return material:Copy() end"},
            {"TextureCreate", {"Texture:Create(int, int, int, int, int, int)"}, "Call = function() return Texture:Create(32, 16) end"},
            {"TextureCubeMap", {"Texture:CubeMap(int, int, int, int, int, int)"}, "Call = function() return Texture:CubeMap(16, 16) end"},
            {"TextureLoad", {"Texture:Load(const std::string&, int, unsigned long)"}, "Call = function() return Texture:Load('Materials/Effects/particle.tex', Asset.Unmanaged) end"},
            {"MaterialCreate", {"Material:Create()"}, "Call = function() return Material:Create() end"},
            {"MaterialLoad", {"Material:Load(const std::string&, int, unsigned long)"}, "Call = function() return Material:Load('Materials/Effects/default.mat', Asset.Unmanaged) end"},
            {"ShaderCreate", {"Shader:Create()"}, "Call = function() return Shader:Create() end"},
            {"ShaderLoad", {"Shader:Load(const std::string&, int)"}, "Call = function() return Shader:Load('Shaders/Effects/particle.shader', Asset.Unmanaged) end"},
            {"ShaderLoadWithDefines", {"Shader:Load(const std::string&, int, const std::string&, unsigned long)"}, "Call = function() return Shader:Load('Shaders/Effects/particle.shader', Asset.Unmanaged, '#define TEST 1\\n') end"},
            {"SurfaceCreate", {"Surface:Create()"}, "Call = function() return Surface:Create() end"},
            {"SurfacePlane", {"Surface:Plane(int, int)"}, "Call = function() return Surface:Plane(2, 2) end"},
            {"SurfaceExtract", {"Surface:Extract(const AABB&)"}, "local near = AABB(Vec3(-1, -1, -1), Vec3(1, 1, 1))\nCall = function() return kid:GetSurface(0):Extract(near) end"},
            {"FontLoad", {"Font:Load(const std::string&, int, int, int, int, unsigned long)"}, "Call = function() return Font:Load('Fonts/Arial.ttf', 17, Font.Smooth, Font.English, Asset.Unmanaged) end"},
            {"FontLoadFromAStream", {"Font:Load(Stream*, int, int, int, int)"}, "Prepare = function() made = FileSystem:ReadFile('Fonts/Arial.ttf') end\nCall = function() return Font:Load(made, 15) end\nTidy = function() Release(made) made = nil end"},
            {"FileSystemReadFile", {"FileSystem:ReadFile(const std::string&)"}, "Call = function() return FileSystem:ReadFile('Scripts/Main.lua') end"},
            {"FileSystemWriteFile", {"FileSystem:WriteFile(const std::string&)"}, "Call = function() return FileSystem:WriteFile('written.txt') end"},
            {"FileSystemOpenFile", {"FileSystem:OpenFile(const std::string&)"}, "Call = function() return FileSystem:OpenFile('Scripts/Main.lua') end"},
            // Drawing.
            {"WindowCreate", {"Window:Create()"}, "Call = function() return Window:Create() end"},
            {"WindowCreateTitled", {"Window:Create(const std::string&, int, int, int, int, int)"}, "Call = function() return Window:Create('Another', 0, 0, 32, 32, Window.Titlebar + Window.Hidden) end"},
            {"BufferCreate", {"Buffer:Create(int, int, int, int, int)"}, "Call = function() return Buffer:Create(32, 32) end"},
            {"ContextCreate", {"Context:Create(Window*, int)"}, "Prepare = function() made = Window:Create('Another', 0, 0, 32, 32, Window.Titlebar + Window.Hidden) end\nCall = function() return Context:Create(made) end\nUndo = function() Context:SetCurrent(context) end\nTidy = function() Release(made) made = nil end"},
            {"BufferScreenshot", {"Buffer:Screenshot(const std::string&)"}, "local target = Buffer:Create(32, 32)\nCall = function() target:Screenshot('buffer.tga') end"},
            {"ContextScreenshot", {"Context:Screenshot(const std::string&)"}, "Call = function() context:Screenshot('context.tga') end"},
            {"ContextDrawImage", {"Context:DrawImage(Texture*, float, float)"}, "local image = Texture:Create(16, 16)\nCall = function() context:DrawImage(image, 2, 2) end"},
            {"ContextDrawImageStretched", {"Context:DrawImage(Texture*, float, float, float, float)"}, "local image = Texture:Create(16, 16)\nCall = function() context:DrawImage(image, 2, 2, 30, 20) end"},
            {"GUIDraw", {"GUI:Draw(Context*)"}, "Button:Create('Press', 2, 2, 40, 12, panel)\nCall = function() gui:Draw(context) end"},
            // The GUI.
            {"GUICreate", {"GUI:Create()"}, "Call = function() return GUI:Create() end"},
            {"ButtonCreate", {"Button:Create(const std::string&, int, int, int, int, Widget*, int)"}, "Call = function() return Button:Create('Press', 2, 2, 40, 12, panel) end"},
            {"ChoiceBoxCreate", {"ChoiceBox:Create(int, int, int, int, Widget*, int)"}, "Call = function() return ChoiceBox:Create(2, 2, 40, 12, panel) end"},
            {"LabelCreate", {"Label:Create(const std::string&, int, int, int, int, Widget*, int)"}, "Call = function() return Label:Create('Text', 2, 2, 40, 12, panel) end"},
            {"PanelCreate", {"Panel:Create(int, int, int, int, Widget*, int)"}, "Call = function() return Panel:Create(2, 2, 40, 12, panel) end"},
            {"SliderCreate", {"Slider:Create(int, int, int, int, Widget*, int)"}, "Call = function() return Slider:Create(2, 2, 40, 12, panel) end"},
            {"TextButtonCreate", {"TextButton:Create(const std::string&, int, int, int, int, Widget*, int)"}, "Call = function() return TextButton:Create('Press', 2, 2, 40, 12, panel) end"},
            {"WidgetsInTheDefaultGUI", {}, "Call = function() made = Button:Create('Press', 2, 2, 40, 12) end\nTidy = function() Release(made) made = nil end"},
            // Records.
            {"EventNew", {"Event:new(int, Object*, int, float, float, float)"}, "Call = function() return Event:new(1, pivot, 2, 0, 0, 0) end"},
            {"PickInfoNew", {"PickInfo:new()"}, "Call = function() return PickInfo:new() end"},
            // The platform (the local one, from its files in the home folder).
            {"LeaderboardGet", {"Steamworks:GetLeaderboard(std::string, int, int)"}, "System:SetProperty('platform', 'local') Steamworks:Initialize()\nCall = function() return Steamworks:GetLeaderboard('Hiscore') end"},
            {"UserAvatarGet", {"Steamworks:GetUserAvatar(const std::string&)"}, "System:SetProperty('platform', 'local') Steamworks:Initialize()\nCall = function() return Steamworks:GetUserAvatar(Steamworks:GetUserID()) end"},
            {"HTMLRendererCreate", {"HTMLRenderer:Create(const std::string&, int, int)"}, "System:SetProperty('platform', 'local') Steamworks:Initialize()\nCall = function() return HTMLRenderer:Create('about:blank', 32, 32) end"},
        };
        return cases;
    }

    // The game folder of a row: the engine's content, a ground brush, a map and a prefab of brushes,
    // a model, a sound, a shape, a script and a post effect.
    void WriteGame(GameRun& run)
    {
        CopyContent(run.game.Path());
        MapLayout ground;
        MapEntity floor = MapBox(0, "ground", 1);
        floor.position[1] = -1;
        floor.scale[0] = floor.scale[2] = 10;
        floor.navigation = 1;
        ground.entities.push_back(floor);
        WriteFile(run.game / "Maps/ground.map", MapFileBytes(ground));
        MapLayout brushes;
        for (int i = 0; i < 3; ++i)
        {
            MapEntity brush = MapBox(i, "brush" + std::to_string(i), 0.5f);
            brush.position[0] = float(i - 1) * 0.75f;
            brush.position[1] = -0.25f;
            brushes.entities.push_back(brush);
        }
        MapEntity mover = MapBox(3, "mover", 0.25f);
        mover.position[1] = 3;
        mover.mass = 1;
        brushes.entities.push_back(mover);
        WriteFile(run.game / "Maps/brushes.map", MapFileBytes(brushes));
        MapLayout prefab;
        MapEntity root = MapBox(0, "root", 0.5f);
        root.kids.push_back(MapBox(1, "kid", 0.25f));
        prefab.entities.push_back(root);
        WriteFile(run.game / "Prefabs/brushes.pfb", MapFileBytes(prefab));
        WriteFile(run.game / "Prefabs/valued.pfb", MapFileBytes(ValuedPrefab()));
        WriteFile(run.game / "Scripts/Valued.lua", ValuedScript);
        // A post effect, hooks whose work is Lua's own, and a flowgraph of two scripted entities.
        // With callsengine set (the Lua-error table's release rows), the removal functions call the
        // engine during the release whose look-ups fail.
        WriteFile(run.game / "Scripts/Effect.lua", "function Script:Start() self.started = true end\n"
                                                   "function Script:Render() self.rendered = (self.rendered or 0) + 1 end\n"
                                                   "function Script:Detach() self.started = false\n"
                                                   "    if callsengine then World:GetCurrent() Time:Millisecs() end\n"
                                                   "end\n");
        std::string hooks = "function Script:Start() self.count = 0 end\n";
        for (const char* hook : {"UpdateWorld", "UpdatePhysics", "Collision", "Draw", "DrawEach", "PostRender"})
            hooks += std::string("function Script:") + hook + "() self.count = self.count + 1 end\n";
        WriteFile(run.game / "Scripts/Hooks.lua", hooks);
        WriteFile(run.game / "Maps/wired.map", MapFileBytes(WiredMap()));
        WriteFile(run.game / "Scripts/Sender.lua", "function Script:Start() end\nfunction Script:Say() return 'word' end\n");
        WriteFile(run.game / "Scripts/Receiver.lua", "function Script:Start() end\nfunction Script:Hear(word) heard = word end\n");
        using namespace ModelFile;
        WriteFile(run.game / "Models/quad.mdl",
                  VersionChunk(2, {NodeChunk(TranslationMatrix(0, 0, 0), {QuadChunk(-1, -1, 1, 1, 0)})}).Bytes());
        WriteFile(run.game / "Sound/beep.wav", SilentWave(800));
        std::filesystem::create_directories(run.game / "Shapes");
        Morvantis::Shape* crate = Morvantis::Shape::Box(0, 0, 0, 0, 0, 0, 2, 2, 2);
        if (crate)
        {
            crate->Save(run.game / "Shapes/crate.phy");
            crate->Release();
        }
        WriteFile(run.game / "Scripts/Thing.lua", "function Script:Start() self.value = {1, 2, 3} end\n");
        WriteFile(run.game / "Scripts/ReleasedWithItsEntity.lua",
                  "function Script:Start() self.value = {1, 2, 3} end\n"
                  "if callsengine then\n"
                  "    function Script:Delete() self.entity:GetPosition() Time:Millisecs() World:GetCurrent() end\n"
                  "end\n");
        // A model whose bone has a sequence, and assets cached under long paths for the releases.
        std::vector<ModelMatrix> keys;
        for (int k = 0; k < 4; ++k) keys.push_back(TranslationMatrix(0, float(k), 0));
        WriteFile(run.game / "Models/jump.mdl",
                  VersionChunk(2, {NodeChunk(TranslationMatrix(0, 0, 0), {BoneChunk(TranslationMatrix(0, 0, 0), 0, {AnimationChunk(keys, "jump")})})}).Bytes());
        WriteFile(run.game / "Models/a-model-cached-under-a-long-path.mdl", ReadFile(run.game / "Models/quad.mdl"));
        WriteFile(run.game / "Materials/Released/a-texture-cached-under-a-long-path.tex", ReadFile(ContentPath("Materials/Effects/particle.tex")));
        WriteFile(run.game / "Materials/Released/a-material-cached-under-a-long-path.mat", ReadFile(ContentPath("Materials/Effects/default.mat")));
        WriteFile(run.game / "Shaders/Released/a-shader-cached-under-a-long-path.shader", ReadFile(ContentPath("Shaders/Effects/particle.shader")));
        WriteFile(run.game / "Sound/a-sound-cached-under-a-long-path.wav", SilentWave(800));
        WriteFile(run.game / "Heightmaps/hills.r16", std::string(64 * 64 * 2, '\x20'));
        WriteFile(run.game / "Maps/v31.map", ReadFile(SourcePath("tests/fuzz/seeds/map/v31.map")));
        WriteFile(run.game / "Shaders/PostEffects/invert.shader", ReadFile(ContentPath("Shaders/Effects/particle.shader")));
    }

    // Runs the scene of a row in the fault-injecting player, in a game folder of its own.
    RunResult RunScene(const std::string& script)
    {
        GameRun run;
        WriteGame(run);
        run.Script(script);
        // A guard against a hang only: under the sanitizers, on a busy machine, a row takes minutes.
        return RunProgram({AllocationProbePath()}, run.game.Path(), {{"HOME", run.home.Path()}}, 280);
    }

    // Whether the normal suite leaves the row out (tests/support/WholeTables.h). Never World:Create's
    // or World:BuildNavMesh's, which tools/sanitize.sh does not run: their thousands of points
    // outlast a row's time under the sanitizers.
    bool SkippedHere(const Case& c)
    {
        std::string name = c.name;
        return name != "WorldCreate" && name != "WorldBuildNavMesh" && SampledOut(Cases(), name);
    }

    std::string CaseName(const testing::TestParamInfo<Case>& info) { return info.param.name; }
    void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }
}

using namespace MorvantisTest::BindingTable;

class AllocationFailure : public testing::TestWithParam<Case>
{
};

// Each call fails at every one of its allocations in turn. Not one of them may crash a later frame,
// leave an entity the script never received, change the current world, or change what it failed to
// change; under the sanitizers, not one may leave a report.
TEST_P(AllocationFailure, EveryFailedCallLeavesTheEngineAsItWas)
{
    const Case& c = GetParam();
    if (SkippedHere(c)) GTEST_SKIP() << "every fourth row here; tools/sanitize.sh runs them all";
    std::string script = Scene;
    script.replace(script.find("ROW"), 3, c.lines);
    RunResult r = RunScene(script);
    EXPECT_FALSE(r.timedout) << r.output;
    EXPECT_EQ(r.signal, 0) << r.output;
    EXPECT_EQ(r.status, 0) << r.output;
    std::string lines = ScriptOutputLines(r.output);
    // At least one allocation failed: the injector reached the call. A release may need none.
    EXPECT_NE(lines.find("made after "), std::string::npos) << r.output;
    if (!c.frees)
    {
        EXPECT_EQ(lines.find("made after 0 failures"), std::string::npos) << r.output;
    }
    EXPECT_NE(lines.find("done\n"), std::string::npos) << r.output;
    EXPECT_EQ(lines.find("changed at"), std::string::npos) << lines;
    EXPECT_EQ(lines.find("wrong error"), std::string::npos) << lines;
    EXPECT_EQ(lines.find("collection stays suspended"), std::string::npos) << lines;
    EXPECT_EQ(lines.find("World:Clear left"), std::string::npos) << lines;
    // A file read that memory fails is not reported as a file too large.
    EXPECT_EQ(r.output.find("too large to read"), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("Sanitizer"), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("runtime error"), std::string::npos) << r.output;
}

namespace
{
    // The scene with the Lua-error injector in place of the allocation one: each look-up of the call
    // (a protected table access that may run a script's metamethod) fails in turn with a Lua error,
    // as a raising metamethod's would, whose value is a table the script made; the script's pcall
    // must catch that same table. A release finishes whatever its look-ups meet, and the first error
    // reaches the script after it: a release row is whole after a failure too (what its Tidy
    // releases may be gone already), and its removal functions call the engine meanwhile.
    std::string LuaErrorScene(const Case& c)
    {
        std::string scene = std::string("local injected = setmetatable({}, {__tostring = function() return 'the injected error' end})\n") + Scene;
        auto replace = [&scene](const std::string& from, const std::string& to) {
            size_t at = scene.find(from);
            if (at != std::string::npos) scene.replace(at, from.size(), to);
        };
        replace("FailAllocation(k)", "FailLookUp(k, injected)");
        replace("AllocationFailed()", "LookUpFailed()");
        replace("if result ~= 'not enough memory' then", "if not rawequal(result, injected) then");
        if (c.frees)
        {
            // The removal functions call the engine: those calls neither raise nor take the error
            // that waits for the release.
            scene = "callsengine = true\n" + scene;
            replace("local function Release(object) if object then object:Release() end end",
                    "local function Release(object) if object then pcall(object.Release, object) end end");
            replace("ROW", "Unchanged = function(describe, call) return call() end\nROW");
        }
        replace("ROW", c.lines);
        return scene;
    }
}

INSTANTIATE_TEST_SUITE_P(Calls, AllocationFailure, testing::ValuesIn(Cases()), CaseName);

// Each call fails at every one of its look-ups in turn, with a Lua error. Not one of them may
// crash a later frame, end the game, leave an entity the script never received, change the current
// world, or change what it failed to change; the error the script catches is the value raised.
TEST_P(AllocationFailure, EveryLuaErrorLeavesTheEngineAsItWas)
{
    const Case& c = GetParam();
    if (SkippedHere(c)) GTEST_SKIP() << "every fourth row here; tools/sanitize.sh runs them all";
    RunResult r = RunScene(LuaErrorScene(c));
    EXPECT_FALSE(r.timedout) << r.output;
    EXPECT_EQ(r.signal, 0) << r.output;
    EXPECT_EQ(r.status, 0) << r.output;
    std::string lines = ScriptOutputLines(r.output);
    EXPECT_NE(lines.find("made after "), std::string::npos) << r.output;
    EXPECT_NE(lines.find("done\n"), std::string::npos) << r.output;
    for (const char* fault : {"changed at", "wrong error", "collection stays suspended", "World:Clear left"})
        EXPECT_EQ(lines.find(fault), std::string::npos) << lines;
    for (const char* never : {"Lua Error", "PANIC", "terminate called", "Sanitizer", "runtime error"})
        EXPECT_EQ(r.output.find(never), std::string::npos) << r.output;
}

// Every maker of the binding has a row, or a reason to have none; every maker a row or a reason
// names is one the binding has.
TEST(AllocationFailureTable, EveryMakerOfTheBindingHasARow)
{
    std::set<std::string> makers = MakersOfTheBinding();
    std::set<std::string> builders = BuildersOfTheBinding();
    ASSERT_GT(makers.size(), 50u);
    std::set<std::string> covered;
    for (const Case& c : Cases())
        for (const std::string& maker : c.makers)
        {
            EXPECT_TRUE(makers.count(maker) || builders.count(maker)) << c.name << " names " << maker << ", which the binding does not have";
            covered.insert(maker);
        }
    for (const auto& left : LeftOut())
        EXPECT_TRUE(makers.count(left.first)) << left.first << " is left out, but the binding does not have it";
    for (const std::string& maker : makers)
        EXPECT_TRUE(covered.count(maker) || IsLeftOut(maker)) << maker << " has no row in the allocation-failure table";
}

namespace
{
    // The builders that have neither a row nor a reason to have none.
    std::set<std::string> BuildersWithoutARow(const std::set<std::string>& builders)
    {
        std::set<std::string> covered, missing;
        for (const Case& c : Cases()) covered.insert(c.makers.begin(), c.makers.end());
        for (const std::string& builder : builders)
            if (!covered.count(builder) && !BuildersLeftOut().count(builder)) missing.insert(builder);
        return missing;
    }
}

// Every call that builds onto what exists (a bound function that takes an engine object or a text
// and is not a getter, or a property of such a type that scripts write) has a row, or a reason to
// have none; every one a reason names is one the binding has.
TEST(AllocationFailureTable, EveryBuilderOfTheBindingHasARow)
{
    std::set<std::string> builders = BuildersOfTheBinding();
    ASSERT_GT(builders.size(), 40u);
    std::set<std::string> covered;
    for (const Case& c : Cases()) covered.insert(c.makers.begin(), c.makers.end());
    for (const auto& left : BuildersLeftOut())
    {
        EXPECT_TRUE(builders.count(left.first)) << left.first << " is left out, but the binding does not have it";
        EXPECT_FALSE(covered.count(left.first)) << left.first << " has a row and a reason to have none";
    }
    for (const std::string& builder : BuildersWithoutARow(builders))
        ADD_FAILURE() << builder << " has no row in the allocation-failure table, nor a reason to have none";
}

// The derivation reads packages as tolua++ does: a builder added in any form a package may take is
// found (and, having no row, fails the test above), and what binds no call is not.
TEST(AllocationFailureTable, EveryFormOfABuilderIsFound)
{
    TempFolder folder;
    WriteFile(folder / "binding.pkg", "$#include \"binding/BindingSupport.h\"\n$pfile \"Gadget.pkg\"\n"
                                      "bool Fetch @ fetch(const std::string& url);\n");
    WriteFile(folder / "Gadget.pkg", R"(// Gadgets: void Commented(Entity* entity);
$#include "Gadget.h"
$void Verbatim(Entity* entity);
$[
function Embedded(entity) end -- void Embedded(Entity* entity);
$]
#pragma void Directive(Entity* entity);
class Gadget : public Entity
{
    static tolua_newref Gadget* Create(Entity* parent = NULL);  // a maker
    Gadget(Entity* parent);  // a maker too
    void Attach(Entity& target);  // a reference
    tolua_outside void GadgetMerge @ Merge(Surface* other, int mode = 0);  // renamed
    virtual void Place(const Vec3& at,
                       Material* material,
                       int flags = 0);
    virtual bool Open(const std::string& file);  // a text, not named path
    Entity* owner;  // a property that scripts write
    tolua_readonly Entity* holder;
    const std::string label;
    static const int Kind;
    /* void Blocked(Entity* entity);
       void AlsoBlocked(Entity* entity); */
    Entity* GetLinked(Entity* other);
    void Aim(const Vec3& at, const Mat4& frame, const AABB& box);
    void Tune(double& amount, lua_State* L, void* data, int count);
    enum { Small, Large };
    void Inline(Entity* entity) { entity->Hide(); }
#ifdef GADGETS
    void Conditional(Entity* entity);
#endif
private:
    void Private(Entity* entity);
    struct Part
    {
        void Fit(Texture* texture);
    };
    void AfterThePart(Sound* sound);
};
module Tools
{
    void Apply(Entity* entity);
}
)");
    std::vector<BoundEntry> entries = Entries(PackageText(folder.Path(), ReadFile(folder / "binding.pkg")));
    const std::set<std::string> builders = {
        "Gadget:Attach(Entity&)",
        "Gadget:Merge(Surface*, int)",
        "Gadget:Place(const Vec3&, Material*, int)",
        "Gadget:Open(const std::string&)",
        "Gadget.owner = Entity*",
        "Gadget:Inline(Entity*)",
        // tolua++ binds what stands between #ifdef and #endif, and past a label.
        "Gadget:Conditional(Entity*)",
        "Gadget:Private(Entity*)",
        "Part:Fit(Texture*)",
        "Gadget:AfterThePart(Sound*)",
        "Tools:Apply(Entity*)",
        "fetch(const std::string&)",
    };
    EXPECT_EQ(BuildersOfTheBinding(entries), builders);
    EXPECT_EQ(BuildersWithoutARow(BuildersOfTheBinding(entries)), builders);
    EXPECT_EQ(MakersOfTheBinding(entries), (std::set<std::string>{"Gadget:Create(Entity*)", "Gadget:new(Entity*)"}));
}
