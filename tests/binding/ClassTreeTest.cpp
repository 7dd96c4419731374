// Every class that the binding registers matches the class tree in binding/ClassTree.txt: its
// base, its collector and the number of its functions (registered, or pending with a later issue),
// variables, constants and arrays.
#include "ScriptState.h"
#include "support/Harness.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <sstream>
#include <vector>

using namespace MorvantisTest;

namespace
{
    // One shape for both sides of the comparison: a row of the manifest, and the counts taken from
    // the generated code.
    struct ClassEntry
    {
        std::string base;
        bool collector = false;
        // Each overload counts here, while names counts distinct function names: two overloads of
        // one function make 2 registrations and 1 name.
        int registrations = 0;
        int names = 0;
        int writable = 0;
        // Counted from variables registered without a setter; those with one go to writable.
        int constants = 0;
        int arrays = 0;
        // Filled from the manifest alone. The first test requires each class of the part "core" to
        // be registered.
        std::string part;
    };

    // Rows of a registered class that land with a later issue (by its letter): a function name and
    // its number of registrations (forms).
    struct PendingRow
    {
        const char* name;
        int registrations;
        // Used in the failure message, not in the counts.
        const char* issue;
    };

    const std::map<std::string, std::vector<PendingRow>>& PendingRows()
    {
        // Every row is bound now; rows of later work are listed here until it lands.
        static const std::map<std::string, std::vector<PendingRow>> rows;
        // Static, so the reference outlives the call and the iterators from separate calls in the
        // test belong to the same map.
        return rows;
    }

    struct Registration
    {
        ClassEntry entry;
        std::set<std::string> functions;
        // The class's place among the registered classes, from 0, used to see that a base comes
        // first.
        int order = 0;
    };

    std::map<std::string, ClassEntry> ReadManifest()
    {
        std::map<std::string, ClassEntry> tree;
        std::istringstream in(ReadFile(SourcePath("binding/ClassTree.txt")));
        std::string line;
        while (std::getline(in, line))
        {
            if (line.empty() || line[0] == '#') continue;
            std::istringstream fields(line);
            std::string name, collector;
            ClassEntry e;
            // The fields are split at blanks, so none may be left empty: a class without a base
            // has "-" there, turned into "" below to match the generated code.
            fields >> name >> e.base >> collector >> e.registrations >> e.names >> e.writable >> e.constants >> e.arrays >> e.part;
            if (e.base == "-") e.base = "";
            e.collector = collector == "yes";
            // A class listed twice keeps its last row, which leaves fewer classes than rows.
            tree[name] = e;
        }
        return tree;
    }

    // The text between the quotes of the n-th quoted argument of a registration line.
    std::string Quoted(const std::string& line, int n)
    {
        // n counts from 0. In tolua_cclass(tolua_S,"Vec3","Vec3","",NULL), 0 gives the Lua name, 1
        // the type name and 2 the base, here "". Too few quoted arguments also give "".
        size_t at = 0;
        for (int i = 0; i <= n; ++i)
        {
            at = line.find('"', at);
            if (at == std::string::npos) return "";
            size_t end = line.find('"', at + 1);
            if (i == n) return line.substr(at + 1, end - at - 1);
            // Steps past the closing quote, which would otherwise be taken for the next opening
            // one.
            at = end + 1;
        }
        return "";
    }

    // What the generated registration function installs, class by class ("" is the global table).
    std::map<std::string, Registration> ReadRegistration(std::vector<std::string>& order)
    {
        std::map<std::string, Registration> classes;
        std::istringstream in(ReadFile(std::string(MORVANTIS_TEST_PROGRAMS) + "/../generated/binding.cpp"));
        std::string line, module;
        // Nothing counts before the registration function begins.
        bool inside = false, skipping = false;
        while (std::getline(in, line))
        {
            if (line.find("int tolua_binding_open") != std::string::npos) inside = true;
            if (!inside) continue;
            // Of a conditional pair, the first half is read and the half after #else is skipped,
            // so a class registered in both forms is counted once.
            if (line.find("#else") != std::string::npos) skipping = true;
            if (line.find("#endif") != std::string::npos) skipping = false;
            if (skipping) continue;
            if (line.find("tolua_cclass(") != std::string::npos)
            {
                Registration& r = classes[Quoted(line, 0)];
                EXPECT_EQ(Quoted(line, 1), Quoted(line, 0)) << "type name differs from the Lua name: " << line;
                r.entry.base = Quoted(line, 2);
                // NULL as the last argument means that the class has no collector.
                r.entry.collector = line.find(",NULL)") == std::string::npos;
                // Taken before the name is added, so the first class gets 0.
                r.order = int(order.size());
                order.push_back(Quoted(line, 0));
            }
            else if (line.find("tolua_beginmodule(tolua_S,NULL)") != std::string::npos)
                module = "";
            else if (line.find("tolua_beginmodule(") != std::string::npos)
                module = Quoted(line, 0);
            else if (line.find("tolua_endmodule(") != std::string::npos)
                module = "";
            else if (line.find("tolua_function(") != std::string::npos)
            {
                Registration& r = classes[module];
                r.entry.registrations++;
                r.functions.insert(Quoted(line, 0));
                // The set drops repeated names, so an overload raises registrations but not names.
                r.entry.names = int(r.functions.size());
            }
            else if (line.find("tolua_variable(") != std::string::npos)
            {
                // A NULL setter at the end marks a variable that scripts can read but not write.
                if (line.find(",NULL);") != std::string::npos) classes[module].entry.constants++;
                else classes[module].entry.writable++;
            }
            else if (line.find("tolua_array(") != std::string::npos)
                classes[module].entry.arrays++;
        }
        return classes;
    }
}

TEST(ClassTree, EveryRegisteredClassMatchesTheTree)
{
    std::map<std::string, ClassEntry> tree = ReadManifest();
    ASSERT_EQ(tree.size(), 85u);
    std::vector<std::string> order;
    std::map<std::string, Registration> registered = ReadRegistration(order);
    // An empty list would let the loop below pass without checking a single class.
    ASSERT_FALSE(order.empty());

    for (const std::string& name : order)
    {
        const Registration& r = registered[name];
        // Must come before the lookup below, because operator[] would add an empty row for an
        // unknown class.
        ASSERT_TRUE(tree.count(name)) << name << " is not in the class tree";
        const ClassEntry& e = tree[name];
        EXPECT_EQ(r.entry.base, e.base) << name;
        EXPECT_EQ(r.entry.collector, e.collector) << name;
        // Registered rows and the rows still pending make up the class.
        int pendingregistrations = 0;
        // A copy, so that pending names can join the count without changing what was registered.
        std::set<std::string> names = r.functions;
        auto pending = PendingRows().find(name);
        if (pending != PendingRows().end())
        {
            for (const PendingRow& row : pending->second)
            {
                // A row that has landed must leave the pending list, or its registrations would be
                // counted twice.
                EXPECT_FALSE(r.functions.count(row.name)) << name << ":" << row.name << " is registered: no longer pending ("
                                                          << row.issue << ")";
                pendingregistrations += row.registrations;
                names.insert(row.name);
            }
        }
        EXPECT_EQ(r.entry.registrations + pendingregistrations, e.registrations) << name;
        EXPECT_EQ(int(names.size()), e.names) << name;
        EXPECT_EQ(r.entry.writable, e.writable) << name;
        EXPECT_EQ(r.entry.constants, e.constants) << name;
        EXPECT_EQ(r.entry.arrays, e.arrays) << name;
        if (!e.base.empty())
        {
            // Stops before operator[] could create the base with order 0, which would make the
            // comparison meaningless.
            ASSERT_TRUE(registered.count(e.base)) << name << " comes without its base " << e.base;
            EXPECT_LT(registered[e.base].order, r.order) << name << " comes before its base";
        }
    }
    // The global table holds one function of the binding, import.
    EXPECT_EQ(registered[""].functions, std::set<std::string>{"import"});
    // One registration for the one name: import has no overloads.
    EXPECT_EQ(registered[""].entry.registrations, 1);

    // The core part is all there.
    for (const auto& [name, e] : tree)
    {
        // The loop above starts from the registered classes, so a class that is in the tree but
        // not registered shows up here. Other parts are not required.
        if (e.part == "core")
        {
            EXPECT_TRUE(registered.count(name)) << name << " is not registered";
        }
    }
}

TEST(ClassTree, ClassTablesCarryTheirBaseAndCollector)
{
    std::map<std::string, ClassEntry> tree = ReadManifest();
    std::vector<std::string> order;
    // Called for the order alone; the counts are the first test's business.
    ReadRegistration(order);
    ScriptState s;
    for (const std::string& name : order)
    {
        const ClassEntry& e = tree[name];
        std::string table = "_G['" + name + "']";
        EXPECT_EQ(s.Eval("type(" + table + ")"), "table") << name;
        std::string base = e.base.empty() ? "nil" : "_G['" + e.base + "']";
        // Where there is a base, its table itself must be the metatable. A class without one must
        // share the metatable of Key.
        EXPECT_EQ(s.Eval("getmetatable(" + table + ") == " + (e.base.empty() ? "getmetatable(Key)" : base)), "true") << name;
        // rawget looks in the class's own table, so a collector reached through a base does not
        // count.
        EXPECT_EQ(s.Eval("rawget(" + table + ", '.collector') ~= nil"), e.collector ? "true" : "false") << name;
    }
    // Instances pass the checks of their bases; constants are fields of their class only.
    EXPECT_EQ(s.Eval("Vec3(1, 2, 3):GetClassName()"), "Vec3");
    // Calls the base's function on a Mat4, which must pass the check for Object and still report
    // its own class.
    EXPECT_EQ(s.Eval("Object.GetClassName(Mat4())"), "Mat4");
    EXPECT_EQ(s.Eval("rawget(_G, 'PivotClass')"), "nil");
}
