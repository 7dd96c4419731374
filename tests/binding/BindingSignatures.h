// The binding's entries as its generated code registers them (build/generated/binding.cpp): each
// function (each overload), property and constant of tolua_binding_open, with the arguments its
// wrapper checks. Hand-written wrappers that replace generated ones (the TOLUA_DISABLE_ switches of
// binding/*.h) take the arguments of the package row tolua++ read, whose generated text stays in
// the file behind its switch.
#pragma once

#include <string>
#include <vector>

namespace MorvantisTest::BindingSignatures
{
    enum class Kind
    {
        Number,
        Text,
        Boolean,
        Object,     // a pointer to an engine object, or a value the wrapper keeps no copy of
        Value,      // a value (Vec3, Mat4, ...) the wrapper dereferences: nil or a freed one is refused
        Userdata,   // an untyped pointer
        Class,      // a class table (a static function's first argument)
    };

    struct Argument
    {
        Kind kind;
        std::string type;       // the class an Object, Value or Class argument is checked against, without "const"
        bool optional = false;
    };

    enum class Form
    {
        Method,     // Class:Name(...) on an object of the class
        Static,     // Class:Name(...) on the class table
        Global,     // Name(...) at the top level
        Get,        // object.name, or Class.name without an instance
        Set,        // object.name = value, or Class.name = value
        Constant,   // Class.name, a number in the class table
    };

    struct Entry
    {
        std::string owner;              // the class (module) that holds it, "" at the top level
        std::string name;               // the registered name (".add", ".call", "new_local" included)
        std::string wrapper;            // the C function registered for it
        Form form = Form::Method;
        bool instance = false;          // a property read or written on an object
        bool array = false;             // an array property: object.name[index]
        std::vector<Argument> arguments;    // after the instance or class table
        bool counted = false;           // the result is counted as the script's (a maker, a constructor)
        bool replaced = false;          // a hand-written wrapper stands in for the generated one
        // "Owner:Name(argument types)", "Owner.name", "Owner.name=": unique among the entries.
        std::string label;
    };

    struct Registration
    {
        std::vector<Entry> entries;
        std::vector<std::pair<std::string, std::string>> classes;     // each class and its base ("" for none)
        std::vector<std::string> collected;                          // the classes whose values Lua's collector may own
        std::vector<std::string> errors;                             // what the reader could not read
    };

    // The entries of the generated code's text; errors name what it could not read (a check call
    // of a form it does not know, a wrapper it cannot find).
    Registration Read(const std::string& code, const std::vector<std::string>& switches);
    // The TOLUA_DISABLE_ switches the headers of a folder define.
    std::vector<std::string> Switches(const std::string& folder);
    // The binding of the build under test (MORVANTIS_GENERATED_BINDING, MORVANTIS_SOURCE_DIR/binding).
    const Registration& Binding();

    // The type names of an argument list, as labels show them: "number, text, Vec3, boolean?".
    std::string Types(const std::vector<Argument>& arguments);
}
