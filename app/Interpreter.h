// The one Lua state of the process and the glue through which engine code talks to it.
#pragma once

#include <cstdint>
#include <map>
#include <string>

struct lua_State;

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

        // State
        void Reset();
        void CollectGarbage();

        // Execution
        bool Invoke(int nargs, int nresults, int errfunc = 0);
        bool ExecuteFile(const std::string& path, uint64_t source = 0);
        bool ExecuteString(const std::string& source);
        bool EvaluateString(const std::string& source);
        bool EvaluateFile(const std::string& path);
        [[noreturn]] void HandleError();
        // The global script function import: runs a file once per state.
        bool Import(const std::string& path);

        // Stack size
        int GetStackSize();
        void SetStackSize(int n);
        void CheckError();

        // Stack, table, field and global helpers
        void Pop(int n = 1);
        void PushValue(int index);
        void Remove(int index);
        void NewTable();
        void SetTable(int index = -3);
        void GetTable(int index = -2);
        void GetField(const std::string& name, int index = -1);
        void SetField(const std::string& name, int index = -2);
        void GetGlobal(const std::string& name);
        void SetGlobal(const std::string& name);

        // Readers and type tests
        bool IsString(int index = -1);
        std::string ToString(int index = -1);
        bool IsNumber(int index = -1);
        float ToNumber(int index = -1);
        bool IsBool(int index = -1);
        bool ToBool(int index = -1);
        bool IsFunction(int index = -1);
        bool IsTable(int index = -1);
        bool IsObject(int index = -1);
        Object* ToObject(int index = -1);

        // Pushes
        void PushNull();
        void PushBool(bool b);
        void PushFloat(float f);
        void PushInt(int i);
        void PushString(const std::string& s);
        void PushObject(Object* o, bool gc = false);
        void PushCObject(void* p);
        void PushVec2(const Vec2& v);
        void PushVec3(const Vec3& v);
        void PushVec4(const Vec4& v);
        void PushMat3(const Mat3& m);
        void PushMat4(const Mat4& m);
        void PushAABB(const AABB& aabb);

        // The text of any stack value, for the debugger and the reset.
        std::string ValueToString(int index, int depth, bool quote);
    }
}
