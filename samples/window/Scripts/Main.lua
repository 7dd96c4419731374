-- A windowed game: it opens a window, renders a small 3D world (turning boxes under ambient light
-- and a sun that casts their shadows on a wall) and draws rectangles, a turning bar, an image and text in 2D over it each frame, and ends on Escape, when the window is closed, or after "+frames N" frames
-- ("+screenshot 1" saves the last frame into ~/<name>/Screenshots).

local frames = String:Int((System:GetProperty("frames", "0")))
local screenshot = (System:GetProperty("screenshot", "0")) == "1"
local frame = 0

function App:Start()
    self.window = Window:Create("Morvantis window sample", 0, 0, 320, 240, Window.Titlebar)
    self.context = Context:Create(self.window)
    if self.context == nil then return false end
    self.font = Font:Load("Fonts/Arial.ttf", 20)
    -- A 2 x 2 image of four colours, drawn large with sharp texels.
    self.image = Texture:Create(2, 2)
    self.image:SetFilter(Texture.Pixel)
    self.image:SetPixels(string.char(255, 200, 0, 255, 0, 160, 255, 255, 0, 200, 120, 255, 240, 240, 240, 255))

    -- The 3D world: a camera at the origin looking along +z, and boxes up and to the right.
    self.world = World:Create()
    self.world:SetAmbientLight(0.45, 0.45, 0.45)
    -- The sun shines down and away from the camera, a little from the left.
    self.sun = DirectionalLight:Create()
    self.sun:SetRotation(50, 30, 0)
    self.sun:SetIntensity(1.2)
    self.camera = Camera:Create()
    self.camera:SetClearColor(0.08, 0.1, 0.18, 1)
    -- A wall behind the boxes catches their shadows.
    self.wall = Model:Box(7, 5, 0.4)
    self.wall:SetPosition(5.5, 2, 8.6)
    self.wall:SetColor(0.85, 0.85, 0.8)
    self.boxes = {}
    local colours = {{0.3, 0.6, 1}, {1, 0.55, 0.2}, {0.5, 1, 0.4}}
    for i, c in ipairs(colours) do
        local box = Model:Box(1.2)
        box:SetPosition(2.2 + 1.7 * i, 3, 7)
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
