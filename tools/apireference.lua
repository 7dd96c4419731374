-- Writes the reference of the script API from the binding's packages: lua5.1 apireference.lua
-- PACKAGE OUTDIR reads PACKAGE (binding/binding.pkg) and the packages it names with $pfile, as
-- tolua++ does, and writes OUTDIR/README.md (the index, the conventions and the global functions),
-- one page per package, and for tests OUTDIR/names.txt (every name a script reaches, one a line)
-- and OUTDIR/classes.txt (each class and its base).
-- Each row's meaning is the // comment that ends its line, printed under its signature; a class's
-- summary is the // lines directly above its class line. A row it cannot read ends it with
-- "file:line: error: ..." and status 1, and so do a bound row without a meaning and a class
-- without a summary (all of them listed), so the build fails rather than leave a row out of the
-- reference or unexplained in it.

local packagepath, outdir = arg[1], arg[2]
if not packagepath or not outdir or arg[3] then
    io.stderr:write("usage: lua5.1 apireference.lua PACKAGE OUTDIR\n")
    os.exit(2)
end

local function fail(file, line, message)
    io.stderr:write(string.format("%s:%d: error: %s\n", file, line or 0, message))
    os.exit(1)
end

local function trim(s) return (s:gsub("^%s+", ""):gsub("%s+$", "")) end

local function dirname(path) return path:match("^(.*)/[^/]*$") or "." end

local function basename(path) return path:match("([^/]*)$") end

-- "replaced in binding/File.cpp" at the end of a comment names the file of a hand-written wrapper:
-- a note for the engine's developers, not for the reference. What stands before it is the meaning.
local function withoutwrappernote(comment)
    local before = comment:match("^(.-)%(?[Rr]eplaced in binding/[%w_%./]+%)?%.?$")
    if not before then return comment end
    return (before:gsub("[%s;,:%(%-]+$", ""))
end

-------------------------------------------------------------------------------------------------
-- Reading: comments, directives and tokens.

-- Splits a package into tokens with their lines, keeps the text of the // and /* */ comments by
-- the line they end on, and hands the $ and # lines to `directive`.
local function tokenize(file, text, directive)
    local tokens, comments, trailing = {}, {}, {}
    local pos, line, n = 1, 1, #text
    local linestart = true
    -- A comment after code on its line is that row's meaning (none when it is empty or only a
    -- wrapper's note); lines of their own are kept, empty ones too, so that a block stays whole.
    local function record(comment)
        comment = withoutwrappernote(comment)
        if linestart then
            comments[line] = comment
        elseif comment ~= "" then
            trailing[line] = comment
        end
    end
    while pos <= n do
        local c = text:sub(pos, pos)
        if c == "\n" then
            line = line + 1
            pos = pos + 1
            linestart = true
        elseif c:match("%s") then
            pos = pos + 1
        elseif linestart and (c == "$" or c == "#") then
            local stop = text:find("\n", pos, true) or n + 1
            local content = text:sub(pos, stop - 1)
            if content:match("^%$%[") then
                -- Lua code for the binding, up to the line "$]".
                local close = text:find("\n%s*%$%]", pos)
                if not close then fail(file, line, "\"$[\" without \"$]\"") end
                local skipped = text:sub(pos, close)
                for _ in skipped:gmatch("\n") do line = line + 1 end
                stop = text:find("\n", close + 1, true) or n + 1
            else
                directive(content, line)
            end
            pos = stop
        elseif text:sub(pos, pos + 1) == "//" then
            local stop = text:find("\n", pos, true) or n + 1
            record(trim(text:sub(pos + 2, stop - 1)))
            pos = stop
        elseif text:sub(pos, pos + 1) == "/*" then
            local stop = text:find("*/", pos + 2, true)
            if not stop then fail(file, line, "comment \"/*\" without \"*/\"") end
            local body = text:sub(pos + 2, stop - 1)
            for _ in body:gmatch("\n") do line = line + 1 end
            local lines = {}
            for piece in body:gmatch("[^\n]+") do
                piece = trim(piece:gsub("^%s*%*", ""))
                if piece ~= "" then lines[#lines + 1] = piece end
            end
            record(table.concat(lines, " "))
            pos = stop + 2
        else
            linestart = false
            local word = text:match("^[%a_][%w_]*", pos)
            local number = text:match("^%-?[%d%.][%w%.]*[eE][%+%-]%d+", pos) or text:match("^%-?[%d%.][%w%.]*", pos)
            local quoted = text:match("^\"[^\"\n]*\"", pos) or text:match("^'[^'\n]*'", pos)
            local token
            if word then
                -- Qualified names stay one token: std::string, Map::LoadScripts.
                token = word
                local after = pos + #word
                while text:match("^::[%a_][%w_]*", after) do
                    local part = text:match("^::[%a_][%w_]*", after)
                    token = token .. part
                    after = after + #part
                end
            elseif number and not (c == "-" and not text:match("^%-[%d%.]", pos)) then
                token = number
            elseif quoted then
                token = quoted
            elseif text:sub(pos, pos + 1) == "::" then
                fail(file, line, "\"::\" without a name before it")
            else
                token = c
            end
            tokens[#tokens + 1] = {text = token, line = line}
            pos = pos + #token
        end
    end
    return tokens, comments, trailing
end

-------------------------------------------------------------------------------------------------
-- Types and declarations, as tolua++ reads them.

local numbertypes = {char = true, short = true, int = true, long = true, float = true, double = true,
                     unsigned = true, signed = true, lua_Number = true}
local modifiers = {const = true, unsigned = true, signed = true, long = true, short = true,
                   volatile = true, struct = true, class = true, enum = true}

-- The kind of a C++ type as a script sees it: number, boolean, string, userdata, value, state
-- (the calling Lua state, which tolua++ passes itself), void, or a class.
local function typekind(base, ptr)
    if base:find("<", 1, true) then return "class", base end
    local words = {}
    for w in base:gmatch("[%w_:]+") do words[#words + 1] = w end
    local core = words[#words] or ""
    local allmodifiers = true
    for _, w in ipairs(words) do if not modifiers[w] then allmodifiers = false end end
    if allmodifiers and (core == "unsigned" or core == "signed" or core == "long" or core == "short") then core = "int" end
    if core == "lua_State" and ptr == "*" then return "state" end
    if core == "void" then return ptr == "*" and "userdata" or "void" end
    if core == "char" and ptr == "*" then return "string" end
    if numbertypes[core] then return "number" end
    if core == "bool" then return "boolean" end
    if core == "std::string" or core == "string" then return "string" end
    if core == "lua_Object" or core == "lua_Function" then return "value" end
    return "class", core
end

-- A type and name: "const std::string& path = \"\"", "Entity* parent = NULL", "float x[4]",
-- "int" (no name). Returns {base, ptr, const, name, array, default, kind, class}.
local function declarator(file, line, tokens, allowunnamed)
    local default
    for i, t in ipairs(tokens) do
        if t.text == "=" then
            local parts = {}
            for j = i + 1, #tokens do parts[#parts + 1] = tokens[j].text end
            if #parts == 0 then fail(file, line, "\"=\" without a default") end
            default = table.concat(parts, " "):gsub(" ?%( ?", "("):gsub(" %)", ")"):gsub(" ?, ?", ", "):gsub("%- (%d)", "-%1")
            local kept = {}
            for j = 1, i - 1 do kept[j] = tokens[j] end
            tokens = kept
            break
        end
    end
    local array
    if #tokens >= 3 and tokens[#tokens].text == "]" then
        if tokens[#tokens - 2].text ~= "[" then fail(file, line, "an array size must be one number or name") end
        array = tokens[#tokens - 1].text
        local kept = {}
        for j = 1, #tokens - 3 do kept[j] = tokens[j] end
        tokens = kept
    end
    local words, ptr, const = {}, "", false
    local depth = 0
    for _, t in ipairs(tokens) do
        local s = t.text
        if s == "<" then depth = depth + 1 words[#words] = (words[#words] or "") .. "<"
        elseif s == ">" then
            depth = depth - 1
            if depth < 0 then fail(file, line, "\">\" without \"<\"") end
            words[#words] = words[#words] .. ">"
        elseif depth > 0 then
            local last = words[#words]
            words[#words] = last .. ((last:sub(-1) == "<" or s == "," or s == "*" or s == "&") and "" or " ") .. s
        elseif s == "*" or s == "&" then ptr = ptr .. s
        elseif s == "const" then const = true
        elseif s:match("^[%a_][%w_:]*$") then
            words[#words + 1] = s
        else
            fail(file, line, "cannot read \"" .. s .. "\" in a declaration")
        end
    end
    if depth ~= 0 then fail(file, line, "\"<\" without \">\"") end
    local name
    -- The last word is the name when another word names the type before it.
    local typewords = #words
    if #words >= 2 then
        local last = words[#words]
        local onlymodifiers = true
        for j = 1, #words - 1 do if not modifiers[words[j]] then onlymodifiers = false end end
        if not (onlymodifiers and (last == "int" or last == "char" or last == "double" or last == "long" or last == "short")) then
            name = last
            typewords = #words - 1
        end
    end
    if not name and not allowunnamed then fail(file, line, "a declaration without a name") end
    if typewords == 0 then fail(file, line, "a declaration without a type") end
    local base = table.concat(words, " ", 1, typewords)
    local kind, class = typekind(base, ptr:sub(1, 1))
    return {base = base, ptr = ptr, const = const, name = name, array = array, default = default,
            kind = kind, class = class}
end

-- Splits the tokens of a parameter list at the commas outside brackets.
local function splitparameters(tokens)
    local params, current, depth = {}, {}, 0
    for _, t in ipairs(tokens) do
        if t.text == "(" or t.text == "<" or t.text == "[" then depth = depth + 1
        elseif t.text == ")" or t.text == ">" or t.text == "]" then depth = depth - 1 end
        if t.text == "," and depth == 0 then
            params[#params + 1] = current
            current = {}
        else
            current[#current + 1] = t
        end
    end
    if #current > 0 then params[#params + 1] = current end
    return params
end

local qualifiers = {static = true, virtual = true, inline = true, extern = true, explicit = true,
                    tolua_outside = true, tolua_newref = true, tolua_readonly = true, tolua_property = true}

-- One member row (the tokens before its ";"), inside class `class` or at file level.
local function member(file, tokens, class)
    local line = tokens[1].line
    local flags = {}
    local i = 1
    while tokens[i] and (qualifiers[tokens[i].text] or tokens[i].text:match("^tolua_property__")) do
        flags[tokens[i].text:match("^tolua_property") and "tolua_property" or tokens[i].text] = true
        i = i + 1
    end
    local rest = {}
    for j = i, #tokens do rest[#rest + 1] = tokens[j] end
    if #rest == 0 then fail(file, line, "a row without a declaration") end
    for k, t in ipairs(rest) do
        if qualifiers[t.text] then
            if k > 1 and rest[k - 1].text == ")" then
                fail(file, t.line, "cannot read \"" .. t.text .. "\" after the parameter list (is a \";\" missing before it?)")
            end
            fail(file, t.line, "\"" .. t.text .. "\" stands after the type; it belongs before it")
        end
    end

    -- The parameter list: the first "(" outside template brackets, and its match.
    local open
    local depth = 0
    for j, t in ipairs(rest) do
        if t.text == "<" then depth = depth + 1 elseif t.text == ">" then depth = depth - 1 end
        if t.text == "(" and depth == 0 then open = j break end
    end
    if not open then
        -- A variable: type name [@ alias] [[size]].
        local alias
        for j, t in ipairs(rest) do
            if t.text == "@" then
                alias = rest[j + 1] and rest[j + 1].text
                if not alias or not alias:match("^[%a_][%w_]*$") then fail(file, t.line, "\"@\" without a Lua name after it") end
                table.remove(rest, j + 1)
                table.remove(rest, j)
                break
            end
        end
        local d = declarator(file, line, rest)
        if d.default then fail(file, line, "a variable with a default") end
        if d.kind == "void" then fail(file, line, "a variable of type void") end
        d.what = "variable"
        d.static = flags.static
        d.readonly = d.const or flags.tolua_readonly
        d.luaname = alias or d.name
        d.line = line
        return d
    end
    local close, pdepth = nil, 0
    for j = open, #rest do
        if rest[j].text == "(" then pdepth = pdepth + 1
        elseif rest[j].text == ")" then
            pdepth = pdepth - 1
            if pdepth == 0 then close = j break end
        end
    end
    if not close then fail(file, line, "\"(\" without \")\"") end
    for j = close + 1, #rest do
        local s = rest[j].text
        if not (s == "const" or s == "=" or s == "0") then
            local hint = (qualifiers[s] or s:match("^[%a_]") and rest[j + 1]) and " (is a \";\" missing before it?)" or ""
            fail(file, rest[j].line, "cannot read \"" .. s .. "\" after the parameter list" .. hint)
        end
    end
    -- The head: [result type] name [@ luaname], or operator symbols, or ~Class, or Class.
    local head = {}
    for j = 1, open - 1 do head[#head + 1] = rest[j] end
    local luaname
    if #head >= 2 and head[#head - 1].text == "@" then
        luaname = head[#head].text
        if not luaname:match("^[%a_][%w_]*$") then fail(file, line, "\"@\" without a Lua name after it") end
        head[#head] = nil
        head[#head] = nil
    end
    local f = {what = "function", static = flags.static, outside = flags.tolua_outside, newref = flags.tolua_newref, line = line}
    local operatorat
    for j, t in ipairs(head) do if t.text == "operator" then operatorat = j end end
    if operatorat then
        local symbol = {}
        for j = operatorat + 1, #head do symbol[#symbol + 1] = head[j].text end
        f.operator = table.concat(symbol)
        if f.operator == "" then fail(file, line, "\"operator\" without its symbol") end
        f.name = "operator" .. f.operator
        local result = {}
        for j = 1, operatorat - 1 do result[#result + 1] = head[j] end
        if #result == 0 then fail(file, line, "an operator without a result type") end
        f.result = declarator(file, line, result, true)
    elseif #head == 1 and class and head[1].text == class.name then
        f.constructor = true
        f.name = "new"
    elseif #head == 2 and class and head[1].text == "~" and head[2].text == class.name then
        f.destructor = true
        f.name = "delete"
    else
        if #head < 2 then fail(file, line, "a function without a result type or a name") end
        f.name = head[#head].text
        if not f.name:match("^[%a_][%w_]*$") then fail(file, line, "cannot read the function name \"" .. f.name .. "\"") end
        head[#head] = nil
        f.result = declarator(file, line, head, true)
        if f.result.name then fail(file, line, "cannot read the result type of " .. f.name) end
    end
    f.luaname = luaname or f.name
    f.params = {}
    local inner = {}
    for j = open + 1, close - 1 do inner[#inner + 1] = rest[j] end
    local params = splitparameters(inner)
    if #params == 1 and #params[1] == 1 and params[1][1].text == "void" then params = {} end
    for index, p in ipairs(params) do
        if #p == 0 then fail(file, line, "an empty parameter") end
        local d = declarator(file, line, p, true)
        if d.kind == "void" then fail(file, line, "a parameter of type void") end
        d.name = d.name or ("arg" .. index)
        f.params[#f.params + 1] = d
    end
    if flags.tolua_newref then
        local r = f.result
        if not r or r.kind ~= "class" or r.ptr ~= "*" then
            fail(file, line, "tolua_newref marks a function whose result is an object pointer")
        end
    end
    return f
end

-------------------------------------------------------------------------------------------------
-- Packages: classes, members and the files they come from.

local packages = {}       -- in the order tolua++ reads them
local classes = {}        -- by name
local globals = {}        -- functions and variables outside classes, and #define constants
local globalrows = {}     -- the meaning of each global row, by its words
local seenfiles = {}
local unexplained = {}    -- rows without a meaning and classes without a summary: {file, line, message}

-- How the reference names a row in a message.
local function rowname(m, class)
    local owner = class and class.name or nil
    local name = m.luaname or m.name
    if m.what ~= "function" then return owner and (owner .. "." .. name) or name end
    if m.constructor then name = "new" elseif m.destructor then name = "delete"
    elseif m.operator then name = "operator" .. m.operator end
    return owner and (owner .. ":" .. name) or name
end

-- Every bound row says what it does in a comment at the end of its line. A row that repeats an
-- earlier one of its class word for word (a second registration) takes that row's meaning.
local function explain(m, class, words, meaning, file)
    local rows = class and class.rows or globalrows
    if meaning then
        m.note = meaning
        if not rows[words] then rows[words] = meaning end
    elseif rows[words] then
        m.note = rows[words]
    else
        unexplained[#unexplained + 1] = {file = file, line = m.line, message = rowname(m, class)
            .. " has no meaning: end its row with a // comment that says what it does"}
    end
end

local function readpackage(path, includedfrom, includeline)
    local f = io.open(path, "rb")
    if not f then fail(includedfrom or path, includeline, "cannot open the package \"" .. path .. "\"") end
    local text = f:read("*a")
    f:close()
    if seenfiles[path] then fail(includedfrom or path, includeline, "the package \"" .. path .. "\" is read twice") end
    seenfiles[path] = true
    local package = {file = path, name = basename(path):gsub("%.pkg$", ""), classes = {}, note = nil}
    local includes = {}
    local tokens, comments, trailing = tokenize(path, text, function(content, line)
        local command = content:match("^%$(%S*)")
        if content:sub(1, 1) == "#" then
            local meaning
            local code, comment = content:match("^(.-)//(.*)$")
            if code then
                content, meaning = code, withoutwrappernote(trim(comment))
                if meaning == "" then meaning = nil end
            end
            local name, value = content:match("^#%s*define%s+([%a_][%w_]*)%s+(%S.*)$")
            if name then
                local constant = {what = "constant", name = name, value = trim(value), line = line, file = path}
                explain(constant, nil, trim(content), meaning, path)
                globals[#globals + 1] = constant
            end
            return
        end
        if command:sub(1, 1) == "#" or command == "" then return end
        if command == "pfile" or command == "ifile" then
            local name = content:match("^%$%a+%s+\"([^\"]+)\"") or content:match("^%$%a+%s+<([^>]+)>")
            if not name then fail(path, line, "cannot read the file name of \"$" .. command .. "\"") end
            includes[#includes + 1] = {name = name, line = line}
        elseif command == "renaming" or command == "lfile" or command == "using" then
            return
        elseif command == "cfile" or command == "hfile" then
            fail(path, line, "\"$" .. command .. "\" brings declarations from a C header, which this reference does not read")
        else
            fail(path, line, "unknown directive \"$" .. command .. "\"")
        end
    end)
    -- The comment block that ends on the line before `line` (lines of // in a row).
    -- The text of a block's lines, without its empty ones; nil when nothing is left.
    local function join(lines)
        local kept = {}
        for _, text in ipairs(lines) do if text ~= "" then kept[#kept + 1] = text end end
        if #kept == 0 then return nil end
        return table.concat(kept, " ")
    end
    local function noteabove(line)
        local lines = {}
        local l = line - 1
        while comments[l] do
            table.insert(lines, 1, comments[l])
            comments[l] = nil
            l = l - 1
        end
        return join(lines)
    end
    -- The file's first comment block describes the package.
    local first = nil
    for l = 1, 20 do if comments[l] then first = l break end end
    if first then
        local lines, l = {}, first
        while comments[l] do lines[#lines + 1] = comments[l] comments[l] = nil l = l + 1 end
        package.note = join(lines)
        package.noteend = l - 1
    end
    -- A row's meaning: the comment after its code, on any of its lines up to its ";".
    local function meaningof(firstline, lastline)
        for l = lastline, firstline, -1 do
            if trailing[l] then return trailing[l] end
        end
        return nil
    end
    local function words(tokensofrow)
        local list = {}
        for k, t in ipairs(tokensofrow) do list[k] = t.text end
        return table.concat(list, " ")
    end

    local i = 1
    local function peek(k) return tokens[i + (k or 0)] end
    local function take(expected)
        local t = tokens[i]
        if not t then fail(path, (tokens[#tokens] or {line = 1}).line, "the file ends where \"" .. (expected or "more") .. "\" was expected") end
        if expected and t.text ~= expected then fail(path, t.line, "\"" .. expected .. "\" expected, \"" .. t.text .. "\" found") end
        i = i + 1
        return t
    end
    -- The tokens of one row, up to its ";" (not included).
    local function row()
        local collected, depth = {}, 0
        while true do
            local t = tokens[i]
            if not t then fail(path, collected[1] and collected[1].line or 0, "a row without \";\" at its end") end
            if t.text == "(" then depth = depth + 1 elseif t.text == ")" then depth = depth - 1 end
            if depth < 0 then fail(path, t.line, "\")\" without \"(\"") end
            if t.text == ";" and depth > 0 then fail(path, t.line, "\"(\" without \")\"") end
            if (t.text == "{" or t.text == "}") then fail(path, t.line, "\"" .. t.text .. "\" inside a row: a \";\" is missing before it") end
            i = i + 1
            if t.text == ";" and depth == 0 then return collected, t.line end
            collected[#collected + 1] = t
        end
    end

    local function enum(owner, class)
        local start = take("enum")
        local name
        if peek() and peek().text ~= "{" then name = take().text end
        take("{")
        local values = {}
        while peek() and peek().text ~= "}" do
            local t = take()
            if not t.text:match("^[%a_][%w_]*$") then fail(path, t.line, "cannot read the enumeration value \"" .. t.text .. "\"") end
            local value = {what = "constant", name = t.text, line = t.line}
            local lastline = t.line
            if peek() and peek().text == "=" then
                take("=")
                local parts = {}
                while peek() and peek().text ~= "," and peek().text ~= "}" do
                    local part = take()
                    parts[#parts + 1] = part.text
                    lastline = part.line
                end
                value.value = table.concat(parts, " ")
            end
            if peek() and peek().text == "," then lastline = take(",").line end
            -- Each value's meaning ends its line, as a row's does.
            explain(value, class, value.name .. " = " .. tostring(value.value), meaningof(t.line, lastline), path)
            values[#values + 1] = value
        end
        take("}")
        take(";")
        for _, v in ipairs(values) do
            v.static = true
            owner[#owner + 1] = v
        end
        return name, start
    end

    local function classbody(class)
        take("{")
        while peek() and peek().text ~= "}" do
            local t = peek()
            if t.text == "public" or t.text == "private" or t.text == "protected" then
                take()
                take(":")
            elseif t.text == "enum" then
                enum(class.members, class)
            elseif t.text == "class" or t.text == "struct" then
                fail(path, t.line, "a class inside a class")
            else
                local tokensofrow, lastline = row()
                if #tokensofrow > 0 then
                    local m = member(path, tokensofrow, class)
                    explain(m, class, words(tokensofrow), meaningof(tokensofrow[1].line, lastline), path)
                    class.members[#class.members + 1] = m
                end
            end
        end
        if not peek() then fail(path, class.line, "class " .. class.name .. " without its closing \"}\"") end
        take("}")
        take(";")
    end

    local function toplevel(stop)
        while peek() and not (stop and peek().text == "}") do
            local t = peek()
            if t.text == "class" or t.text == "struct" then
                take()
                local nametoken = take()
                local name = nametoken.text
                if not name:match("^[%a_][%w_]*$") then fail(path, nametoken.line, "cannot read the class name \"" .. name .. "\"") end
                if classes[name] then fail(path, nametoken.line, "class " .. name .. " is declared twice (first in " .. classes[name].file .. ")") end
                local class = {name = name, bases = {}, members = {}, rows = {}, file = path, line = nametoken.line,
                               note = noteabove(t.line), package = package}
                if peek() and peek().text == ":" then
                    take(":")
                    repeat
                        if peek() and (peek().text == "public" or peek().text == "protected" or peek().text == "private") then take() end
                        local base = take()
                        if not base.text:match("^[%a_][%w_:]*$") then fail(path, base.line, "cannot read the base class \"" .. base.text .. "\"") end
                        class.bases[#class.bases + 1] = base.text
                        local more = peek() and peek().text == ","
                        if more then take(",") end
                    until not more
                end
                if peek() and peek().text == ";" then
                    take(";")   -- a declaration only
                else
                    if not class.note then
                        local message = "class " .. name .. " has no summary: put // lines that say what it is directly above its class line"
                        if package.noteend == t.line - 1 then
                            message = message .. " (the comment there opens the package and stays its text: leave a blank line after it)"
                        end
                        unexplained[#unexplained + 1] = {file = path, line = t.line, message = message}
                    end
                    classbody(class)
                    classes[name] = class
                    package.classes[#package.classes + 1] = class
                end
            elseif t.text == "namespace" or t.text == "module" then
                take()
                take()
                take("{")
                toplevel(true)
                take("}")
                if peek() and peek().text == ";" then take(";") end
            elseif t.text == "enum" then
                enum(globals, nil)
            elseif t.text == "typedef" then
                row()
            elseif t.text == "}" then
                fail(path, t.line, "\"}\" without \"{\"")
            else
                local tokensofrow, lastline = row()
                if #tokensofrow > 0 then
                    local m = member(path, tokensofrow, nil)
                    explain(m, nil, words(tokensofrow), meaningof(tokensofrow[1].line, lastline), path)
                    m.file = path
                    globals[#globals + 1] = m
                end
            end
        end
    end
    toplevel(false)

    packages[#packages + 1] = package
    for _, include in ipairs(includes) do
        readpackage(dirname(path) .. "/" .. include.name, path, include.line)
    end
end

readpackage(packagepath)

for _, class in pairs(classes) do
    for _, base in ipairs(class.bases) do
        if not classes[base] then fail(class.file, class.line, "class " .. class.name .. " derives from " .. base .. ", which no package declares") end
    end
end

-- Every missing meaning at once, in the order the rows were read, before anything is written: the
-- build fails rather than publish a reference with a row unexplained.
if #unexplained > 0 then
    for _, u in ipairs(unexplained) do io.stderr:write(string.format("%s:%d: error: %s\n", u.file, u.line, u.message)) end
    io.stderr:write(string.format("%d unexplained (rows without a meaning, classes without a summary)\n", #unexplained))
    os.exit(1)
end

-------------------------------------------------------------------------------------------------
-- Writing.

local function luaexpression(text)
    if text == "NULL" or text == "nullptr" then return "nil" end
    text = text:gsub("::", ".")
    return text
end

local function typename(d)
    if d.kind == "class" then
        local name = d.class:gsub("^Morvantis%.", ""):gsub("^Morvantis::", "")
        return name
    end
    return d.kind
end

local function classlink(name, from)
    local class = classes[name]
    if not class then return "`" .. name .. "`" end
    local page = class.package == from and "" or (class.package.name .. ".md")
    return "[`" .. name .. "`](" .. page .. "#" .. name:lower() .. ")"
end

local function argument(d, from)
    local text = d.name .. ": "
    if d.kind == "class" then
        text = text .. classlink(typename(d), from)
        if d.ptr:sub(1, 1) == "*" then text = text .. " or nil" end
    elseif d.kind == "value" then
        text = text .. "any value"
    else
        text = text .. d.kind
    end
    if d.array then text = text .. " array of " .. d.array end
    if d.default then
        local default = luaexpression(d.default)
        if d.kind == "class" and d.ptr:sub(1, 1) == "*" and default == "0" then default = "nil" end
        text = text .. " = `" .. default .. "`"
    end
    return text
end

-- The values a call returns: its result, then the arguments handed back.
local function results(f, from)
    local list = {}
    local r = f.result
    if f.constructor then
        list[#list + 1] = classlink(f.class.name, from)
    elseif r and r.kind ~= "void" then
        if r.kind == "class" then
            local text = classlink(typename(r), from)
            if r.ptr:sub(1, 1) == "*" then
                text = text .. " or nil"
            elseif r.ptr == "&" then
                text = text .. " (a view into the object)"
            else
                text = text .. " (a copy that Lua collects)"
            end
            list[#list + 1] = text
        elseif r.kind == "value" then
            list[#list + 1] = "any value"
        else
            list[#list + 1] = r.kind
        end
    end
    local back = {}
    for _, p in ipairs(f.params) do
        if p.ptr == "&" and (p.kind == "number" or p.kind == "string" or p.kind == "boolean") then back[#back + 1] = "`" .. p.name .. "`" end
    end
    if #back > 0 then list[#list + 1] = "then " .. table.concat(back, ", ") .. " handed back" end
    local text = table.concat(list, ", ")
    if f.newref then text = text .. "; **returns a new reference**, which the script releases" end
    return text
end

local operators = {["+"] = "a + b", ["-"] = "a - b", ["*"] = "a * b", ["/"] = "a / b", ["=="] = "a == b",
                   ["[]"] = "a[i]", ["<"] = "a < b", ["<="] = "a <= b", ["()"] = "a(...)"}

-- The name that stands for an instance in the rows: the class name in lower case.
local function instancename(class) return class.name:lower() end

local function call(f, class, from)
    local params = {}
    for _, p in ipairs(f.params) do
        if p.kind ~= "state" then params[#params + 1] = argument(p, from) end
    end
    local list = table.concat(params, ", ")
    if f.operator then
        local form = operators[f.operator]
        if not form then return nil end
        local operand = f.params[1] and argument(f.params[1], from) or ""
        local text = "`" .. form .. "`"
        if f.operator == "[]" then
            text = "`a[i]`" .. ((f.result and f.result.ptr == "&" and not f.result.const) and " and `a[i] = value`" or "")
        end
        return text .. (operand ~= "" and (" with " .. operand) or "")
    end
    if not class then return "`" .. f.luaname .. "`(" .. list .. ")" end
    if f.constructor then return "`" .. class.name .. "`(" .. list .. ")" end
    if f.destructor then return "`" .. instancename(class) .. ":delete`()" end
    if f.static then return "`" .. class.name .. ":" .. f.luaname .. "`(" .. list .. ")" end
    return "`" .. instancename(class) .. ":" .. f.luaname .. "`(" .. list .. ")"
end

-- Every name a script reaches, under the keys tolua++ gives them in the class tables.
local names, named = {}, {}
local function addname(name)
    if not named[name] then
        named[name] = true
        names[#names + 1] = name
    end
end
local operatorkeys = {["+"] = ".add", ["-"] = ".sub", ["*"] = ".mul", ["/"] = ".div", ["=="] = ".eq",
                      ["[]"] = ".geti", ["<"] = ".lt", ["<="] = ".le", ["()"] = ".call"}

-- One row of a list: its signature, and its meaning on a line of its own under it (two spaces
-- end the signature's line, Markdown's line break).
local function item(out, text, meaning)
    if meaning then out:write("- ", text, "  \n  ", meaning, "\n") else out:write("- ", text, "\n") end
end

-- The rows of one class, each signature once (a package may register a function twice).
local function writeclass(out, class, from)
    out:write("## ", class.name, "\n\n")
    -- What the class is first, then where it stands among the classes.
    if class.note then out:write(class.note, "\n\n") end
    local chain = {}
    local base = class.bases[1]
    while base do
        chain[#chain + 1] = classlink(base, from)
        base = classes[base] and classes[base].bases[1]
    end
    if #chain > 0 then out:write("Derives from ", table.concat(chain, " < "), ".") end
    if #class.bases > 1 then out:write(" Also from ", table.concat(class.bases, ", ", 2), ".") end
    if #chain > 0 then out:write("\n\n") end

    local constants, variables, functions, seen = {}, {}, {}, {}
    for _, m in ipairs(class.members) do
        local key
        if m.what == "function" then
            local parts = {m.luaname, tostring(m.static)}
            for _, p in ipairs(m.params) do parts[#parts + 1] = p.base .. p.ptr .. tostring(p.default) end
            key = table.concat(parts, "|")
        else
            key = "." .. (m.luaname or m.name)
        end
        if not seen[key] then
            seen[key] = true
            if m.what == "constant" or (m.what == "variable" and m.static and m.const) then constants[#constants + 1] = m
            elseif m.what == "variable" then variables[#variables + 1] = m
            else functions[#functions + 1] = m end
        end
    end
    if #constants > 0 then
        out:write("**Constants** (numbers, read-only)\n\n")
        for _, c in ipairs(constants) do
            local name = c.luaname or c.name
            item(out, "`" .. class.name .. "." .. name .. "`" .. (c.value and (" = " .. c.value) or ""), c.note)
            addname(class.name .. "." .. name)
        end
        out:write("\n")
    end
    if #variables > 0 then
        out:write("**Fields**\n\n")
        for _, v in ipairs(variables) do
            local owner = v.static and class.name or instancename(class)
            local text = "`" .. owner .. "." .. v.luaname .. "`: "
            if v.kind == "class" then
                text = text .. classlink(typename(v), from)
                if v.ptr:sub(1, 1) == "*" then text = text .. " or nil"
                else text = text .. " (a view into the object: changing its fields changes the object)" end
            else
                text = text .. v.kind
            end
            if v.array then text = text .. ", an array indexed 0 to " .. (tonumber(v.array) and (tonumber(v.array) - 1) or (v.array .. " - 1")) end
            if v.readonly then text = text .. ", read-only" end
            if v.static then text = text .. " (of the class)" end
            if v.luaname ~= v.name then text = text .. " (the field `" .. v.name .. "` under another name)" end
            item(out, text, v.note)
            addname(class.name .. "." .. v.luaname)
        end
        out:write("\n")
    end
    if #functions > 0 then
        out:write("**Functions**\n\n")
        for _, f in ipairs(functions) do
            f.class = class
            local text = call(f, class, from)
            if text then
                local r = results(f, from)
                item(out, text .. (r ~= "" and (" → " .. r) or ""), f.note)
                if f.constructor then
                    addname(class.name .. ".new")
                    addname(class.name .. ".new_local")
                    addname(class.name .. "..call")
                elseif f.operator then
                    addname(class.name .. "." .. operatorkeys[f.operator])
                    if f.operator == "[]" and f.result.ptr == "&" and not f.result.const then addname(class.name .. "..seti") end
                elseif f.destructor then
                    addname(class.name .. ".delete")
                else
                    addname(class.name .. "." .. f.luaname)
                end
            end
        end
        out:write("\n")
    end
end

local function write(path, writer)
    local out = io.open(path, "wb")
    if not out then fail(path, 0, "cannot write the file") end
    writer(out)
    out:close()
end

os.execute("mkdir -p '" .. outdir:gsub("'", "'\\''") .. "'")

write(outdir .. "/README.md", function(out)
    out:write([[
# The script API

Made from the binding's packages (binding/*.pkg) when the player is built; every class, function,
field and constant a script reaches is here. The guide to writing games is docs/scripting.md in the
repository.

How to read it:
- Each class starts with what it is; each row's meaning stands on the line under it.
- `Class:Function(...)` is a function of the class itself: call it with a colon on the class
  (`Time:Millisecs()`); with a dot the class is missing from the arguments and the call fails.
- `object:Function(...)` is a function of an instance (`entity:SetPosition(0, 1, 0)`); it takes
  instances of the class and of every class derived from it. The rows name the instance after its
  class in lower case: `vec3:Length()` is called on a `Vec3`, `entity:Hide()` on any entity.
- `Class(...)` makes a value that Lua collects; so does `Class:new_local(...)` with the same
  arguments. `Class:new(...)` makes one with a reference for the script, which it ends with
  `Release`.
- An argument of a class type marked "or nil" is an object the engine takes by pointer: nil passes
  as no object. Other class arguments must be instances. An argument with a default may be left out;
  the arguments after it too.
- A number, string or boolean argument marked "handed back" comes back after the result, as it
  stands after the call: `String:Upper("abc")` returns "ABC" and "abc". `local text =
  String:Upper("abc")` keeps the first; where the call is an argument of another call or ends a
  list, wrap it in parentheses, `print((String:Upper("abc")))`, to pass only the first.
- A result "or nil" is an object of the engine: Lua does not own it. **returns a new reference**
  marks the functions that hand the caller a reference of its own (`Create`, `Load`, `Copy` and the
  like): the script releases it with `Release` when done, and releases nothing it was only lent.
- Functions of one name are tried from the last one listed to the first; the first whose arguments
  fit runs.

]])
    out:write("## Packages\n\n")
    for _, package in ipairs(packages) do
        if #package.classes > 0 then
            local list = {}
            for _, class in ipairs(package.classes) do list[#list + 1] = "[" .. class.name .. "](" .. package.name .. ".md#" .. class.name:lower() .. ")" end
            out:write("- [", package.name, "](", package.name, ".md): ", table.concat(list, ", "), "\n")
        end
    end
    out:write("\n## Global functions\n\n")
    for _, g in ipairs(globals) do
        if g.what == "function" then
            local r = results(g, nil)
            item(out, call(g, nil, nil) .. (r ~= "" and (" → " .. r) or ""), g.note)
            addname(g.luaname)
        elseif g.what == "variable" then
            item(out, "`" .. g.luaname .. "`: " .. (g.kind == "class" and typename(g) or g.kind), g.note)
            addname(g.luaname)
        elseif g.what == "constant" then
            item(out, "`" .. g.name .. "`" .. (g.value and (" = " .. g.value) or ""), g.note)
            addname(g.name)
        end
    end
end)

for _, package in ipairs(packages) do
    if #package.classes > 0 then
        write(outdir .. "/" .. package.name .. ".md", function(out)
            out:write("# Package ", package.name, "\n\n")
            out:write("[All packages](README.md). From binding/", basename(package.file), ".\n\n")
            if package.note then out:write(package.note, "\n\n") end
            for _, class in ipairs(package.classes) do writeclass(out, class, package) end
        end)
    end
end

write(outdir .. "/names.txt", function(out)
    for _, name in ipairs(names) do out:write(name, "\n") end
end)

-- Each class and its base, for the same tests: a class table also answers its bases' constants.
write(outdir .. "/classes.txt", function(out)
    for _, package in ipairs(packages) do
        for _, class in ipairs(package.classes) do out:write(class.name, " ", class.bases[1] or "", "\n") end
    end
end)
