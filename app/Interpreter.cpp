// The Lua state: creation and reset, the sandbox, script execution and the Lua error report.
#include "app/Interpreter.h"

#include "app/ScriptBoundary.h"
#include "binding/Binding.h"
#include "binding/ObjectCache.h"
#include "core/Asset.h"
#include "core/Debug.h"
#include "core/FileSystem.h"
#include "core/LibraryBlocks.h"
#include "core/Object.h"
#include "core/SetBack.h"
#include "core/Stream.h"
#include "core/String.h"
#include "core/System.h"
#include "math/AABB.h"
#include "math/Mat3.h"
#include "math/Mat4.h"
#include "math/Vec2.h"
#include "math/Vec3.h"
#include "math/Vec4.h"
#include "network/Client.h"
#include "network/NetworkDriver.h"
#include "scene/Entity.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>
#include <unistd.h>
#include <lua.hpp>
#include <tolua++.h>

namespace Morvantis
{
    namespace Interpreter
    {
        lua_State* L = nullptr;
        Client* client = nullptr;
        bool connected = false;
        bool scriptcall = false;
        std::map<std::string, bool> executedfiles;
        std::map<std::string, bool> builtinglobals;
    }

    namespace
    {
        const char* const precompiledrefused = "precompiled chunks are not allowed in sandbox mode";

        // Lua's blocks, as luaL_newstate's allocator gives them. A test's fault injector may refuse
        // a new or larger one while an engine call runs (ScriptBoundary::InEngine), which Lua then
        // raises as its memory error; a smaller one Lua takes as never failing.
        void* Allocate(void*, void* block, size_t oldsize, size_t size)
        {
            if (size == 0)
            {
                std::free(block);
                return nullptr;
            }
            // The block by which the boundary has Lua raise its own memory error.
            if (size > oldsize && ScriptBoundary::RefusesBlock(size)) return nullptr;
            if (size > oldsize && LibraryBlockHook && ScriptBoundary::InEngine(__builtin_frame_address(0)) &&
                LibraryBlockRefused())
                return nullptr;
            return std::realloc(block, size);
        }

        // An error raised outside any protected call: Lua ends the process after this report.
        int Panic(lua_State* L)
        {
            const char* text = lua_type(L, -1) == LUA_TSTRING ? lua_tostring(L, -1) : "error object is not a string";
            std::fprintf(stderr, "PANIC: unprotected error in call to Lua API (%s)\n", text);
            return 0;
        }

        // Lua 5.1 takes a chunk as precompiled when its first byte is the signature's escape.
        bool IsPrecompiled(const char* data, size_t size)
        {
            return size > 0 && data[0] == LUA_SIGNATURE[0];
        }

        // Text-only loaders for sandboxed scripts: a precompiled chunk can break memory safety.
        // They keep no C++ object alive across calls that may raise a Lua error.
        int LoadBufferTextOnly(lua_State* L, const char* data, size_t size, const char* chunkname,
                               const char* refusal = precompiledrefused)
        {
            if (IsPrecompiled(data, size))
            {
                lua_pushstring(L, refusal);
                return LUA_ERRSYNTAX;
            }
            return luaL_loadbuffer(L, data, size, chunkname);
        }

        int LoadResult(lua_State* L, int status)
        {
            if (status == 0) return 1;
            lua_pushnil(L);
            lua_insert(L, -2);
            return 2;
        }

        int SandboxLoadString(lua_State* L)
        {
            size_t size;
            const char* text = luaL_checklstring(L, 1, &size);
            const char* chunkname = luaL_optstring(L, 2, text);
            return LoadResult(L, LoadBufferTextOnly(L, text, size, chunkname));
        }

        // What the sandbox's reader keeps between its calls: plain data, since the reader may raise.
        struct PieceReader
        {
            bool first;
            bool refused;
        };

        // Lua 5.1's reader for load: each call of the function at index 1 gives the next piece, kept
        // alive in the reserved slot 3; nil or an empty string ends the source. A precompiled first
        // non-empty piece ends it too, unread by the parser, and load then answers the refusal.
        const char* ReadPiece(lua_State* L, void* data, size_t* size)
        {
            PieceReader* reader = static_cast<PieceReader*>(data);
            *size = 0;
            if (reader->refused) return nullptr;
            luaL_checkstack(L, 2, "too many nested functions");
            lua_pushvalue(L, 1);
            lua_call(L, 0, 1);
            if (lua_isnil(L, -1))
            {
                lua_pop(L, 1);
                return nullptr;
            }
            if (!lua_isstring(L, -1)) luaL_error(L, "reader function must return a string");
            lua_replace(L, 3);
            const char* piece = lua_tolstring(L, 3, size);
            if (reader->first && *size > 0)
            {
                reader->first = false;
                if (IsPrecompiled(piece, *size))
                {
                    reader->refused = true;
                    *size = 0;
                    return nullptr;
                }
            }
            return piece;
        }

        // load as Lua 5.1 has it: lua_load runs protected and streams the pieces to the parser, so
        // a reader's error comes back as nil and its message, and a syntax error stops the reading.
        int SandboxLoad(lua_State* L)
        {
            const char* chunkname = luaL_optstring(L, 2, "=(load)");
            luaL_checktype(L, 1, LUA_TFUNCTION);
            lua_settop(L, 3);
            PieceReader reader = {true, false};
            int status = lua_load(L, ReadPiece, &reader, chunkname);
            if (reader.refused)
            {
                // Not raised from the reader: a surrounding error handler would rewrite the message.
                lua_pop(L, 1);
                lua_pushstring(L, precompiledrefused);
                status = LUA_ERRSYNTAX;
            }
            return LoadResult(L, status);
        }

        // Reads a file as luaL_loadfile does (a first line beginning with # is skipped but counted),
        // refusing precompiled chunks. Leaves the function or an error message on the stack.
        int LoadFileTextOnly(lua_State* L, const char* filename)
        {
            FILE* file = stdin;
            if (filename)
            {
                // Only a regular file: a FIFO would block the script for good.
                errno = 0;
                int fd = FileSystem::OpenRegular(filename);
                file = fd >= 0 ? fdopen(fd, "rb") : nullptr;
                if (!file && fd >= 0) close(fd);
                if (!file && errno == 0) errno = EINVAL;
            }
            if (!file)
            {
                lua_pushfstring(L, "cannot open %s: %s", filename, strerror(errno));
                return LUA_ERRFILE;
            }
            luaL_Buffer buffer;
            luaL_buffinit(L, &buffer);
            char block[LUAL_BUFFERSIZE];
            size_t count;
            while ((count = fread(block, 1, sizeof(block), file)) > 0) luaL_addlstring(&buffer, block, count);
            bool failed = ferror(file) != 0;
            if (filename) fclose(file);
            if (failed)
            {
                lua_pushfstring(L, "cannot read %s", filename ? filename : "stdin");
                return LUA_ERRFILE;
            }
            luaL_pushresult(&buffer);
            size_t size;
            const char* data = lua_tolstring(L, -1, &size);
            if (size > 0 && data[0] == '#')
            {
                // Keep the line feed so that line numbers stay right.
                const char* end = static_cast<const char*>(memchr(data, '\n', size));
                size_t skip = end ? size_t(end - data) : size;
                data += skip;
                size -= skip;
                if (size > 1 && IsPrecompiled(data + 1, size - 1))
                {
                    lua_pushstring(L, precompiledrefused);
                    return LUA_ERRSYNTAX;
                }
            }
            if (filename) lua_pushfstring(L, "@%s", filename);
            else lua_pushliteral(L, "=stdin");
            int status = LoadBufferTextOnly(L, data, size, lua_tostring(L, -1));
            lua_replace(L, -3);  // the result takes the text's slot
            lua_pop(L, 1);       // the chunk name
            return status;
        }

        int SandboxLoadFile(lua_State* L)
        {
            const char* filename = luaL_optstring(L, 1, nullptr);
            return LoadResult(L, LoadFileTextOnly(L, filename));
        }

        int SandboxDoFile(lua_State* L)
        {
            const char* filename = luaL_optstring(L, 1, nullptr);
            int n = lua_gettop(L);
            if (LoadFileTextOnly(L, filename) != 0) lua_error(L);
            ScriptBoundary::LiftedHold lifted;
            lua_call(L, 0, LUA_MULTRET);
            return lua_gettop(L) - n;
        }

        void OpenLibrary(lua_State* L, ScriptFunction open, const char* name)
        {
            ScriptBoundary::Push(L, open);
            lua_pushstring(L, name);
            lua_call(L, 1, 0);
        }

        // The sandbox: five libraries, text-only loaders, and a debug table that can only read.
        void OpenSandboxLibraries(lua_State* L)
        {
            OpenLibrary(L, ScriptFunction::Of<luaopen_base>(), "");
            OpenLibrary(L, ScriptFunction::Of<luaopen_table>(), LUA_TABLIBNAME);
            OpenLibrary(L, ScriptFunction::Of<luaopen_string>(), LUA_STRLIBNAME);
            OpenLibrary(L, ScriptFunction::Of<luaopen_math>(), LUA_MATHLIBNAME);
            OpenLibrary(L, ScriptFunction::Of<luaopen_debug>(), LUA_DBLIBNAME);

            ScriptBoundary::SetFunctions(L, LUA_GLOBALSINDEX,
                                         {{"loadstring", ScriptFunction::Of<SandboxLoadString>()},
                                          {"load", ScriptFunction::Of<SandboxLoad>()},
                                          {"loadfile", ScriptFunction::Of<SandboxLoadFile>()},
                                          {"dofile", ScriptFunction::Of<SandboxDoFile>()}});

            // The setters, setmetatable and getregistry would let a script forge engine objects.
            lua_getfield(L, LUA_GLOBALSINDEX, LUA_DBLIBNAME);
            lua_createtable(L, 0, 3);
            for (const char* name : {"traceback", "getinfo", "getlocal"})
            {
                lua_getfield(L, -2, name);
                lua_setfield(L, -2, name);
            }
            lua_setfield(L, LUA_GLOBALSINDEX, LUA_DBLIBNAME);
            lua_pop(L, 1);
            // The full table stays reachable through the registry's loaded-module list only.
            lua_getfield(L, LUA_REGISTRYINDEX, "_LOADED");
            if (lua_istable(L, -1))
            {
                lua_getfield(L, LUA_GLOBALSINDEX, LUA_DBLIBNAME);
                lua_setfield(L, -2, LUA_DBLIBNAME);
            }
            lua_pop(L, 1);
        }

        // Lua's catchers of errors as scripts call them: where an error lands inside one, what the
        // engine calls that it jumped out of left undone ends (ScriptBoundary::Land), so that code
        // after it runs as it would have had nothing raised. What they run runs as it would without
        // them: their own call lifts its hold on deletion.
        int CatchingPcall(lua_State* L)
        {
            luaL_checkany(L, 1);
            ScriptBoundary::LiftedHold lifted;
            ScriptBoundary::Landing landing = ScriptBoundary::MarkLanding();
            int status = lua_pcall(L, lua_gettop(L) - 1, LUA_MULTRET, 0);
            if (status != 0) ScriptBoundary::Land(landing);
            lua_pushboolean(L, status == 0);
            lua_insert(L, 1);
            return lua_gettop(L);
        }

        int CatchingXpcall(lua_State* L)
        {
            luaL_checktype(L, 2, LUA_TFUNCTION);
            lua_settop(L, 2);
            lua_insert(L, 1);
            ScriptBoundary::LiftedHold lifted;
            ScriptBoundary::Landing landing = ScriptBoundary::MarkLanding();
            int status = lua_pcall(L, 0, LUA_MULTRET, 1);
            if (status != 0) ScriptBoundary::Land(landing);
            lua_pushboolean(L, status == 0);
            lua_replace(L, 1);
            return lua_gettop(L);
        }

        // coroutine.resume: Lua's own (upvalue 1), which answers false where the coroutine raised.
        int CatchingResume(lua_State* L)
        {
            ScriptBoundary::LiftedHold lifted;
            ScriptBoundary::Landing landing = ScriptBoundary::MarkLanding();
            lua_pushvalue(L, lua_upvalueindex(1));
            lua_insert(L, 1);
            lua_call(L, lua_gettop(L) - 1, LUA_MULTRET);
            if (!lua_toboolean(L, 1)) ScriptBoundary::Land(landing);
            return lua_gettop(L);
        }

        // The function that coroutine.wrap made (upvalue 1), whose error goes on once it has landed.
        int CatchingWrapped(lua_State* L)
        {
            int status;
            {
                ScriptBoundary::LiftedHold lifted;
                ScriptBoundary::Landing landing = ScriptBoundary::MarkLanding();
                lua_pushvalue(L, lua_upvalueindex(1));
                lua_insert(L, 1);
                status = lua_pcall(L, lua_gettop(L) - 1, LUA_MULTRET, 0);
                if (status != 0) ScriptBoundary::Land(landing);
            }
            // Lua's own adds its caller's place to a text: that caller is this function now.
            if (status != 0 && lua_isstring(L, -1))
            {
                luaL_where(L, 1);
                lua_insert(L, -2);
                lua_concat(L, 2);
            }
            if (status != 0) lua_error(L);
            return lua_gettop(L);
        }

        // coroutine.wrap: Lua's own (upvalue 1), its function wrapped.
        int CatchingWrap(lua_State* L)
        {
            lua_pushvalue(L, lua_upvalueindex(1));
            lua_insert(L, 1);
            lua_call(L, lua_gettop(L) - 1, 1);
            ScriptBoundary::Push(L, ScriptFunction::Of<CatchingWrapped>(), 1);
            return 1;
        }

        // debug.getlocal, which hands back the values of a function's named locals only: the
        // temporaries of a frame (all a C function's stack, and what a call left in the spare
        // registers of a Lua function) come back as nil. They hold the engine's own working
        // values, its records of handles among them, which no script may keep or change.
        int ScriptGetLocal(lua_State* L)
        {
            int arg = 0;
            lua_State* L1 = L;
            if (lua_isthread(L, 1))
            {
                arg = 1;
                L1 = lua_tothread(L, 1);
            }
            lua_Number level = luaL_checknumber(L, arg + 1);
            lua_Number local = luaL_checknumber(L, arg + 2);
            lua_Debug ar;
            if (!(level >= 0 && level <= INT_MAX) || !lua_getstack(L1, int(level), &ar))
                return luaL_argerror(L, arg + 1, "level out of range");
            const char* name = local >= INT_MIN && local <= INT_MAX ? lua_getlocal(L1, &ar, int(local)) : nullptr;
            if (!name)
            {
                lua_pushnil(L);
                return 1;
            }
            lua_xmove(L1, L, 1);
            lua_pushstring(L, name);
            if (name[0] == '(') lua_pushnil(L);
            else lua_pushvalue(L, -2);
            return 2;
        }

        void InstallCatchers(lua_State* L)
        {
            ScriptBoundary::SetFunctions(L, LUA_GLOBALSINDEX,
                                         {{"pcall", ScriptFunction::Of<CatchingPcall>()},
                                          {"xpcall", ScriptFunction::Of<CatchingXpcall>()}});
            lua_getfield(L, LUA_GLOBALSINDEX, LUA_DBLIBNAME);
            if (lua_istable(L, -1)) ScriptBoundary::SetFunctions(L, -1, {{"getlocal", ScriptFunction::Of<ScriptGetLocal>()}});
            lua_pop(L, 1);
            lua_getfield(L, LUA_GLOBALSINDEX, "coroutine");
            if (lua_istable(L, -1))
            {
                lua_getfield(L, -1, "resume");
                ScriptBoundary::Push(L, ScriptFunction::Of<CatchingResume>(), 1);
                lua_setfield(L, -2, "resume");
                lua_getfield(L, -1, "wrap");
                ScriptBoundary::Push(L, ScriptFunction::Of<CatchingWrap>(), 1);
                lua_setfield(L, -2, "wrap");
            }
            lua_pop(L, 1);
        }

        // Reads the rest of a stream into text in one block and releases it; false, with an
        // "Error: " line, when the process cannot hold that much.
        bool ReadAll(Stream* stream, const std::string& path, std::string& text)
        {
            int64_t size = stream->GetSize() - stream->GetPos();
            bool read = size >= 0 && size < INT32_MAX;
            if (read)
            {
                try
                {
                    text.resize(size_t(size));
                }
                catch (const std::bad_alloc&)
                {
                    read = false;
                }
            }
            if (read && size > 0) stream->Read(&text[0], int(size));
            stream->Release();
            if (!read) System::Print("Error: File \"" + path + "\" is too large to read.");
            return read;
        }

        // True for a full userdata whose tolua++ type is an engine class.
        bool IsEngineObject(lua_State* L, int index)
        {
            if (lua_type(L, index) != LUA_TUSERDATA) return false;
            // tolua++ pushes before it reads the index again: a relative one would miss the value.
            if (index < 0) index = lua_gettop(L) + index + 1;
            return ObjectCache::IsOfType(L, index, "Object");
        }

        bool IsRegisteredType(lua_State* L, const char* type)
        {
            luaL_getmetatable(L, type);
            bool known = lua_istable(L, -1);
            lua_pop(L, 1);
            return known;
        }

        // Collector for Lua-owned engine objects whose class has none: tolua++ would free() them,
        // skipping their destructors. Dropping Lua's reference deletes them properly.
        int ReleaseCollector(lua_State* L)
        {
            // Only for the collection event itself, on an engine object: called by a script, or
            // moved to a class-less type's table, it does nothing.
            Object* object = IsEngineObject(L, 1) ? static_cast<Object*>(ObjectCache::Collected(L)) : nullptr;
            if (object) object->Release();
            return 0;
        }

        // Object::Push: the object as a userdata of its script class.
        void PushEngineObject(Object* object, bool owned)
        {
            lua_State* L = Interpreter::L;
            // Copied out of its string: what follows may raise a Lua error, which skips destructors.
            char type[128];
            std::snprintf(type, sizeof(type), "%s", object->GetClassName().c_str());
            // A kind without functions of its own (a brush) is still an entity to its scripts.
            if (!IsRegisteredType(L, type) && dynamic_cast<Entity*>(object) && IsRegisteredType(L, "Entity"))
                std::snprintf(type, sizeof(type), "%s", "Entity");
            if (!IsRegisteredType(L, type))
            {
                // A class the binding does not register yet goes as a plain Object that Lua never
                // collects, so the stack always grows by one and nothing is freed wrongly.
                if (IsRegisteredType(L, "Object")) ObjectCache::PushObject(L, object, object, "Object", ObjectCache::Made::No);
                else lua_pushnil(L);
                return;
            }
            if (!owned)
            {
                // A hook's or a visit's argument: held through the push, nil where script code that
                // the push ran released it.
                ObjectCache::PushObject(L, object, object, type, ObjectCache::Made::No);
                return;
            }
            // The class's own collector, read and set raw as the collection event reads it: a class
            // table's events look its bases up, and would run past the C stack.
            luaL_getmetatable(L, type);
            lua_pushliteral(L, ".collector");
            lua_rawget(L, -2);
            if (!lua_isfunction(L, -1))
            {
                lua_pushliteral(L, ".collector");
                ScriptBoundary::Push(L, ScriptFunction::Of<ReleaseCollector>());
                lua_rawset(L, -4);
            }
            lua_pop(L, 2);
            ObjectCache::Push(L, object, type);
            tolua_register_gc(L, lua_gettop(L));
        }

        // Object::SetObjectTableEntry: objecttable[object] = object, or nil. The userdata that keys the
        // entry is remembered: the binding detaches it when the object is released, before the
        // destructor removes the entry.
        void SetObjectTableEntryIn(lua_State* L, Object* object, bool entry)
        {
            static const char* const keys = "Morvantis.objecttablekeys";
            lua_getfield(L, LUA_GLOBALSINDEX, "objecttable");
            if (!lua_istable(L, -1))
            {
                lua_pushboolean(L, false);
                return;
            }
            ScriptBoundary::Throwing::PushRegistryTable(L, keys);
            int remembered = lua_gettop(L);
            lua_pushlightuserdata(L, object);
            lua_rawget(L, remembered);
            if (lua_isnil(L, -1))
            {
                lua_pop(L, 1);
                object->Push(false);
            }
            lua_pushlightuserdata(L, object);
            if (entry) lua_pushvalue(L, -2);
            else lua_pushnil(L);
            lua_rawset(L, remembered);
            lua_pushvalue(L, -1);
            if (entry) lua_pushvalue(L, -1);
            else lua_pushnil(L);
            lua_settable(L, remembered - 1);
            lua_pushboolean(L, true);
        }

        // Object::SetObjectTableEntry: objecttable[object] = object, or nil. The userdata that keys the
        // entry is remembered: the binding detaches it when the object is released, before the
        // destructor removes the entry. The removal runs in a destructor: its failure is let go.
        void SetObjectTableEntry(Object* object, bool entry)
        {
            lua_State* L = Interpreter::L;
            int n = Interpreter::GetStackSize();
            auto work = [object, entry](lua_State* L) { SetObjectTableEntryIn(L, object, entry); };
            if (entry)
                ScriptBoundary::Throwing::Protected(L, 0, 1, work);
            else if (!ScriptBoundary::TryProtected(L, 0, 1, work))
                lua_pushboolean(L, true);
            if (!lua_toboolean(L, -1)) Debug::Error("Object table not found.");
            lua_settop(L, n);
        }

        // Debug::Error during a script call: the message in the script form.
        bool ScriptErrorHandler(const std::string& text)
        {
            if (!Interpreter::scriptcall) return false;
            if (text.compare(0, 10, "Lua Error:") == 0) System::Print(text);
            else System::Print("Error: " + text);
            Interpreter::SendError(text);
            return true;
        }
    }

    namespace Interpreter
    {
        namespace
        {
            // Loads a chunk for the engine's own calls, which may come from C++ (the start, a script
            // class): the refusal's text is pushed protected. True loads text only.
            int LoadChunk(const std::string& code, const char* chunkname, bool textonly, const char* refusal)
            {
                if (textonly && IsPrecompiled(code.data(), code.size()))
                {
                    Throwing::PushString(refusal);
                    return LUA_ERRSYNTAX;
                }
                return luaL_loadbuffer(L, code.data(), code.size(), chunkname);
            }

            // Scripts reach these loaders through the Interpreter module: in the sandbox they take
            // text only, like the script libraries' own loaders.
            int LoadText(const std::string& source)
            {
                return LoadChunk(source, "", FileSystem::sandbox, precompiledrefused);
            }
        }

        void Reset()
        {
            // The state in use by the running script cannot be closed under it, nor the one that a
            // finalizer runs in (a collection step inside an engine call): any active call counts.
            static bool closing = false;
            lua_Debug active;
            if (scriptcall || closing || (L && lua_getstack(L, 0, &active)))
            {
                System::Print("Warning: Interpreter::Reset refused while a script is running.");
                return;
            }
            if (L)
            {
                // Objects that the old state's collector frees must not reach back into it.
                lua_State* old = L;
                L = nullptr;
                ObjectCache::Closing(old);
                ScriptBoundary::Closing(old);
                // The old state's finalizers run here, and may not reset in turn.
                closing = true;
                lua_close(old);
                closing = false;
            }
            if (client)
            {
                delete client;
                client = nullptr;
            }
            builtinglobals.clear();
            connected = false;
            executedfiles.clear();

            client = NetworkDriver::GetCurrent()->CreateClient();

            System::Print("Initializing Lua...");
            if (FileSystem::sandbox) System::Print("Lua sandboxing enabled.");
            else System::Print("Warning: Lua sandboxing disabled.");

            for (const char* name : {"componenttable", "scriptbasetable", "entityscripttable", "posteffectscripttable",
                                     "Vec2", "Vec3", "Vec4", "Mat3", "Mat4", "AABB", "Window", "Buffer", "Context",
                                     "World", "Entity", "Model", "Camera", "Pivot", "Material", "Shader"})
            {
                builtinglobals[name] = true;
            }

            L = lua_newstate(Allocate, nullptr);
            if (!L) Debug::Error("Not enough memory for the Lua state.");
            lua_atpanic(L, Panic);
            ScriptBoundary::memoryallocator = Allocate;
            ScriptBoundary::Prepare(L);
            Object::pushfunction = PushEngineObject;
            Object::objecttablefunction = SetObjectTableEntry;
            Debug::scripterrorhandler = ScriptErrorHandler;
            if (FileSystem::sandbox) OpenSandboxLibraries(L);
            else luaL_openlibs(L);
            InstallCatchers(L);
            // The binding's registration makes some 900 KB of tables and closures that all live on:
            // the collector would walk them again and again as they grow.
            lua_gc(L, LUA_GCSTOP, 0);
            tolua_open(L);
            tolua_binding_open(L);
            // What release paths read is made now, where a failure can still end the start.
            ObjectCache::Prepare(L);
            lua_gc(L, LUA_GCRESTART, 0);

            int s = GetStackSize();
            lua_getfield(L, LUA_GLOBALSINDEX, "_G");
            if (lua_istable(L, -1))
            {
                lua_pushnil(L);
                while (lua_next(L, -2))
                {
                    builtinglobals[ValueToString(-2, 0, false)] = true;
                    lua_pop(L, 1);
                }
            }
            lua_settop(L, s);
            // The engine keeps these tables under keys of its own too and reads them raw: a script may
            // replace the globals, but the engine goes on with its tables. The two it fills get a
            // protected metatable, so no script makes their entries weak.
            const struct
            {
                const char* name;
                bool filled;
            } tables[] = {{"componenttable", true}, {"scriptbasetable", false}, {"entityscripttable", true},
                          {"posteffectscripttable", false}};
            for (const auto& table : tables)
            {
                Throwing::NewTable();
                if (table.filled)
                {
                    Throwing::NewTable();
                    PushBool(false);
                    Throwing::SetField("__metatable");
                    lua_setmetatable(L, -2);
                }
                PushValue(-1);
                lua_setfield(L, LUA_REGISTRYINDEX, (std::string("Morvantis.") + table.name).c_str());
                Throwing::SetGlobal(table.name);
            }
            SetStackSize(s);
            Debug::Assert(s == 0, "The Lua stack is not empty after the script tables were made.");

            Throwing::ExecuteFile("Scripts/Error.lua", 0);
            Throwing::ExecuteString("DEBUG=false\n");
        }

        void CollectGarbage()
        {
            if (L) lua_gc(L, LUA_GCCOLLECT, 0);
        }

        namespace
        {
            // lua_pcall as a script call, a span of its own.
            int CallScript(int nargs, int nresults, int errfunc) noexcept
            {
                SetFor<bool> inscript(scriptcall, true);
                ScriptBoundary::ScriptCall span;
                int mark = ScriptBoundary::Mark();
                int status = lua_pcall(L, nargs, nresults, errfunc);
                ScriptBoundary::Unwind(mark);
                return status;
            }
        }

        bool Throwing::Invoke(int nargs, int nresults, int errfunc)
        {
            // Inside an engine call that a script made, the span of that script's call runs.
            bool inengine = ScriptBoundary::current != nullptr;
            int status = CallScript(nargs, nresults, errfunc);
            if (status == 0) return true;
            if (status == LUA_ERRMEM && inengine)
            {
                lua_pop(L, 1);
                throw std::bad_alloc();
            }
            HandleError();
        }

        bool InvokeOnRelease(int nargs, int nresults) noexcept
        {
            int status = CallScript(nargs, nresults, 0);
            if (status == 0) return true;
            if (status != LUA_ERRMEM) HandleError();
            std::exception_ptr none;
            ScriptBoundary::Failure failure;
            ScriptBoundary::DescribeFailure(L, status, none, failure);
            ScriptBoundary::Defer(L, failure);
            return false;
        }

        namespace
        {
            // The Lua error report of the error's text, and the end.
            [[noreturn]] void ReportAndEnd(const char* text)
            {
                std::string line;
                try
                {
                    std::string report;
                    for (const std::string& piece : String::Split(text, "\n"))
                    {
                        if (!report.empty()) report += "|";
                        report += String::Trim(piece);
                    }
                    line = "Lua Error: " + report;
                }
                catch (...)
                {
                    // Lua's own memory error comes with the heap full, and the report's text may not be
                    // had: the error's text goes out as it is, its lines joined in place.
                    static char plain[512];
                    std::snprintf(plain, sizeof(plain), "Lua Error: %s", text);
                    for (char* c = plain; *c; ++c)
                    {
                        if (*c == '\n') *c = '|';
                    }
                    System::PrintPlain(plain);
                }
                if (!line.empty())
                {
                    try
                    {
                        System::Print(line);
                    }
                    catch (...)
                    {
                        // Standard output has the line by now: only the log's copy is missing.
                    }
                }
                System::BeginEnd();
                exit(1);
            }
        }

        void HandleError()
        {
            // An error value that is no text is the script's fault, not a broken engine invariant: it
            // is named as the stand-alone Lua interpreter names it. Read without allocating.
            char text[LUAI_MAXNUMBER2STR + 64];
            if (lua_type(L, -1) == LUA_TSTRING) ReportAndEnd(lua_tostring(L, -1));
            if (lua_type(L, -1) == LUA_TNUMBER)
                std::snprintf(text, sizeof(text), LUA_NUMBER_FMT, lua_tonumber(L, -1));
            else
                std::snprintf(text, sizeof(text), "(error object is a %s value)", luaL_typename(L, -1));
            ReportAndEnd(text);
        }

        void HandleUncaught() noexcept
        {
            ScriptBoundary::Failure failure;
            ScriptBoundary::DescribeException(failure);
            // The kept value itself where it is still there, else its text.
            if (L && lua_checkstack(L, 1) && ScriptBoundary::PushKept(L, failure)) HandleError();
            ReportAndEnd(failure.text);
        }

        bool Throwing::ExecuteFile(const std::string& path, uint64_t source)
        {
            // An empty path (a script's nil) names no file, not the working folder RealPath makes of it.
            if (path.empty())
            {
                System::Print("Error: Failed to read file \"\".");
                return false;
            }
            int n = GetStackSize();
            std::string target = FileSystem::RealPath(path);
            // Precompiled files stand in for their sources only outside the sandbox.
            if (!FileSystem::sandbox && String::Lower(FileSystem::ExtractExt(path)) == "lua")
            {
                std::string luo = FileSystem::StripExt(path) + ".luo";
                if (FileSystem::GetFileType(luo) == FileSystem::File &&
                    uint32_t(FileSystem::GetFileTime(luo)) > uint32_t(FileSystem::GetFileTime(target)))
                {
                    target = luo;
                }
            }
            executedfiles[String::Lower(FileSystem::RealPath(path))] = true;
            System::Print("Executing file \"" + target + "\"");
            Stream* stream = FileSystem::OpenAsset(target, source);
            if (!stream)
            {
                System::Print("Error: Failed to read file \"" + target + "\".");
                return false;
            }
            std::string code;
            if (!ReadAll(stream, target, code)) return false;
            // Neither downloaded content nor a sandboxed game runs precompiled: Lua loads bytecode
            // unverified, and such a chunk could corrupt memory or escape the sandbox.
            std::string refusal = target + (FileSystem::sandbox ? ": precompiled chunks are not allowed in sandbox mode"
                                                                : ": precompiled chunks are not allowed in downloaded content");
            int status = LoadChunk(code, target.c_str(), source != 0 || FileSystem::sandbox, refusal.c_str());
            // Memory that ran out in the engine's own call (a script class loaded by SetScript) is
            // that call's error, not the script's.
            if (status == LUA_ERRMEM && ScriptBoundary::current)
            {
                lua_pop(L, 1);
                throw std::bad_alloc();
            }
            if (status != 0) HandleError();
            {
                SetFor<uint64_t> running(Asset::currentsource, source);
                Invoke(0, 0, 0);
            }
            SetStackSize(n);
            return true;
        }

        bool Throwing::ExecuteString(const std::string& source)
        {
            int n = GetStackSize();
            if (LoadText(source) != 0) HandleError();
            Invoke(0, 0, 0);
            SetStackSize(n);
            return true;
        }

        bool EvaluateString(const std::string& source)
        {
            int n = GetStackSize();
            if (LoadText(source) == 0)
            {
                SetStackSize(n);
                return true;
            }
            System::Print("Lua:" + ToString(-1));
            SetStackSize(n);
            return false;
        }

        bool EvaluateFile(const std::string& path)
        {
            GetStackSize();
            Stream* stream = FileSystem::ReadFile(FileSystem::RealPath(path));
            if (!stream) return false;
            std::string code;
            if (!ReadAll(stream, path, code)) return false;
            return EvaluateString(code);
        }

        bool Throwing::ImportFile(const std::string& path)
        {
            std::string real = FileSystem::RealPath(path);
            std::string key = String::Lower(real);
            auto found = executedfiles.find(key);
            if (found != executedfiles.end() && found->second) return true;
            if (ExecuteFile(real, 0)) return true;
            // A file that could not be read is tried again by the next import.
            executedfiles[key] = false;
            return false;
        }

        bool Throwing::Import(const std::string& path)
        {
            if (!ImportFile(path)) Debug::Error("Failed to import file \"" + FileSystem::RealPath(path) + "\".");
            return true;
        }

        int GetStackSize()
        {
            if (!L) Reset();
            return lua_gettop(L);
        }

        void SetStackSize(int n)
        {
            int c = GetStackSize();
            if (c < n) Debug::Error("Stack size error.");
            if (n < c) lua_pop(L, c - n);
            if (GetStackSize() != n) Debug::Error("Stack size error.");
        }

        void CheckError()
        {
            // An empty stack has no bottom value: index 0 would read the stale slot above the top.
            int n = GetStackSize();
            Debug::Assert(n > 0 && lua_isfunction(L, -n));
        }

        void Pop(int n) { lua_settop(L, -n - 1); }
        void PushValue(int index) { lua_pushvalue(L, index); }
        void Remove(int index) { lua_remove(L, index); }

        // The helpers that may raise (a metamethod, a new string or table) run protected: their
        // error is a C++ exception that unwinds the engine's frames, std::bad_alloc for memory.
        namespace
        {
            // A copy of the table at index, put below the n values on the top.
            void TableBelow(int index, int n)
            {
                if (index < 0 && index > LUA_REGISTRYINDEX) index = lua_gettop(L) + index + 1;
                lua_pushvalue(L, index);
                lua_insert(L, -(n + 1));
            }
        }

        void Throwing::NewTable()
        {
            ScriptBoundary::Throwing::Protected(L, 0, 1, [](lua_State* L) { lua_createtable(L, 0, 0); });
        }

        void Throwing::SetTable(int index)
        {
            TableBelow(index, 2);
            ScriptBoundary::Throwing::LookUp(L, 3, 0, [](lua_State* L) { lua_settable(L, 1); });
        }

        void Throwing::GetTable(int index)
        {
            TableBelow(index, 1);
            ScriptBoundary::Throwing::LookUp(L, 2, 1, [](lua_State* L) { lua_gettable(L, 1); });
        }

        void Throwing::GetField(const std::string& name, int index)
        {
            const char* key = name.c_str();
            TableBelow(index, 0);
            ScriptBoundary::Throwing::LookUp(L, 1, 1, [key](lua_State* L) { lua_getfield(L, 1, key); });
        }

        void Throwing::SetField(const std::string& name, int index)
        {
            const char* key = name.c_str();
            TableBelow(index, 1);
            ScriptBoundary::Throwing::LookUp(L, 2, 0, [key](lua_State* L) { lua_setfield(L, 1, key); });
        }

        void Throwing::GetGlobal(const std::string& name)
        {
            const char* key = name.c_str();
            ScriptBoundary::Throwing::LookUp(L, 0, 1, [key](lua_State* L) { lua_getfield(L, LUA_GLOBALSINDEX, key); });
        }

        void Throwing::SetGlobal(const std::string& name)
        {
            const char* key = name.c_str();
            ScriptBoundary::Throwing::LookUp(L, 1, 0, [key](lua_State* L) { lua_setfield(L, LUA_GLOBALSINDEX, key); });
        }

        void PushScriptTable(const char* name)
        {
            lua_getfield(L, LUA_REGISTRYINDEX, (std::string("Morvantis.") + name).c_str());
        }

        bool IsString(int index) { return lua_isstring(L, index) != 0; }

        std::string ToString(int index) { return TextOf(L, index); }

        std::string TextOf(lua_State* state, int index)
        {
            // A number is written as Lua writes it, without the string that lua_tolstring would make in
            // its place: an allocation, at which a finalizer may run.
            if (lua_type(state, index) == LUA_TNUMBER)
            {
                char text[LUAI_MAXNUMBER2STR];
                std::snprintf(text, sizeof(text), LUA_NUMBER_FMT, lua_tonumber(state, index));
                return text;
            }
            const char* text = lua_type(state, index) == LUA_TSTRING ? lua_tostring(state, index) : nullptr;
            return text ? text : "";
        }

        bool IsNumber(int index) { return lua_isnumber(L, index) != 0; }
        float ToNumber(int index) { return float(lua_tonumber(L, index)); }
        bool IsBool(int index) { return lua_type(L, index) == LUA_TBOOLEAN; }
        bool ToBool(int index) { return tolua_toboolean(L, index, 0) != 0; }
        bool IsFunction(int index) { return lua_isfunction(L, index); }
        bool IsTable(int index) { return lua_istable(L, index); }
        bool IsObject(int index) { return lua_isuserdata(L, index) != 0; }

        Object* ToObject(int index)
        {
            // Only a bound engine object is read as one: tolua++ would dereference any other userdata.
            if (!IsEngineObject(L, index)) return nullptr;
            return static_cast<Object*>(tolua_tousertype(L, index, nullptr));
        }

        void PushNull() { lua_pushnil(L); }

        void PushBool(bool b)
        {
            GetStackSize();
            lua_pushboolean(L, b);
        }

        void PushFloat(float f)
        {
            GetStackSize();
            lua_pushnumber(L, f);
        }

        void PushInt(int i)
        {
            GetStackSize();
            // Through single precision, as every engine number reaches scripts.
            lua_pushnumber(L, float(i));
        }

        void Throwing::PushString(const std::string& s)
        {
            const char* text = s.c_str();
            ScriptBoundary::Throwing::Protected(L, 0, 1, [text](lua_State* L) { lua_pushstring(L, text); });
        }

        void Throwing::PushObject(Object* o, bool gc)
        {
            GetStackSize();
            if (!o)
                lua_pushnil(L);
            else
                ScriptBoundary::Throwing::Protected(L, 0, 1, [o, gc](lua_State*) { o->Push(gc); });
        }

        void PushCObject(void* p)
        {
            GetStackSize();
            lua_pushlightuserdata(L, p);
        }

        namespace
        {
            // Value pushes: a new copy that Lua's collector owns (a copy the binding cannot type leaks
            // rather than being freed wrongly). A copy that Lua could not take is deleted again.
            void PushOwned(Object* value)
            {
                try
                {
                    ScriptBoundary::Throwing::Protected(L, 0, 1, [value](lua_State*) { PushEngineObject(value, true); });
                }
                catch (...)
                {
                    ObjectCache::Forget(L, value);
                    delete value;
                    throw;
                }
            }
        }

        void Throwing::PushVec2(const Vec2& v)
        {
            GetStackSize();
            PushOwned(new Vec2(v.x, v.y));
        }

        void Throwing::PushVec3(const Vec3& v)
        {
            GetStackSize();
            PushOwned(new Vec3(v.x, v.y, v.z));
        }

        void Throwing::PushVec4(const Vec4& v)
        {
            GetStackSize();
            PushOwned(new Vec4(v.x, v.y, v.z, v.w));
        }

        void Throwing::PushMat3(const Mat3& m)
        {
            GetStackSize();
            PushOwned(new Mat3(m.i, m.j, m.k));
        }

        void Throwing::PushMat4(const Mat4& m)
        {
            GetStackSize();
            PushOwned(new Mat4(m.i, m.j, m.k, m.t));
        }

        void Throwing::PushAABB(const AABB& aabb)
        {
            GetStackSize();
            // Made from the corners, so the derived values are computed afresh.
            PushOwned(new AABB(aabb.min, aabb.max));
        }

        std::string ValueToString(int index, int depth, bool quote)
        {
            if (index < 0 && index > LUA_REGISTRYINDEX) index = lua_gettop(L) + index + 1;
            switch (lua_type(L, index))
            {
            case LUA_TNUMBER:
                return String::FromDouble(lua_tonumber(L, index));
            case LUA_TSTRING:
            {
                if (lua_isnumber(L, index)) return String::FromDouble(lua_tonumber(L, index));
                std::string text = ToString(index);
                if (!quote) return text;
                return "\"" + String::Replace(text, "\n", " ") + "\"";
            }
            case LUA_TTABLE:
            {
                if (depth < 1) return "{}";
                // Room for the walk; raising a Lua error here would skip the destructors of the
                // texts that the enclosing levels are building.
                if (!lua_checkstack(L, 3)) return "{}";
                int top = lua_gettop(L);
                lua_pushvalue(L, index);
                std::string text = "{";
                bool first = true;
                lua_pushnil(L);
                while (lua_next(L, -2))
                {
                    if (!first) text += ",";
                    first = false;
                    // The key is read as a copy: converting it in place would break the walk.
                    lua_pushvalue(L, -2);
                    text += ValueToString(-1, 0, false);
                    lua_pop(L, 1);
                    text += "=";
                    text += ValueToString(-1, depth - 1, true);
                    lua_pop(L, 1);
                }
                lua_settop(L, top);
                return text + "}";
            }
            case LUA_TNIL:
                return "nil";
            case LUA_TFUNCTION:
                return lua_iscfunction(L, index) ? "[CFunction]" : "[Function]";
            case LUA_TTHREAD:
                return "[Thread]";
            case LUA_TLIGHTUSERDATA:
                return "[LightUserData]";
            case LUA_TUSERDATA:
            {
                if (!IsEngineObject(L, index)) return "<userdata>";
                Object* object = ToObject(index);
                if (object && depth > 0) return object->Debug();
                return Object::GetAddress(object);
            }
            case LUA_TBOOLEAN:
                return lua_toboolean(L, index) ? "true" : "false";
            default:
                return "(?)";
            }
        }
    }
}
