// The one Lua state of the process and the glue through which engine code talks to it.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>

#include "network/Address.h"

struct lua_State;
struct lua_Debug;

namespace Morvantis
{
    class Object;
    class Vec2;
    class Vec3;
    class Vec4;
    class Mat3;
    class Mat4;
    class AABB;
    class Client;

    // Static operations over process-wide state: there is one Lua state per process.
    namespace Interpreter
    {
        extern lua_State* L;
        extern Client* client;                              // the remote debugger's client
        extern bool connected;                              // the remote debugger is connected
        extern bool scriptcall;                             // a protected call made by Invoke runs
        extern std::map<std::string, bool> executedfiles;   // lower-case absolute paths run since the reset
        extern std::map<std::string, bool> builtinglobals;  // globals that a fresh state has

        // State. The first call of any helper below makes the state (Reset), which may throw; once
        // a state exists, only the helpers in Throwing do.
        void Reset();
        void CollectGarbage();

        // Execution
        bool EvaluateString(const std::string& source);
        bool EvaluateFile(const std::string& path);
        // The Lua error report of the error value on the top of the stack, and the end (status 1).
        [[noreturn]] void HandleError();
        // Inside a catch block: the report of the exception being handled (a Lua error that a
        // protected call turned into one, memory), and the end, as for a Lua error in App:Loop.
        [[noreturn]] void HandleUncaught() noexcept;
        // Calls the function below the nargs arguments on a release path (a removal function, a
        // post effect's Detach), where nothing may throw: a Lua error ends the game with the report,
        // as in any call, and Lua's memory error waits for the script's call (ScriptBoundary::Defer).
        bool InvokeOnRelease(int nargs, int nresults) noexcept;

        // Stack size
        int GetStackSize();
        void SetStackSize(int n);
        void CheckError();

        // Stack helpers
        void Pop(int n = 1);
        void PushValue(int index);
        void Remove(int index);
        // Pushes the engine's own "componenttable" or "entityscripttable" (or one of the two made for
        // scripts), whatever a script did to the global of that name.
        void PushScriptTable(const char* name);

        // The helpers that may raise a Lua error (they run a metamethod, make a string, a table or a
        // value for the collector, or run script code) raise it as a C++ exception, std::bad_alloc
        // for Lua's memory error and ScriptBoundary::Error for any other, which unwinds the engine's
        // frames to the boundary, where it is the same Lua error again.
        namespace Throwing
        {
            // A Lua error in the called function ends the game with the report (HandleError); Lua's
            // memory error inside an engine call that a script made fails that call instead, as
            // std::bad_alloc.
            bool Invoke(int nargs, int nresults, int errfunc = 0);
            bool ExecuteFile(const std::string& path, uint64_t source = 0);
            bool ExecuteString(const std::string& source);
            // The global script function import: runs a file once per state; a file that cannot be
            // read is fatal. ImportFile answers false for it instead (the script form raises an error).
            bool Import(const std::string& path);
            bool ImportFile(const std::string& path);

            // Table, field and global helpers
            void NewTable();
            void SetTable(int index = -3);
            void GetTable(int index = -2);
            void GetField(const std::string& name, int index = -1);
            void SetField(const std::string& name, int index = -2);
            void GetGlobal(const std::string& name);
            void SetGlobal(const std::string& name);

            // Pushes that make a Lua value
            void PushString(const std::string& s);
            void PushObject(Object* o, bool gc = false);
            void PushVec2(const Vec2& v);
            void PushVec3(const Vec3& v);
            void PushVec4(const Vec4& v);
            void PushMat3(const Mat3& m);
            void PushMat4(const Mat4& m);
            void PushAABB(const AABB& aabb);
        }

        // Readers and type tests
        bool IsString(int index = -1);
        std::string ToString(int index = -1);
        // The text of a string or a number at index of that state (a coroutine's too), a number
        // written as Lua writes it ("%.14g") without an allocation; "" for anything else.
        std::string TextOf(lua_State* state, int index);
        bool IsNumber(int index = -1);
        float ToNumber(int index = -1);
        bool IsBool(int index = -1);
        bool ToBool(int index = -1);
        bool IsFunction(int index = -1);
        bool IsTable(int index = -1);
        bool IsObject(int index = -1);
        Object* ToObject(int index = -1);

        // Pushes that allocate nothing
        void PushNull();
        void PushBool(bool b);
        void PushFloat(float f);
        void PushInt(int i);
        void PushCObject(void* p);

        // The text of any stack value, for the debugger and the reset.
        std::string ValueToString(int index, int depth, bool quote);
    
        // The remote script-debugger link (app/Debugger.cpp).
        extern Address debugaddress;                            // set by Connect
        extern std::map<int, std::set<std::string>> breakpoints; // zero-based line -> file names
        extern int stepmode;                                    // 0 none, 1 next line, 2 next return, 3 next call
        extern int64_t lastpoll;                                // milliseconds of the hook's last poll

        bool Connect(const std::string& host = "localhost", int port = 7777, int timeout = 5000);
        bool Disconnect(int timeout = 5000);
        bool IsConnected();
        // Serves the debugger's messages; with wait, pauses until the debugger lets the script go on.
        void DebugBreak(bool wait);
        std::string GetCallStack();
        int CountStackLevels();
        void SetBreakpoint(const std::string& file, int line);
        void RemoveBreakpoint(const std::string& file, int line);
        bool IsBreakpoint(const std::string& source, int line);
        bool LoadBreakpoints(const std::string& path);
        void DebugHook(lua_State* state, lua_Debug* ar);
        // A fatal error during a script call: the debugger gets the call stack and the text, and
        // the player waits until it lets go. Nothing when no debugger is connected.
        void SendError(const std::string& text);
    }
}
