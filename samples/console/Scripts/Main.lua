-- A console game: it computes a few things, prints them, and ends after its first frame.

local function fibonacci(n)
    local a, b = 0, 1
    for _ = 1, n do a, b = b, a + b end
    return a
end

local function primes(limit)
    local sieve, found = {}, {}
    for i = 2, limit do
        if not sieve[i] then
            found[#found + 1] = i
            for j = i * i, limit, i do sieve[j] = true end
        end
    end
    return found
end

function App:Start()
    print("Fibonacci 1-10: " .. table.concat((function()
        local t = {}
        for i = 1, 10 do t[i] = fibonacci(i) end
        return t
    end)(), " "))
    print("Primes below 30: " .. table.concat(primes(30), " "))
    print(string.format("Circle of radius 2: area %.4f", math.pi * 4))
    self.frames = 0
    return true
end

function App:Loop()
    self.frames = self.frames + 1
    print("Frame " .. self.frames)
    return self.frames < 3
end
