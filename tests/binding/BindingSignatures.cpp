// Reads the binding's registration and its wrappers' argument checks from the generated code. The
// kinds of the checks are told by their names, not by tolua++'s exact ones, so that the binding's
// own forms of them (ScriptIsSelf, ScriptValueMissing, a text check renamed) read the same: a check
// whose name holds "string" or "text" checks a text, and so on; a name that says nothing known is
// an error, never a guess.
#include "BindingSignatures.h"

#include "support/Harness.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <map>
#include <set>

namespace MorvantisTest::BindingSignatures
{
    namespace
    {
        std::string Lower(std::string text)
        {
            // The cast matters: std::tolower is undefined for a negative char, which a byte above
            // 127 becomes where char is signed.
            for (char& c : text) c = char(std::tolower(static_cast<unsigned char>(c)));
            return text;
        }

        bool Has(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

        bool IsWordChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

        std::string Trimmed(const std::string& text)
        {
            size_t first = text.find_first_not_of(" \t\r\n");
            // A text of blanks alone ends here; below, both searches can count on finding a
            // character.
            if (first == std::string::npos) return "";
            return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
        }

        // A call's arguments, from just after its '(' to its ')': split at the commas outside
        // brackets and quotes. The end is where the ')' is.
        std::vector<std::string> CallArguments(const std::string& text, size_t open, size_t* end = nullptr)
        {
            // There is one part from the start, so an empty list gives one empty string and the
            // result has at least one element.
            std::vector<std::string> parts(1);
            // Counts the round brackets opened inside the arguments. A ')' met at depth 0 closes
            // the call itself and ends the loop; any other lowers the depth by one. From just
            // after the first '(', the text (tolua_S,f(a,b),"x,y") gives the three parts tolua_S,
            // f(a,b) and "x,y", the last with its quotes.
            int depth = 0;
            bool quoted = false;
            size_t at = open;
            for (; at < text.size(); ++at)
            {
                char c = text[at];
                if (quoted)
                {
                    if (c == '\\' && at + 1 < text.size()) parts.back() += text[at++];
                    else if (c == '"') quoted = false;
                }
                else if (c == '"') quoted = true;
                else if (c == '(') ++depth;
                else if (c == ')' && depth-- == 0) break;
                else if (c == ',' && depth == 0)
                {
                    parts.emplace_back();
                    continue;
                }
                parts.back() += c;
            }
            if (end) *end = at;
            for (std::string& part : parts) part = Trimmed(part);
            return parts;
        }

        // The text inside a string literal. Anything that is not in double quotes, such as NULL or
        // a number, gives "", so callers take an empty result to mean that the argument is no
        // literal.
        std::string Unquoted(const std::string& text)
        {
            return text.size() >= 2 && text.front() == '"' && text.back() == '"' ? text.substr(1, text.size() - 2) : "";
        }

        // Digits alone count: a sign, an empty text or a name such as NULL makes it false, which
        // lets callers pass the result to std::stoi or read it as a flag.
        bool IsInteger(const std::string& text)
        {
            return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); });
        }

        // A check of one argument, as a wrapper calls it.
        struct Check
        {
            std::string name;
            // The argument's index on the Lua stack, counted from 1. It stays 0 when the call
            // gives no number there, and Read refuses such a check of a function's argument.
            int position = 0;       // 1 for a self check
            std::string type;       // the class literal, if any
            bool optional = false;
        };

        // The calls of the form NAME(tolua_S,...) in the text, but raised errors.
        std::vector<Check> Checks(const std::string& text)
        {
            std::vector<Check> checks;
            // The comma is part of the search, so a call that passes the state alone is not taken
            // for a check.
            const std::string state = "(tolua_S,";
            for (size_t at = text.find(state); at != std::string::npos; at = text.find(state, at + 1))
            {
                size_t start = at;
                while (start > 0 && IsWordChar(text[start - 1])) --start;
                std::string name = text.substr(start, at - start);
                // A bracket with no word before it gives an empty name. The loop's own step still
                // moves on past it.
                if (name.empty() || name == "tolua_error") continue;
                std::vector<std::string> args = CallArguments(text, at + 1);
                Check check;
                check.name = name;
                // The index of the error record, the argument that starts with '&', or the number
                // of arguments when there is none. It bounds the class and the default flag, which
                // stand before it.
                size_t error = args.size();
                for (size_t i = 0; i < args.size(); ++i)
                    if (args[i].rfind("&", 0) == 0) error = i;
                // tolua_S, the position (a self check has none), the class, the default flag, the error record.
                if (args.size() > 1 && IsInteger(args[1])) check.position = std::stoi(args[1]);
                // Starts after tolua_S and stops before the error record; the last non-empty
                // literal in between is the class.
                for (size_t i = 1; i < error; ++i)
                    if (!Unquoted(args[i]).empty()) check.type = Unquoted(args[i]);
                // The flag stands right before the error record. In
                // tolua_isnumber(tolua_S,2,1,&tolua_err) the record is at index 3, so args[2],
                // "1", makes the argument optional. In tolua_isnoobj(tolua_S,3,&tolua_err) the
                // record is at index 2 and the number before it is the position, hence the lower
                // limit of 3.
                if (error >= 3 && error < args.size() && IsInteger(args[error - 1])) check.optional = args[error - 1] != "0";
                if (Has(Lower(name), "self")) check.position = 1;
                checks.push_back(check);
            }
            return checks;
        }

        // Drops one leading "const ", so that "const Vec3" and "Vec3" give the same type in labels
        // and comparisons.
        std::string WithoutConst(std::string type)
        {
            if (type.rfind("const ", 0) == 0) type = type.substr(6);
            return type;
        }

        // The kind a check's name tells; false for a name that tells none.
        bool KindOf(const std::string& name, Kind& kind)
        {
            // Lower case lets ScriptIsText and tolua_isstring both read as text. The first part
            // found decides. When none is found, kind keeps what the caller put there, so the
            // caller must look at the result before using it.
            std::string lower = Lower(name);
            if (Has(lower, "usertable")) kind = Kind::Class;
            else if (Has(lower, "userdata")) kind = Kind::Userdata;
            else if (Has(lower, "usertype")) kind = Kind::Object;
            else if (Has(lower, "string") || Has(lower, "text")) kind = Kind::Text;
            else if (Has(lower, "number")) kind = Kind::Number;
            else if (Has(lower, "bool")) kind = Kind::Boolean;
            else return false;
            return true;
        }

        // The star keeps an Object apart from a Value of the same class in a label: "Vec3*" may be
        // nil, while "Vec3" is dereferenced by the wrapper.
        std::string KindName(const Argument& argument)
        {
            switch (argument.kind)
            {
            case Kind::Number: return "number";
            case Kind::Text: return "text";
            case Kind::Boolean: return "boolean";
            case Kind::Userdata: return "userdata";
            case Kind::Object: return argument.type + "*";
            case Kind::Value: return argument.type;
            case Kind::Class: return argument.type + " class";
            }
            // Reached only by a value outside the enumeration; each named kind returns above.
            return "?";
        }
    }

    std::string Types(const std::vector<Argument>& arguments)
    {
        // The separator is left out while the text is still empty. A number followed by an
        // optional Entity object gives "number, Entity*?", and an empty list gives "".
        std::string out;
        for (const Argument& argument : arguments)
            out += (out.empty() ? "" : ", ") + KindName(argument) + (argument.optional ? "?" : "");
        return out;
    }

    std::vector<std::string> Switches(const std::string& folder)
    {
        std::vector<std::string> switches;
        // Looks at the folder itself, not at its subfolders, and throws if it cannot be opened.
        // The order of the files is unspecified, which does no harm because Read puts the names
        // into a set.
        for (const auto& file : std::filesystem::directory_iterator(folder))
        {
            if (file.path().extension() != ".h") continue;
            const std::string text = ReadFile(file.path().string());
            const std::string define = "#define TOLUA_DISABLE_";
            for (size_t at = text.find(define); at != std::string::npos; at = text.find(define, at + 1))
            {
                size_t end = at + define.size();
                while (end < text.size() && IsWordChar(text[end])) ++end;
                // What follows the prefix is the C name of a wrapper: "#define
                // TOLUA_DISABLE_tolua_X" gives "tolua_X", the form in which Read compares it with
                // a registered wrapper.
                switches.push_back(text.substr(at + define.size(), end - at - define.size()));
            }
        }
        return switches;
    }

    Registration Read(const std::string& code, const std::vector<std::string>& switches)
    {
        Registration out;
        // The wrappers: each "int NAME(lua_State* tolua_S)" with its body, up to the "}" that ends it.
        std::map<std::string, std::string> wrappers;
        // The match is exact: the brace must open on the line after the parameter list, with a
        // plain line feed between them.
        const std::string head = "(lua_State* tolua_S)\n{";
        for (size_t at = code.find(head); at != std::string::npos; at = code.find(head, at + 1))
        {
            size_t start = at;
            while (start > 0 && IsWordChar(code[start - 1])) --start;
            // The first "}" alone at the start of a line ends the body, so closing braces inside a
            // wrapper must be indented.
            size_t end = code.find("\n}\n", at);
            // With no such end after this point, no later wrapper can have one either.
            if (end == std::string::npos) break;
            wrappers[code.substr(start, at - start)] = code.substr(at + head.size(), end - at - head.size());
        }
        const std::string open = "tolua_binding_open (lua_State* tolua_S)\n{";
        size_t begin = code.find(open);
        if (begin == std::string::npos)
        {
            out.errors.push_back("the code has no tolua_binding_open");
            return out;
        }
        // If no end is found, the length below becomes huge and substr cuts it to the rest of the
        // code.
        size_t finish = code.find("\n}\n", begin);
        const std::string body = code.substr(begin, finish - begin);
        const std::set<std::string> replaced(switches.begin(), switches.end());
        // The classes already taken: a second registration of the same name fails to insert and
        // adds nothing to the result.
        std::set<std::string> classes;
        // The modules open at the current line, innermost last. Its back is the owner of an entry;
        // the NULL module of the top level is pushed as "".
        std::vector<std::string> modules;
        std::set<std::string> labels;
        // Finishes an entry and stores it. Call it last, since the label is made from the owner,
        // name, form and arguments, and the replaced mark from the wrapper.
        auto add = [&](Entry entry) {
            entry.replaced = replaced.count(entry.wrapper) > 0;
            std::string prefix = entry.owner.empty() ? "" : entry.owner + (entry.form == Form::Method || entry.form == Form::Static ? ":" : ".");
            if (entry.form == Form::Method || entry.form == Form::Static || entry.form == Form::Global)
                entry.label = prefix + entry.name + "(" + Types(entry.arguments) + ")";
            else
                entry.label = prefix + entry.name + (entry.form == Form::Set ? "=" : "");
            std::string label = entry.label;
            // Entries that would read the same are numbered from 2: a second "A:F(number)" becomes
            // "A:F(number)#2" and a third "A:F(number)#3". The suffix is put on the saved label
            // each time, so suffixes do not pile up.
            for (int n = 2; labels.count(entry.label); ++n) entry.label = label + "#" + std::to_string(n);
            labels.insert(entry.label);
            out.entries.push_back(entry);
        };
        size_t line = 0;
        while (line < body.size())
        {
            // std::min turns "not found" into the end of the body, so a last line without a line
            // feed is read too, and the step past it ends the loop.
            size_t end = std::min(body.find('\n', line), body.size());
            const std::string text = Trimmed(body.substr(line, end - line));
            line = end + 1;
            size_t paren = text.find("(tolua_S");
            if (paren == std::string::npos) continue;
            // All that stands before the bracket must equal a registration call's name, so a line
            // with anything else in front of the call matches no branch. args[0] is tolua_S, which
            // makes args[1] the registered name.
            const std::string call = text.substr(0, paren);
            std::vector<std::string> args = CallArguments(text, paren + 1);
            if (call == "tolua_beginmodule") modules.push_back(args.size() > 1 ? Unquoted(args[1]) : "");
            else if (call == "tolua_endmodule" && !modules.empty()) modules.pop_back();
            else if (call == "tolua_cclass" && args.size() > 4 && classes.insert(Unquoted(args[1])).second)
            {
                // The C++ form of a collected class's registration comes first, with its collector.
                out.classes.emplace_back(Unquoted(args[1]), Unquoted(args[3]));
                if (args[4] != "NULL" && args[4] != "0") out.collected.push_back(Unquoted(args[1]));
            }
            else if (call == "tolua_constant" && args.size() > 1)
            {
                Entry entry;
                entry.owner = modules.empty() ? "" : modules.back();
                entry.name = Unquoted(args[1]);
                entry.form = Form::Constant;
                add(entry);
            }
            else if ((call == "tolua_variable" || call == "tolua_array") && args.size() > 3)
            {
                // The getter is args[2] and the setter args[3], and each becomes an entry of its
                // own. A property with NULL for its setter gives a Get entry alone.
                for (int setter = 0; setter < 2; ++setter)
                {
                    const std::string& wrapper = args[2 + setter];
                    if (wrapper == "NULL" || wrapper == "0") continue;
                    Entry entry;
                    entry.owner = modules.empty() ? "" : modules.back();
                    entry.name = Unquoted(args[1]);
                    entry.wrapper = wrapper;
                    entry.form = setter ? Form::Set : Form::Get;
                    auto found = wrappers.find(wrapper);
                    if (found == wrappers.end())
                    {
                        out.errors.push_back("no wrapper " + wrapper + " for " + entry.owner + "." + entry.name);
                        // An unreadable half is reported and left out; the other half is still
                        // read.
                        continue;
                    }
                    // A wrapper that fetches or checks its object calls a function whose name ends
                    // in "Self". Without one, the property belongs to the class and is reached
                    // without an object.
                    entry.instance = Has(found->second, "Self(tolua_S,");
                    if (call == "tolua_array")
                    {
                        // An array's element, read and written through the object's field of that
                        // name: obj.name[index]. The element is a number (a store from
                        // tolua_tonumber), or the reader says nothing known.
                        entry.instance = entry.array = true;
                        // The index. A getter's entry has this one argument, a setter's also the
                        // value.
                        entry.arguments.push_back({Kind::Number, "", false});
                        if (setter)
                        {
                            // On the stack the object is 1, the index 2 and the value 3, so the
                            // store must read a number from 3.
                            if (!Has(found->second, "tonumber(tolua_S,3,"))
                            {
                                out.errors.push_back("the elements of " + wrapper + " are of no known kind");
                                continue;
                            }
                            entry.arguments.push_back({Kind::Number, "", false});
                        }
                        add(entry);
                        continue;
                    }
                    if (setter)
                    {
                        // The value's check comes before the error raised for a wrong type.
                        size_t checked = found->second.find("#vinvalid type");
                        // Without this mark the checks cannot be told from the code after them,
                        // where a conversion such as tolua_tonumber(tolua_S,2,0) has the same
                        // shape and a name that KindOf would accept.
                        if (checked == std::string::npos)
                        {
                            out.errors.push_back("cannot tell the checks of " + wrapper);
                            continue;
                        }
                        Argument value{Kind::Number, "", false};
                        // The kind and the "missing" check come from separate calls, so both are
                        // gathered first and joined after the loop, whatever their order.
                        bool known = false, missing = false;
                        for (const Check& check : Checks(found->second.substr(0, checked)))
                        {
                            if (check.position != (call == "tolua_array" ? 3 : 2)) continue;
                            if (Has(Lower(check.name), "missing")) missing = true;
                            else if (KindOf(check.name, value.kind))
                            {
                                value.type = WithoutConst(check.type);
                                known = true;
                            }
                            else
                                out.errors.push_back(wrapper + " checks its value with " + check.name + ", a check of no known kind");
                        }
                        if (!known)
                        {
                            out.errors.push_back("no check of the value in " + wrapper);
                            continue;
                        }
                        // A check for a missing value changes an Object alone; a text or number
                        // keeps its kind.
                        if (missing && value.kind == Kind::Object) value.kind = Kind::Value;
                        entry.arguments.push_back(value);
                    }
                    add(entry);
                }
            }
            else if (call == "tolua_function" && args.size() > 2)
            {
                Entry entry;
                entry.owner = modules.empty() ? "" : modules.back();
                entry.name = Unquoted(args[1]);
                entry.wrapper = args[2];
                auto found = wrappers.find(entry.wrapper);
                // The checks end at the first jump to the error. What follows converts the
                // arguments, and those calls would be read as further checks. A wrapper that was
                // not found and one without the jump end in the same error.
                size_t checked = found == wrappers.end() ? std::string::npos : found->second.find("goto tolua_lerror");
                if (checked == std::string::npos)
                {
                    out.errors.push_back("cannot read the checks of " + entry.wrapper + " (" + entry.owner + ":" + entry.name + ")");
                    continue;
                }
                entry.counted = Has(found->second, "ScriptPushReference(");
                // Kept by stack position, so the order of the checks in the wrapper does not
                // matter; a later check of the same position replaces an earlier one.
                std::map<int, Argument> positions;
                std::set<int> missing;
                // The position where the wrapper checks that no more arguments follow, one past
                // the last argument. 0 means that no such check was seen.
                int last = 0;
                bool readable = true;
                for (const Check& check : Checks(found->second.substr(0, checked)))
                {
                    // Self, end and missing checks are sorted out before KindOf, since they
                    // describe no argument of their own and must not become one.
                    std::string lower = Lower(check.name);
                    if (Has(lower, "self"))
                    {
                        entry.instance = true;
                        continue;
                    }
                    if (Has(lower, "noobj"))
                    {
                        last = check.position;
                        continue;
                    }
                    if (Has(lower, "missing"))
                    {
                        missing.insert(check.position);
                        continue;
                    }
                    Argument argument{Kind::Number, WithoutConst(check.type), check.optional};
                    if (!KindOf(check.name, argument.kind) || check.position <= 0)
                    {
                        out.errors.push_back(entry.wrapper + " checks an argument with " + check.name + ", a check of no known kind");
                        // The loop goes on, so that each unknown check of this wrapper is
                        // reported, but the function gets no entry.
                        readable = false;
                        continue;
                    }
                    positions[check.position] = argument;
                }
                if (!readable) continue;
                if (last == 0)
                {
                    out.errors.push_back(entry.wrapper + " has no check of its end");
                    continue;
                }
                // The first real argument: 1 for a global function, 2 where the object or the
                // class table takes place 1.
                int first = 1;
                if (entry.instance) first = 2, entry.form = Form::Method;
                else if (positions.count(1) && positions[1].kind == Kind::Class)
                {
                    first = 2;
                    entry.form = Form::Static;
                    positions.erase(1);
                }
                else if (entry.owner.empty())
                    entry.form = Form::Global;
                else
                {
                    out.errors.push_back(entry.wrapper + " takes neither an instance nor its class table");
                    continue;
                }
                // A method with two numbers checks its object at 1, the numbers at 2 and 3 and the
                // end at 4, so this reads 2 and 3. A gap before the end is an error, because the
                // label and the argument list would be wrong without that argument.
                for (int position = first; position < last; ++position)
                {
                    auto argument = positions.find(position);
                    if (argument == positions.end())
                    {
                        out.errors.push_back(entry.wrapper + " checks no argument " + std::to_string(position));
                        readable = false;
                        break;
                    }
                    // Done here rather than in the loop over the checks, where the missing check
                    // may come before or after the type check.
                    if (missing.count(position) && argument->second.kind == Kind::Object) argument->second.kind = Kind::Value;
                    entry.arguments.push_back(argument->second);
                }
                if (readable) add(entry);
            }
        }
        return out;
    }

    const Registration& Binding()
    {
        // Read once, at the first call, and shared by all later ones. What could not be read stays
        // in errors and is not thrown, so users of the entries should look there too.
        static const Registration registration =
            Read(ReadFile(MORVANTIS_GENERATED_BINDING), Switches(std::string(MORVANTIS_SOURCE_DIR) + "/binding"));
        return registration;
    }
}
