-- A windowed game: it opens a window, renders a small 3D world (turning boxes under ambient light
-- and a sun that casts their shadows on a wall, all standing on a painted terrain of grass, rock on
-- the steep slopes and a dirt path, its heights and textures made here, with trees on its hills)
-- and draws rectangles, a turning bar, an image and text in 2D over it each frame, and ends on
-- Escape, when the window is closed, or after "+frames N" frames ("+screenshot 1" saves the last
-- frame into ~/<name>/Screenshots).

local frames = String:Int((System:GetProperty("frames", "0")))
local screenshot = (System:GetProperty("screenshot", "0")) == "1"
local frame = 0

-- A 32 x 32 texture around a colour, lighter and darker in soft patches, with its mipmaps (made
-- here by averaging texels four at a time) so that it stays calm far away. Repeats seamlessly.
local function NoiseTexture(r, g, b, spread)
    local size = 32
    local noise = {}
    for i = 0, size * size - 1 do noise[i] = math.random() - 0.5 end
    local function at(x, y) return noise[(y % size) * size + (x % size)] end
    local level = {}
    for y = 0, size - 1 do
        for x = 0, size - 1 do
            local n = (at(x, y) * 4 + at(x + 1, y) + at(x - 1, y) + at(x, y + 1) + at(x, y - 1)) / 8
            local f = 1 + n * spread * 2
            level[y * size + x] = {math.min(255, r * f), math.min(255, g * f), math.min(255, b * f)}
        end
    end
    -- Flags 2: a full mipmap chain.
    local texture = Texture:Create(size, size, Texture.RGBA, 2)
    texture:SetFilter(Texture.Smooth)
    local mipmap = 0
    while true do
        local texels = {}
        for i = 0, size * size - 1 do
            local c = level[i]
            texels[i + 1] = string.char(math.floor(c[1]), math.floor(c[2]), math.floor(c[3]), 255)
        end
        texture:SetPixels(table.concat(texels), mipmap)
        if size == 1 then break end
        local half, smaller = size / 2, {}
        for y = 0, half - 1 do
            for x = 0, half - 1 do
                local sum = {0, 0, 0}
                for _, i in ipairs({2 * y * size + 2 * x, 2 * y * size + 2 * x + 1, (2 * y + 1) * size + 2 * x,
                                    (2 * y + 1) * size + 2 * x + 1}) do
                    for k = 1, 3 do sum[k] = sum[k] + level[i][k] / 4 end
                end
                smaller[y * half + x] = sum
            end
        end
        level, size, mipmap = smaller, half, mipmap + 1
    end
    return texture
end

-- The ground: 64 x 64 samples two units apart, flat where the boxes stand and rising into hills
-- around them; grass everywhere, rock where the slope passes 25 degrees, a dirt path painted from
-- the camera to the wall.
function MakeTerrain()
    math.randomseed(7)
    local terrain = Terrain:Create(64)
    terrain:SetScale(2, 12, 2)
    for z = 0, 63 do
        for x = 0, 63 do
            local wx, wz = (x - 32) * 2, (z - 32) * 2
            local d = math.sqrt((wx - 5) ^ 2 + (wz - 6) ^ 2)
            local rise = math.max(0, math.min(1, (d - 14) / 30))
            local hills = 0.5 + 0.5 * math.sin(wx * 0.21) * math.cos(wz * 0.17)
            terrain:SetHeight(x, z, 0.04 + rise * rise * (0.25 + 0.45 * hills))
        end
    end
    local grass, rock, dirt = NoiseTexture(70, 125, 45, 0.35), NoiseTexture(120, 112, 100, 0.5),
                              NoiseTexture(140, 105, 70, 0.3)
    terrain:SetLayerTexture(0, grass)
    terrain:SetLayerTexture(1, rock)
    terrain:SetLayerTexture(2, dirt)
    terrain:SetLayerScale(0, 3, 3)
    terrain:SetLayerScale(1, 4, 4)
    terrain:SetLayerScale(2, 2, 2)
    terrain:SetLayerSlopeConstraints(1, 25, 90, 8)
    -- Alpha map 0 holds layers 0 to 3 in its channels: rock wherever the slope allows it, the path
    -- along x = 2 to 8 up to the wall.
    for z = 0, 63 do
        for x = 0, 63 do
            local wx, wz = (x - 32) * 2, (z - 32) * 2
            local path = (wx >= 1 and wx <= 9 and wz >= -4 and wz <= 9) and 1 or 0
            terrain:SetLayerAlpha(0, x, z, 0, 1, path, 0)
        end
    end
    grass:Release()
    rock:Release()
    dirt:Release()
    return terrain
end

-- Small trees on the hills around the flat ground: one vegetation layer of a trunk and a crown,
-- about one tree in two grid points 3.5 units apart, where the ground has risen ahead and to the
-- right.
function MakeTrees(terrain)
    local bark, leaves = Material:Create(), Material:Create()
    bark:SetColor(0.35, 0.24, 0.15)
    leaves:SetColor(0.16, 0.42, 0.17)
    local tree = Model:Create()
    local trunk = Model:Cylinder(8, tree)
    trunk:SetScale(0.25, 1, 0.25)
    trunk:SetPosition(0, 0.5, 0)
    trunk:SetMaterial(bark)
    local crown = Model:Cone(8, tree)
    crown:SetScale(1.4, 2, 1.4)
    crown:SetPosition(0, 1.9, 0)
    crown:SetMaterial(leaves)
    local layer = VegetationLayer:Create()
    layer:SetModel(tree)
    tree:Release()
    bark:Release()
    leaves:Release()
    layer:SetDensity(3.5)
    layer:SetScale(0.8, 1.3)
    layer:SetSlopeConstraints(0, 35)
    layer:SetViewDistance(60)
    layer:SetShadowMode(Light.Dynamic)
    for z = 0, 63 do
        for x = 0, 63 do
            local wx, wz = (x - 32) * 2, (z - 32) * 2
            local d = math.sqrt((wx - 5) ^ 2 + (wz - 6) ^ 2)
            if d > 18 and wx > -12 and math.random() < 0.6 then layer:SetVisibility(wx, wz, true) end
        end
    end
    return layer
end

function App:Start()
    self.window = Window:Create("Morvantis window sample", 0, 0, 320, 240, Window.Titlebar)
    self.context = Context:Create(self.window)
    if self.context == nil then return false end
    self.font = Font:Load("Fonts/Arial.ttf", 20)
    -- A 2 x 2 image of four colours, drawn large with sharp texels.
    self.image = Texture:Create(2, 2)
    self.image:SetFilter(Texture.Pixel)
    self.image:SetPixels(string.char(255, 200, 0, 255, 0, 160, 255, 255, 0, 200, 120, 255, 240, 240, 240, 255))

    -- The 3D world: a camera looking along +z a little down, and boxes up and to the right.
    self.world = World:Create()
    self.world:SetAmbientLight(0.45, 0.45, 0.45)
    -- Clipmaps of 1024 texels a level are plenty for a window this size.
    self.world:SetTerrainQuality(0)
    -- The sun shines down and away from the camera, a little from the left.
    self.sun = DirectionalLight:Create()
    self.sun:SetRotation(50, 30, 0)
    self.sun:SetIntensity(1.2)
    self.camera = Camera:Create()
    self.camera:SetClearColor(0.08, 0.1, 0.18, 1)
    self.camera:SetPosition(0, 2.5, -2)
    self.camera:SetRotation(8, 0, 0)
    self.terrain = MakeTerrain()
    self.trees = MakeTrees(self.terrain)
    -- A wall behind the boxes catches their shadows.
    self.wall = Model:Box(7, 5, 0.4)
    self.wall:SetPosition(5.5, 2.9, 8.6)
    self.wall:SetColor(0.85, 0.85, 0.8)
    self.boxes = {}
    local colours = {{0.3, 0.6, 1}, {1, 0.55, 0.2}, {0.5, 1, 0.4}}
    for i, c in ipairs(colours) do
        local box = Model:Box(1.2)
        box:SetPosition(2.2 + 1.7 * i, 3.4, 7)
        box:SetColor(c[1], c[2], c[3])
        self.boxes[i] = box
    end
    return true
end

function App:Loop()
    local window, context = self.window, self.context
    if window:Closed() or window:KeyHit(Key.Escape) then return false end
    frame = frame + 1

    -- The world's render clears the window to the camera's colour and draws the boxes.
    for i, box in ipairs(self.boxes) do box:Turn(1, 1.5 * i, 0) end
    self.world:Render()

    -- Solid rectangles and an outline.
    context:SetBlendMode(Blend.Solid)
    context:SetColor(0.85, 0.15, 0.15, 1)
    context:DrawRect(20, 60, 80, 50)
    context:SetColor(0.2, 0.75, 0.3, 1)
    context:DrawRect(30, 125, 60, 40, 1)
    context:DrawLine(20, 180, 100, 180)

    -- A bar turning about the middle of the right half.
    context:SetColor(0.95, 0.8, 0.2, 1)
    context:SetTranslation(220, 130)
    context:SetRotation(frame * 3)
    context:DrawRect(-40, -4, 80, 8)
    context:SetRotation(0)
    context:SetTranslation(0, 0)

    -- The image, and a translucent panel over part of it.
    context:SetColor(1, 1, 1, 1)
    context:DrawImage(self.image, 180, 170, 60, 60)
    context:SetBlendMode(Blend.Alpha)
    context:SetColor(0, 0, 0, 0.5)
    context:DrawRect(210, 200, 60, 30)

    -- Text.
    context:SetColor(1, 1, 1, 1)
    if self.font ~= nil then context:SetFont(self.font) end
    context:DrawText("Morvantis", 20, 16)
    context:SetFont(nil)
    context:DrawText("Frame " .. frame .. " - Escape ends", 20, 215)

    if frames > 0 and frame >= frames and screenshot then context:Screenshot() end
    context:Sync()
    return frames == 0 or frame < frames
end
