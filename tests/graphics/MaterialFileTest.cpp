// Materials: defaults, Reset and Copy, named values, the ".mat" reader and its path rules, and
// the lookup of a material for a texture name.
#include "core/Asset.h"
#include "core/Bank.h"
#include "core/BankStream.h"
#include "core/FileSystem.h"
#include "core/System.h"
#include "graphics/Material.h"
#include "graphics/MaterialFile.h"
#include "support/Harness.h"
#include "EngineDriver.h"
#include "../core/InFolder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using namespace Morvantis;
using namespace MorvantisTest;

namespace
{
    // A material at the given path read from the text.
    Material* Read(const std::string& text, const std::string& path = "/g/Materials/Rock/rock.mat", int flags = 0,
                   uint64_t source = 0)
    {
        // The caller owns the returned material and must Release it. Path and source id are set
        // before the read, because "./" values in a material file resolve against them.
        Material* material = new Material;
        material->path = path;
        material->sourceid = source;
        Bank* bank = Bank::Create(int(text.size()));
        // memcpy from or to a null pointer is undefined even for zero bytes, so an empty text
        // skips the copy.
        if (!text.empty()) memcpy(bank->buf, text.data(), text.size());
        BankStream* stream = BankStream::Create(bank, true);
        MaterialFile::Read(material, stream, flags);
        stream->Release();
        return material;
    }
}

TEST(MaterialTest, DefaultsResetAndCopy)
{
    Material* material = new Material;
    EXPECT_EQ(material->GetColor(0), Vec4(1, 1, 1, 1));
    EXPECT_EQ(material->GetColor(1), Vec4(0.5f, 0.5f, 0.5f, 0.5f));
    EXPECT_EQ(material->GetColor(2), Vec4(0, 0, 0, 0));
    // A new material reads 2 here while Reset leaves 0, so this field tells a fresh material from
    // a reset one; the reload test below relies on that too.
    EXPECT_EQ(material->GetExtraMode(), 2);
    EXPECT_EQ(material->drawmode, -1);
    EXPECT_TRUE(material->GetShadowMode());
    EXPECT_EQ(material->GetLightingMode(), 2);

    // Out-of-range colour and shader indices are ignored and read as defaults.
    material->SetColor(9, 9, 9, 9, 3);
    material->SetColor(9, 9, 9, 9, -1);
    EXPECT_EQ(material->GetColor(3), Vec4(0, 0, 0, 0));
    // The cast selects the overload that takes a shader pointer, which a bare nullptr would not
    // state.
    material->SetShader(static_cast<Shader*>(nullptr), 5);
    EXPECT_EQ(material->GetShader(5), nullptr);
    EXPECT_EQ(material->GetShader(-1), nullptr);
    // With no texture set the material still reports a size.
    EXPECT_EQ(material->GetWidth(), 1024);
    EXPECT_EQ(material->GetHeight(), 1024);
    EXPECT_EQ(material->GetDepth(), 1);

    // The short form writes colour 0 and fills in an alpha of 1.
    material->SetColor(0.25f, 0.5f, 0.75f);
    EXPECT_EQ(material->GetColor(0), Vec4(0.25f, 0.5f, 0.75f, 1));
    material->SetBlendMode(3);
    // From here each value differs from its default, so the checks on the copy can tell what was
    // carried over from what started fresh.
    material->SetDepthTestMode(false);
    material->SetDepthMaskMode(false);
    material->SetFloat("gloss", 1);
    material->drawmode = 0;
    material->SetMappingScale(2, 3, 4);
    EXPECT_EQ(material->mappingmatrix.j.y, 3);

    // Copy is partial: blend mode and colour come along, while depth test, depth mask, named
    // values, draw mode and mapping scale are those of a new material.
    Material* copy = material->Copy();
    EXPECT_EQ(copy->GetBlendMode(), 3);
    EXPECT_EQ(copy->GetColor(0), Vec4(0.25f, 0.5f, 0.75f, 1));
    EXPECT_TRUE(copy->GetDepthTestMode());
    EXPECT_TRUE(copy->GetDepthMaskMode());
    EXPECT_FALSE(copy->HasValue("gloss"));
    EXPECT_EQ(copy->drawmode, -1);
    EXPECT_EQ(copy->GetMappingScale(), Vec3(1, 1, 1));
    copy->Release();

    material->Reset();
    EXPECT_EQ(material->GetColor(0), Vec4(1, 1, 1, 1));
    EXPECT_EQ(material->GetBlendMode(), 0);
    EXPECT_FALSE(material->HasValue("gloss"));
    EXPECT_EQ(material->GetExtraMode(), 0);
    // Switches Reset does not own keep their value.
    EXPECT_FALSE(material->GetDepthTestMode());
    // Reset leaves the draw mode at the 0 set above, whereas the copy went back to -1.
    EXPECT_EQ(material->drawmode, 0);
    material->Release();
}

TEST(MaterialTest, NamedValuesReadOnlyAsTheirType)
{
    Material* material = new Material;
    material->SetFloat("a", 1);
    EXPECT_EQ(material->GetFloat("a"), 1);
    // A value is kept with its type. Reading it through the getter of another type gives zeros,
    // not a conversion of the first component.
    EXPECT_EQ(material->GetVec2("a").x, 0);
    material->SetVec3("b", Vec3(1, 2, 3));
    EXPECT_EQ(material->GetFloat("b"), 0);
    EXPECT_EQ(material->GetVec3("b"), Vec3(1, 2, 3));
    // Setting an existing name with another type replaces the value, so the Vec3 stored before is
    // gone and its getter falls back to zeros.
    material->SetVec4("b", 4, 3, 2, 1);
    EXPECT_EQ(material->GetVec3("b"), Vec3(0, 0, 0));
    EXPECT_EQ(material->GetVec4("b"), Vec4(4, 3, 2, 1));
    EXPECT_EQ(material->GetMat4("missing"), Mat4());
    // The read of the missing name just above must not have created it.
    EXPECT_FALSE(material->HasValue("missing"));
    material->Release();
}

TEST(MaterialFileTest, LinesSetTheirFields)
{
    Material* m = Read("Diffuse = 1,0.5,0.25\n"
                       "castshadows=true\n"
                       "blendmode=0x3\n"
                       "user:gloss =0.5\n"
                       "User:x=1\n"
                       "user:five=1,2,3,4,5\n"
                       "user:pair=1,2\n"
                       "specular=0.25\n"
                       "mappingscale=2\n"
                       "drawmode=0\n"
                       "zsort=2\n"
                       "texturemode=5\n"
                       "decalmode=4\n"
                       "=12\n"
                       "depthtest=\n"
                       "no equals sign here\n");
    // A short list is filled up with its last number: 1,0.5,0.25 gets an alpha of 0.25, and below
    // a single 0.25 or 2 fills each component. The key matches in spite of its capital and the
    // spaces around the equals sign.
    EXPECT_EQ(m->GetColor(0), Vec4(1, 0.5f, 0.25f, 0.25f));
    // Shadows are on by default, so this shows that the line was applied and that the word true
    // reads as off; numbers, decimal or hexadecimal as in 0x3, are what the reader understands.
    EXPECT_FALSE(m->GetShadowMode());
    EXPECT_EQ(m->GetBlendMode(), 3);
    // The name of a user value runs right up to the equals sign, so the space before it belongs to
    // the name and "gloss" alone finds nothing.
    EXPECT_TRUE(m->HasValue("gloss "));
    EXPECT_EQ(m->GetFloat("gloss "), 0.5f);
    EXPECT_FALSE(m->HasValue("gloss"));
    // The user: prefix, unlike the key Diffuse, must be in lower case.
    EXPECT_FALSE(m->HasValue("x"));
    // Five components fit no value type and the line is dropped; two make a Vec2.
    EXPECT_FALSE(m->HasValue("five"));
    EXPECT_EQ(m->GetVec2("pair").y, 2);
    EXPECT_EQ(m->GetColor(1), Vec4(0.25f, 0.25f, 0.25f, 0.25f));
    EXPECT_EQ(m->GetMappingScale(), Vec3(2, 2, 2));
    // The file's scale is stored without rebuilding the matrix, unlike SetMappingScale, which put
    // its y scale into j.y in the first test.
    EXPECT_EQ(m->mappingmatrix, Mat4());
    EXPECT_EQ(m->drawmode, 0);
    EXPECT_TRUE(m->GetSortMode());
    // A texture mode of 5 ends up as 1, while the decal mode keeps its 4 as written.
    EXPECT_EQ(m->texturemode, 1);
    EXPECT_EQ(m->GetDecalMode(), 4);
    // An empty value leaves the default in place, and lines lacking a key or an equals sign do not
    // fail the read.
    EXPECT_TRUE(m->GetDepthTestMode());
    m->Release();
}

TEST(MaterialFileTest, TextureAndShaderPathRules)
{
    InFolder in("/tmp");
    // Read after the folder change, since textures without "./" are expected under whatever folder
    // GetDir reports.
    std::string cwd = FileSystem::GetDir();
    const std::string material = "/g/Materials/Rock/rock.mat";
    struct TextureCase
    {
        const char* value;
        std::string expected;
    };
    // "./" and "abstract::" mean the material's own folder, other paths the working folder. For
    // "abstract::grass.DDS",12 the quotes, the number and the prefix go, and .DDS in either case
    // becomes .tex, giving grass.tex beside rock.mat.
    const TextureCase textures[] = {
        {"./stone.dds", "/g/Materials/Rock/stone.tex"},
        {"Materials/Rock/stone.tex", cwd + "/Materials/Rock/stone.tex"},
        {"\"abstract::grass.DDS\",12", "/g/Materials/Rock/grass.tex"},
        {"a\\b\\c.tex", cwd + "/a/b/c.tex"},
        {"\"\"", ""},
    };
    for (const TextureCase& c : textures) EXPECT_EQ(MaterialFile::TexturePath(c.value, material), c.expected) << c.value;

    struct ShaderCase
    {
        const char* value;
        std::string materialpath;
        uint64_t materialsource;
        std::string expected;
        uint64_t source;
    };
    // Unlike textures, shader paths without "./" stay relative, and the number after the comma is
    // kept as the source id.
    const ShaderCase shaders[] = {
        {"./my.shader", material, 0, "/g/Materials/Rock/my.shader", 0},
        {"Shaders/Model/diffuse.shader", material, 0, "Shaders/Model/diffuse.shader", 0},
        {"\"Shaders/x.shader\",12", material, 0, "Shaders/x.shader", 12},
        // With a source id, "./" shaders are the bare name in that source.
        {"./x.shader", "/g/Rock/rock.mat", 55, "x.shader", 55},
    };
    for (const ShaderCase& c : shaders)
    {
        // No case expects 99, so a ShaderPath that leaves the source unwritten fails even where 0
        // is expected.
        uint64_t source = 99;
        EXPECT_EQ(MaterialFile::ShaderPath(c.value, c.materialpath, c.materialsource, source), c.expected) << c.value;
        EXPECT_EQ(source, c.source) << c.value;
    }
}

TEST_F(EngineDriverTest, MaterialReloadReadsTheFileAfterReset)
{
    TempFolder folder;
    // Windows line ends must not stick to the values, and the last line has to count without a
    // line end.
    WriteFile(folder / "Rock/rock.mat", "blendmode=2\r\ntexture0=./stone.dds\r\ndepthtest=0");
    Material* m = new Material;
    EXPECT_FALSE(m->Reload(0));
    // A mode other than the file's 2, so that the check after the reload proves the file was read.
    m->SetBlendMode(4);
    m->path = folder / "Rock/rock.mat";
    ASSERT_TRUE(m->Reload(0));
    EXPECT_EQ(m->GetBlendMode(), 2);
    EXPECT_FALSE(m->GetDepthTestMode());
    EXPECT_NE(m->filetime, 0);
    // The file does not mention this mode; 0 instead of a new material's 2 shows that Reset ran
    // first.
    EXPECT_EQ(m->GetExtraMode(), 0);
    m->path = folder / "missing.mat";
    EXPECT_FALSE(m->Reload(0));
    // A failed reload is not harmless to the material: the reset has already happened, so the
    // blend mode drops from 2 to 0.
    EXPECT_EQ(m->GetBlendMode(), 0);
    m->path = "";
    m->Release();
}

TEST(MaterialLookupTest, FindsTheMaterialOfATextureName)
{
    TempFolder folder;
    // The texture names below are relative, so the lookup has to run with the temporary folder as
    // working folder.
    InFolder in(folder.Path());
    struct Case
    {
        const char* name;
        std::vector<std::string> files;
        std::string texture, expected;
    };
    // The full name is tried before the shortened one, and just one suffix is cut:
    // crate_normal_diffuse becomes crate_normal and stops there, though crate.mat exists too. The
    // last found cases drop the folder and look for the bare name in the working folder.
    const Case cases[] = {
        {"beside the texture", {"Models/Rock/rock_diffuse.mat", "Models/Rock/rock.mat"}, "Models/Rock/rock_diffuse.tex",
         "Models/Rock/rock_diffuse.mat"},
        {"suffix cut", {"Models/Rock/rock.mat"}, "Models/Rock/rock_diffuse.tex", "Models/Rock/rock.mat"},
        {"diff", {"Models/Rock/rock.mat"}, "Models/Rock/rockdiff.tex", "Models/Rock/rock.mat"},
        {"case matters", {"Models/Rock/rock.mat"}, "Models/Rock/rock_DIFFUSE.tex", ""},
        {"one suffix only", {"crate_normal.mat", "crate.mat"}, "crate_normal_diffuse.tex", "crate_normal.mat"},
        {"bare name in the working folder", {"rock-d.mat"}, "rock-d.tex", "rock-d.mat"},
        {"bare shortened name in the working folder", {"rock.mat"}, "rock-d.tex", "rock.mat"},
        {"name under the bare name", {"rock_bump.mat"}, "Models/rock_bump.tex", "rock_bump.mat"},
        {"nothing", {}, "Models/none.tex", ""},
    };
    for (const Case& c : cases)
    {
        for (const std::string& file : c.files) WriteFile(folder / file, "blendmode=1\n");
        EXPECT_EQ(Material::FindForTexture(c.texture), c.expected) << c.name;
        // Files left behind would answer for later cases: "case matters" expects nothing, yet
        // rock.mat from the case before differs from its texture name only by a suffix.
        for (const std::string& file : c.files) FileSystem::DeleteFile(folder / file);
    }
}
