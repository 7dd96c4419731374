// Textures as a game's script sees them, through the player under Xvfb: TEX files on disk and in
// packages, their error lines, the cache, and raw pixels in strings.
#include "support/Harness.h"
#include "support/TextureWriter.h"

#include <gtest/gtest.h>

using namespace MorvantisTest;

namespace
{
    // Writes texture files into a temporary game folder, runs a Lua script in the player and
    // compares what it printed with the expected text. Files and script must be in place before
    // Run, which gives back the exit status and the output. Lua's print puts tabs between values,
    // so the expected strings spell out tabs and line ends, and many of them span several lines to
    // pin their order as well. Failed checks print the whole output, as the only trace of what the
    // script did.
    void WriteTex(GameRun& run, const std::string& name, const TextureFileLayout& layout)
    {
        WriteFile(run.game / name, TextureFileBytes(layout));
    }
}

TEST(TextureScript, BadFilesPrintTheirErrorAndGiveNil)
{
    GameRun run;
    // The default layout is a valid file; each layout below changes just the fields that its case
    // needs.
    TextureFileLayout good;
    WriteTex(run, "good.tex", good);
    TextureFileLayout magic;
    // The length is given because the text ends in a zero byte, which a plain C string would lose.
    magic.magic = std::string("TXE\0", 4);
    WriteTex(run, "magic.tex", magic);
    TextureFileLayout version;
    version.version = 2;
    WriteTex(run, "version.tex", version);
    TextureFileLayout size;
    // One byte less than the 64 that the loader works out for this texture.
    size.sizes = {63};
    WriteTex(run, "size.tex", size);
    TextureFileLayout count;
    // A full chain from 256 down to 1 has nine levels (256, 128, 64, 32, 16, 8, 4, 2, 1), so a
    // count of 8 is one short.
    count.width = count.height = 256;
    count.mipmaps = true;
    count.mipmapcount = 8;
    WriteTex(run, "count.tex", count);
    TextureFileLayout truncated;
    truncated.width = truncated.height = 64;
    truncated.truncate = 1;
    WriteTex(run, "truncated.tex", truncated);
    TextureFileLayout hugecount;
    // The header claims 1073741824 levels while a single record is written. The load must end in
    // the truncation error and not try to take in that many.
    hugecount.mipmapcount = 0x40000000;
    hugecount.records = 1;
    WriteTex(run, "hugecount.tex", hugecount);
    WriteFile(run.game / "garbage.tex", std::string(300, '\xAB'));
    WriteFile(run.game / "empty.tex", "");
    // Load returns the texture and the path it was given, so the path is printed even when the
    // texture is nil.
    run.Script(R"(
for _, name in ipairs({"good", "magic", "version", "size", "count", "truncated", "hugecount", "garbage", "empty", "missing"}) do
    local t, path = Texture:Load(name .. ".tex")
    print("result", name, t ~= nil, path)
end
local t = Texture:Load("")
print("empty path", t)
)");
    RunResult r = run.Run();
    EXPECT_EQ(r.status, 0) << r.output;
    std::string dir = run.game.Path();
    EXPECT_TRUE(Has(r, "Loading texture \"" + dir + "/good.tex\"...\nresult\tgood\ttrue\tgood.tex\n")) << r.output;
    struct Case
    {
        std::string name, error;
    } cases[] = {
        {"magic", "Error: Texture file header not found."},
        {"version", "Error: Unsupported texture file version."},
        {"size", "Error: Texture mipmap data size contained in file (63) does not match calculated mipmap data size (64)."},
        {"count", "Error: Texture mipmap count (8) does not match calculated mipmap count (9)."},
        {"truncated", "Error: Texture file is truncated."},
        {"hugecount", "Error: Texture file is truncated."},
        {"garbage", "Error: Texture file header not found."},
        {"empty", "Error: Texture file header not found."},
    };
    for (const Case& c : cases)
    {
        std::string path = dir + "/" + c.name + ".tex";
        // All four lines are matched as one string, so the specific error must come between the
        // loading line and the general failure, with nothing else in between.
        EXPECT_TRUE(Has(r, "Loading texture \"" + path + "\"...\n" + c.error + "\nError: Failed to load texture \"" +
                               path + "\"\nresult\t" + c.name + "\tfalse\t" + c.name + ".tex\n"))
            << c.name << "\n" << r.output;
    }
    // A file that is not found is named as the script gave it, without the game folder in front.
    EXPECT_TRUE(Has(r, "\nError: Failed to load texture \"missing.tex\"\nresult\tmissing\tfalse\tmissing.tex\n")) << r.output;
    EXPECT_TRUE(Has(r, "\nempty path\tnil\n")) << r.output;
    // Short files must be caught by the loader's own checks, before the stream has to report a
    // failed read.
    EXPECT_FALSE(Has(r, "Stream read error")) << r.output;
}

TEST(TextureScript, CacheCreateNewThumbnailsAndPackages)
{
    GameRun run;
    TextureFileLayout good;
    good.width = good.height = 8;
    WriteTex(run, "a.tex", good);
    WriteTex(run, "b.thb", good);
    TextureFileLayout bad;
    bad.version = 7;
    WriteTex(run, "bad.tex", bad);
    TempFolder content;
    WriteFile(content / "Materials/packed.tex", TextureFileBytes(good));
    // Zip runs inside the content folder, so the entry is named Materials/packed.tex, the very
    // path that the script loads.
    ASSERT_EQ(RunProgram({"/usr/bin/zip", "-q", "-r", run.game / "data.zip", "Materials"}, content.Path()).status, 0);
    run.Script(R"(
local a = Texture:Load("a.tex")
local b = Texture:Load("a.tex")
print("shared", a == b, a:GetRefCount())
local c = Texture:Load("a.tex", Asset.Unmanaged)
local d = Texture:Load("a.tex", Asset.Unmanaged)
print("unmanaged", c ~= a, c ~= d, c:GetRefCount())
d:Release()
print("released")
local thumb = Texture:Load("b.thb")
print("thumbnail", thumb ~= nil, thumb:GetWidth())
local e = Texture:Load("bad.tex", Asset.CreateNew)
local f = Texture:Load("bad.tex", Asset.CreateNew)
print("createnew", e ~= nil, e == f)
print("missing createnew", Texture:Load("nothere.tex", Asset.CreateNew))
local p = Texture:Load("Materials/packed.tex")
print("packed", p ~= nil, p and p:GetWidth())
)");
    RunResult r = run.Run();
    EXPECT_EQ(r.status, 0) << r.output;
    // Both loads give one shared object, which holds a reference for each of the two variables.
    EXPECT_TRUE(Has(r, "\nshared\ttrue\t2\n")) << r.output;
    // Unmanaged loads bypass the sharing, so d has a single reference and its Release deletes it
    // at once, before the script prints again.
    EXPECT_TRUE(Has(r, "\nunmanaged\ttrue\ttrue\t1\nDeleting texture \"" + run.game / "a.tex" + "\"\nreleased\n"))
        << r.output;
    EXPECT_TRUE(Has(r, "\nthumbnail\ttrue\t8\n")) << r.output;
    // The thumbnail loads without a loading line, unlike the .tex files.
    EXPECT_FALSE(Has(r, "b.thb\"...")) << r.output;
    // With CreateNew a broken file still gives a texture, and the second load returns that same
    // object.
    EXPECT_TRUE(Has(r, "Error: Unsupported texture file version.\ncreatenew\ttrue\ttrue\n")) << r.output;
    // CreateNew does not help when there is no file at all: the result is nil, followed by the
    // path.
    EXPECT_TRUE(Has(r, "\nError: Failed to load texture \"nothere.tex\"\nmissing createnew\tnil\tnothere.tex\n")) << r.output;
    EXPECT_TRUE(Has(r, "\npacked\ttrue\t8\n")) << r.output;
}

TEST(TextureScript, ScriptRows)
{
    GameRun run;
    run.Script(R"(
print("zero", Texture:Create(0, 64), Texture:Create(64, 64, Texture.RGBA, 0, 0))
local t = Texture:Create(4, 2)
print("made", t:GetWidth(), t:GetHeight(), t:GetFormat(), t:CountMipmaps(), t:GetMultisampleMode(), t:GetMipmapSize(0))
t:SetClampMode(true)
print("clamp", t:GetClampMode(), t:GetClampMode(1), t:GetClampMode(2))
Texture:SetLoadingMode(5)
print("constants", Texture.Lightmap, Texture.Displacement, Texture.RGBA8, Texture.RGBA, Texture.Managed, Texture.Cubemap)
print("settings", Texture:GetTrilinearFilterMode(), Texture:GetAnisotropy(), Texture:GetMaxAnisotropy() >= 1)
local pixels = ""
for i = 1, 32 do pixels = pixels .. string.char(i * 7 % 256) end
local copy = pixels
t:SetPixels(pixels)
local back = t:GetPixels(string.rep(" ", 32))
print("roundtrip", back == pixels, pixels == copy, #back)
local buffer = string.rep("z", 40)
local again = t:GetPixels(buffer)
print("untouched", buffer == string.rep("z", 40), again == pixels)
print("short get", pcall(t.GetPixels, t, "abc"))
print("short set", pcall(t.SetPixels, t, "abc"))
print("level", t:GetWidth(1), Texture:Create(8, 8, Texture.RGBA, 2):GetWidth(1))
t:SetFilter(Texture.Smooth) t:Bind(0) t:Bind(40)
print("filter", t:GetFilter())
local cube = Texture:CubeMap(16, 1)
print("cube", cube:GetWidth(), cube:GetHeight())
print("self", pcall(Texture.GetPixels, nil, "abc"))
)");
    RunResult r = run.Run();
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_TRUE(Has(r, "\nzero\tnil\tnil\n")) << r.output;
    // Four by two pixels at four bytes each make the 32 bytes of level 0, the length that the
    // pixel strings below are built to.
    EXPECT_TRUE(Has(r, "\nmade\t4\t2\t1\t1\t0\t32\n")) << r.output;
    // SetClampMode without an axis changes the first one alone, so axes 1 and 2 still read false.
    EXPECT_TRUE(Has(r, "\nclamp\ttrue\tfalse\tfalse\n")) << r.output;
    // Some names share a value: Lightmap and Displacement are both 3, RGBA8 and RGBA both 1.
    EXPECT_TRUE(Has(r, "\nconstants\t3\t3\t1\t1\t2\t4\n")) << r.output;
    EXPECT_TRUE(Has(r, "\nsettings\ttrue\t2\ttrue\n")) << r.output;
    // The bytes run from 7 to 224 in steps of 7, all different, so swapped channels or rows would
    // show.
    EXPECT_TRUE(Has(r, "\nroundtrip\ttrue\ttrue\t32\n")) << r.output;
    // Lua strings cannot change, so GetPixels returns a new one and leaves the buffer alone. A
    // 40-byte buffer is accepted, and the result is still the 32 bytes of the level.
    EXPECT_TRUE(Has(r, "\nuntouched\ttrue\ttrue\n")) << r.output;
    EXPECT_TRUE(Has(r, "\nshort get\tfalse\t")) << r.output;
    EXPECT_TRUE(Has(r, "Texture:GetPixels needs a string of 32 bytes for level 0, got 3.")) << r.output;
    EXPECT_TRUE(Has(r, "Texture:SetPixels needs a string of 32 bytes for level 0, got 3.")) << r.output;
    // Each level halves the width: 4 gives 2 and 8 gives 4.
    EXPECT_TRUE(Has(r, "\nlevel\t2\t4\n")) << r.output;
    EXPECT_TRUE(Has(r, "\nfilter\t1\n")) << r.output;
    EXPECT_TRUE(Has(r, "\ncube\t16\t16\n")) << r.output;
    // Calling with nil in place of the texture raises a script error that pcall can catch.
    EXPECT_TRUE(Has(r, "\nself\tfalse\t")) << r.output;
}

TEST(TextureScript, ReadBackOfAnUploadOnlyFormatIsAScriptError)
{
    GameRun run;
    // The string is sized by GetMipmapSize, so it passes the length check and the pixel format is
    // what stops the call.
    run.Script("local t = Texture:Create(4, 4, 2)\n"
               "print('get', pcall(t.GetPixels, t, string.rep('x', t:GetMipmapSize(0))))\nprint('went on')\n");
    RunResult r = run.Run();
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_TRUE(Has(r, "get\tfalse\t")) << r.output;
    EXPECT_TRUE(Has(r, "Texture:GetPixels cannot read back pixel format 2.")) << r.output;
    // The line after pcall must still run, which shows that the error stayed inside the script and
    // did not end the player.
    EXPECT_TRUE(Has(r, "\nwent on\n")) << r.output;
    EXPECT_FALSE(Has(r, "Unknown pixel format.")) << r.output;
}
