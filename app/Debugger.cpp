// The remote script-debugger link: connection, pause loop, call-stack text, breakpoints and the debug hook.
#include "app/Interpreter.h"

#include "app/ScriptBoundary.h"
#include "core/Bank.h"
#include "core/FileSystem.h"
#include "core/Stream.h"
#include "core/String.h"
#include "core/System.h"
#include "core/Time.h"
#include "network/Client.h"
#include "network/Message.h"

#include <lua.hpp>

#include <vector>

namespace Morvantis
{
    namespace Interpreter
    {
        Address debugaddress;
        std::map<int, std::set<std::string>> breakpoints;
        int stepmode = 0;
        int64_t lastpoll = 0;
    }

    namespace
    {
        // Message ids of the debugger protocol.
        const int CallStackId = -101;
        const int StepReturnId = -107;
        const int StepCallId = -106;
        const int StepLineId = -105;
        const int ContinueId = -104;
        const int ErrorTextId = -108;
        const int BreakpointsId = -111;
        const int AskCallStackId = -112;

        struct BreakpointChange
        {
            int kind;
            std::string file;
            int line;
        };

        // Reads a breakpoint-change payload whole before anything changes: false when it is short,
        // missing or its count runs past its end. Every size is checked before anything is allocated.
        bool ReadBreakpointChanges(Bank* data, std::vector<BreakpointChange>& changes)
        {
            if (!data || data->GetSize() < 4) return false;
            const int size = data->GetSize();
            int pos = 0;
            int count = data->PeekInt(pos);
            pos += 4;
            // Each change takes at least 9 bytes: kind, an empty name's 0 byte, line.
            if (count < 0 || count > (size - pos) / 9) return false;
            changes.reserve(count);
            for (int i = 0; i < count; ++i)
            {
                if (size - pos < 4) return false;
                BreakpointChange change;
                change.kind = data->PeekInt(pos);
                pos += 4;
                int end = pos;
                while (end < size && data->buf[end] != 0) ++end;
                if (end >= size) return false;
                change.file.assign(data->buf + pos, end - pos);
                pos = end + 1;
                if (size - pos < 4) return false;
                change.line = data->PeekInt(pos);
                pos += 4;
                changes.push_back(change);
            }
            return true;
        }

        void ApplyBreakpointChanges(Message* message)
        {
            std::vector<BreakpointChange> changes;
            if (!ReadBreakpointChanges(message->data, changes))
            {
                System::Print("Warning: Malformed breakpoint message from the debugger ignored.");
                return;
            }
            for (const BreakpointChange& change : changes)
            {
                if (change.kind == 1) Interpreter::SetBreakpoint(change.file, change.line);
                else Interpreter::RemoveBreakpoint(change.file, change.line);
            }
        }

        // The link is gone: nothing will end a pause any more, so the player stops waiting for it.
        void MarkDisconnected()
        {
            Interpreter::connected = false;
            if (Interpreter::L) ScriptBoundary::SetHook(Interpreter::L, ScriptHook(), 0, 0);
        }

        // Stops here for the debugger: the call stack, then a pause until it lets the script go on.
        void Break()
        {
            Interpreter::client->Send(CallStackId, Interpreter::GetCallStack(), 3, 1);
            Interpreter::DebugBreak(true);
        }

        // Polls without blocking until a message with the id arrives, dropping the others; false once
        // more than timeout milliseconds have passed (a timeout of 0 or below waits without end).
        bool AwaitMessage(int id, int timeout)
        {
            int64_t start = Time::Millisecs();
            for (;;)
            {
                Message* message = Interpreter::client->Update(0);
                bool arrived = message && message->id == id;
                delete message;
                if (arrived) return true;
                if (timeout > 0 && Time::Millisecs() - start > timeout) return false;
                Time::Delay(1);
            }
        }

        std::string LevelLine(const std::string& indent, const char* label, const std::string& value)
        {
            return indent + "\t" + label + ": " + value + "\n";
        }
    }

    namespace Interpreter
    {
        bool Connect(const std::string& host, int port, int timeout)
        {
            lastpoll = Time::Millisecs();
            if (!L) Reset();
            // A sandboxed game links to no debugger: even one on this machine would be a listener of the
            // game's choosing, handed whatever the game read. A game being debugged runs unsandboxed.
            if (FileSystem::sandbox)
            {
                System::Print("Warning: The script debugger cannot be connected in sandbox mode.");
                return false;
            }
            debugaddress = Address(host, port);
            // A name that does not resolve names no debugger.
            if (debugaddress.host == 0) return false;
            // Connecting drops any earlier connection at once: until the new one is up there is none.
            if (connected) MarkDisconnected();
            if (!client || !client->Connect(debugaddress)) return false;
            if (!AwaitMessage(Message::Connected, timeout)) return false;
            connected = true;
            // Breakpoints and steps act through the hook, so it runs while a debugger listens.
            ScriptBoundary::SetHook(L, ScriptHook::Of<DebugHook>(), LUA_MASKCALL | LUA_MASKRET | LUA_MASKLINE, 0);
            return true;
        }

        bool Disconnect(int timeout)
        {
            if (!connected) return true;
            client->Disconnect(false);
            if (!AwaitMessage(Message::Disconnected, timeout))
            {
                client->Disconnect(true);
                // The connection is dropped: a later pause must not wait on it.
                MarkDisconnected();
                return false;
            }
            MarkDisconnected();
            return true;
        }

        bool IsConnected()
        {
            return connected;
        }

        void DebugBreak(bool wait)
        {
            if (!connected || !client) return;
            bool paused = Time::IsPaused();
            Time::Pause();
            // Pauses that -112 opened inside this one, each ended by its own message. They are
            // counted, not nested calls, and bounded, so no peer can grow the C stack.
            const int MaxNestedPauses = 100;
            int nested = 0;
            for (;;)
            {
                Message* message = client->Update(0);
                if (!message)
                {
                    if (!wait && nested == 0) break;
                    Time::Delay(1);
                    continue;
                }
                int id = message->id;
                if (id == AskCallStackId)
                {
                    delete message;
                    client->Send(CallStackId, GetCallStack(), 3, 1);
                    if (nested < MaxNestedPauses) ++nested;
                    Time::Delay(1);
                    continue;
                }
                if (id == BreakpointsId) ApplyBreakpointChanges(message);
                delete message;
                if (id == StepReturnId || id == StepCallId || id == StepLineId || id == ContinueId)
                {
                    stepmode = id == StepReturnId ? 2 : id == StepCallId ? 3 : id == StepLineId ? 1 : 0;
                    if (nested == 0) break;
                    --nested;
                    Time::Delay(1);
                    continue;
                }
                if (id == Message::Disconnected)
                {
                    MarkDisconnected();
                    break;
                }
                Time::Delay(1);
            }
            if (!paused) Time::Resume();
        }

        void SendError(const std::string& text)
        {
            if (!connected || !client) return;
            client->Send(CallStackId, GetCallStack(), 3, 1);
            client->Send(ErrorTextId, text, 3, 1);
            DebugBreak(true);
        }

        int CountStackLevels()
        {
            if (!L) return 0;
            lua_Debug ar;
            int n = 0;
            while (lua_getstack(L, n, &ar)) ++n;
            return n;
        }

        std::string GetCallStack()
        {
            if (!L) return "\n\tGlobals {\n\t}}";
            int n = CountStackLevels();
            int s = GetStackSize();
            // Room for a level's function, a local or a global entry and the value texts; each
            // level's function is popped when its block is done, so deep stacks need no more.
            if (!lua_checkstack(L, 8)) return "\n\tGlobals {\n\t}}";
            std::string text;
            std::string indent;
            for (int level = n - 1; level >= 0; --level)
            {
                lua_Debug ar;
                lua_getstack(L, level, &ar);
                text += indent + "Level" + String::FromInt(level) + " {\n";
                lua_getinfo(L, "nSluf", &ar);
                text += LevelLine(indent, "source", ar.source ? ar.source : "");
                text += LevelLine(indent, "short_src", ar.short_src);
                text += LevelLine(indent, "linedefined", String::FromInt(ar.linedefined));
                text += LevelLine(indent, "lastlinedefined", String::FromInt(ar.lastlinedefined));
                text += LevelLine(indent, "what", ar.what ? ar.what : "");
                text += LevelLine(indent, "currentline", String::FromInt(ar.currentline));
                if (ar.name) text += LevelLine(indent, "name", ar.name);
                if (ar.namewhat) text += LevelLine(indent, "namewhat", ar.namewhat);
                text += LevelLine(indent, "nups", String::FromInt(ar.nups));
                text += indent + "\tlocals {" + "\n";
                for (int i = 1;; ++i)
                {
                    const char* name = lua_getlocal(L, &ar, i);
                    if (!name) break;
                    std::string local = name;
                    // Lua's temporaries and names beginning "_" are not shown.
                    if (local.compare(0, 2, "(*") != 0 && local.compare(0, 1, "_") != 0)
                        text += indent + "\t\t" + local + "=" + ValueToString(-1, 3, true) + "\n";
                    lua_pop(L, 1);
                }
                text += indent + "\t}\n";
                lua_pop(L, 1);
                indent += "\t";
            }
            for (int k = n - 1; k >= 1; --k) text += std::string(k, '\t') + "}\n";
            text += "\n";
            text += "\tGlobals {\n";
            lua_pushvalue(L, LUA_GLOBALSINDEX);
            lua_pushnil(L);
            while (lua_next(L, -2))
            {
                if (lua_type(L, -1) != LUA_TFUNCTION)
                {
                    lua_pushvalue(L, -2);   // a copy: reading the key in place could break the walk
                    std::string name = ValueToString(-1, 0, false);
                    lua_pop(L, 1);
                    auto builtin = builtinglobals.find(name);
                    if (builtin == builtinglobals.end() || !builtin->second)
                        text += "\t" + name + "=" + ValueToString(-1, 3, true) + "\n";
                }
                lua_pop(L, 1);
            }
            text += "\t}";
            text += "}";
            SetStackSize(s);
            return text;
        }

        void SetBreakpoint(const std::string& file, int line)
        {
            breakpoints[line].insert(String::Replace(file, "\\", "/"));
        }

        void RemoveBreakpoint(const std::string& file, int line)
        {
            auto entry = breakpoints.find(line);
            if (entry == breakpoints.end()) return;
            entry->second.erase(String::Replace(file, "\\", "/"));
            if (entry->second.empty()) breakpoints.erase(entry);
        }

        bool IsBreakpoint(const std::string& source, int line)
        {
            auto entry = breakpoints.find(line - 1);
            if (entry == breakpoints.end()) return false;
            return entry->second.count(String::Lower(String::Replace(source, "\\", "/"))) > 0;
        }

        bool LoadBreakpoints(const std::string& path)
        {
            Stream* stream = FileSystem::ReadFile(path);
            if (!stream) return false;
            while (!stream->EOF())
            {
                std::string file = stream->ReadLine();
                if (stream->EOF()) break;
                std::string numbers = stream->ReadLine();
                for (const std::string& piece : String::Split(numbers, ",")) SetBreakpoint(file, String::Int(piece));
            }
            stream->Release();
            return true;
        }

        void DebugHook(lua_State* state, lua_Debug* ar)
        {
            int event = ar->event;
            bool returning = event == LUA_HOOKRET || event == LUA_HOOKTAILRET;
            if ((stepmode == 2 && returning) || (stepmode == 3 && event == LUA_HOOKCALL) ||
                (stepmode == 1 && event == LUA_HOOKLINE))
            {
                stepmode = 0;
                Break();
                return;
            }
            if (stepmode != 1 && event == LUA_HOOKLINE)
            {
                lua_getinfo(state, "l", ar);
                if (breakpoints.count(ar->currentline - 1))
                {
                    lua_getinfo(state, "S", ar);
                    if (IsBreakpoint(ar->source, ar->currentline))
                    {
                        Break();
                        return;
                    }
                }
            }
            int64_t now = Time::Millisecs();
            if (now - lastpoll > 199)
            {
                lastpoll = now;
                DebugBreak(false);
            }
        }
    }
}
