// How the cost of making widgets, releasing sources and releasing an entity with its emitted sounds
// grows with their number: each per-item call should cost the same among many as among few.
// Target: ratio ≤ 12
#include "bench/GrowthBench.h"

#include <string>

namespace
{
    // The build's content holds the widgets' font and a short sound.
    const std::string Content = std::string("local content = '") + MORVANTIS_CONTENT_DIR + "'\n"
                                "FileSystem:SetDir(content)\n";

    // One small window and context for every GUI case.
    const std::string Window = Content + R"(
        if not window then
            window = Window:Create("Growth", 0, 0, 64, 48)
            context = Context:Create(window)
        end
    )";

    // n widgets of a kind made in one panel, then let go.
    std::string Widgets(const std::string& make)
    {
        return Window + R"(
            function Prepare(n) panel = Panel:Create(0, 0, 64, 48) widgets = {} end
            function Work(n)
                for i = 1, n do widgets[i] = )" + make + R"( end
            end
            function Finish(n)
                for i = n, 1, -1 do widgets[i]:Release() end
                panel:Release()
                widgets = nil
            end
        )";
    }

    const std::string Sounds = Content + R"(
        if not sound then sound = Sound:Load(content .. "/Sound/UI/click.wav") end
    )";
}

MORVANTIS_GROWTH(LabelCreateInOnePanel, Widgets("Label:Create('L', i % 50, i % 40, 12, 8, panel)"), 2000);
MORVANTIS_GROWTH(ButtonCreateInOnePanel, Widgets("Button:Create('B', i % 50, i % 40, 12, 8, panel)"), 2000);

// Widgets released oldest first, each among all its younger siblings.
MORVANTIS_GROWTH(LabelReleaseOldestFirst, Window + R"(
    function Prepare(n)
        panel = Panel:Create(0, 0, 64, 48)
        widgets = {}
        for i = 1, n do widgets[i] = Label:Create('L', i % 50, i % 40, 12, 8, panel) end
    end
    function Work(n) for i = 1, n do widgets[i]:Release() end end
    function Finish(n) panel:Release() widgets = nil end
)", 2000);

// A choice box's items added one by one and read back.
MORVANTIS_GROWTH(ChoiceBoxItems, Window + R"(
    function Prepare(n) box = ChoiceBox:Create(0, 0, 64, 16) end
    function Work(n)
        for i = 1, n do box:AddItem("item") end
        for i = 0, n - 1 do box:GetItemText(i) end
        box:SelectItem(n - 1)
    end
    function Finish(n) box:Release() end
)", 20000);

// Sources made and cued among many waiting ones.
MORVANTIS_GROWTH(SourceCreate, Sounds + R"(
    function Work(n)
        sources = {}
        for i = 1, n do
            local source = Source:Create()
            source:SetSound(sound)
            source:Cue()
            sources[i] = source
        end
    end
    function Finish(n) for i = n, 1, -1 do sources[i]:Release() end sources = nil end
)", 5000);

// Sounds emitted by one entity, each among all it emitted before.
MORVANTIS_GROWTH(EmitSoundOnOneEntity, Sounds + R"(
    if not world then world = World:Create() end
    function Prepare(n) emitter = Pivot:Create() end
    function Work(n) for i = 1, n do emitter:EmitSound(sound, 50, 1, 1, true) end end
    function Finish(n) emitter:Release() end
)", 5000);

// Sources released oldest first, each among all those made after it.
MORVANTIS_GROWTH(SourceReleaseOldestFirst, Sounds + R"(
    function Prepare(n)
        sources = {}
        for i = 1, n do
            local source = Source:Create()
            source:SetSound(sound)
            source:SetLoopMode(true)
            source:Cue()
            sources[i] = source
        end
    end
    function Work(n) for i = 1, n do sources[i]:Release() end end
    function Finish(n) sources = nil end
)", 5000);

// An entity that emitted n looping sounds lets them all go when it is released.
MORVANTIS_GROWTH(EntityReleaseAfterEmitSound, Sounds + R"(
    if not world then world = World:Create() end
    function Prepare(n)
        emitter = Pivot:Create()
        for i = 1, n do emitter:EmitSound(sound, 50, 1, 1, true) end
    end
    function Work(n) emitter:Release() end
)", 5000);

BENCHMARK_MAIN();
