-- A console game: it computes with the engine's API, prints what it finds, and ends after three frames.

local function fibonacci(n)
    local a, b = 0, 1
    for _ = 1, n do a, b = b, a + b end
    return a
end

-- Reads the lines of a text file through the engine's file system (reading is allowed in the sandbox).
local function readlines(path)
    local lines = {}
    local stream = FileSystem:ReadFile(path)
    if stream == nil then return lines end
    while not stream:EOF() do lines[#lines + 1] = (String:Trim(stream:ReadLine())) end
    stream:Release()
    return lines
end

function App:Start()
    -- Properties come from the command line (+player Name) and the settings file; the count of runs
    -- is kept in the settings, which the player writes back when it ends normally.
    local player = (System:GetProperty("player", "stranger"))
    local runs = (String:Int((System:GetProperty("runs", "0")))) + 1
    System:SetProperty("runs", tostring(runs))
    print("Hello, " .. player .. "! This is run " .. runs .. " of " .. System.AppName .. ".")

    local numbers = {}
    for i = 1, 10 do numbers[i] = fibonacci(i) end
    print("Fibonacci 1-10: " .. table.concat(numbers, " "))

    local a, b = Vec3(1, 2, 3), Vec3(4, 5, 6)
    print("Cross product: " .. a:Cross(b):ToString())
    print("Dot product: " .. a:Dot(b))
    print("Distance: " .. string.format("%.4f", a:DistanceToPoint(b)))
    print("Clamped: " .. Math:Clamp(12, 0, 10) .. ", halfway: " .. Math:Lerp(2, 4, 0.5))

    -- String functions hand their text arguments back as extra results: keep the first only.
    local greeting = (String:Replace("hello, world", "world", "player"))
    print("Shout: " .. (String:Upper(greeting)))
    for i, line in ipairs(readlines("Scripts/Levels.txt")) do
        print("Level " .. i .. ": " .. line .. " (" .. (String:Length(line)) .. " letters)")
    end
    print("Levels file is a file: " .. tostring(FileSystem:GetFileType("Scripts/Levels.txt") == FileSystem.File))

    self.frames = 0
    return true
end

function App:Loop()
    self.frames = self.frames + 1
    print("Frame " .. self.frames)
    return self.frames < 3
end
