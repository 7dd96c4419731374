// The Font class as scripts see it: constants, the two Load forms with their results and their
// overload chain, measuring, and nil where the stream form needs a stream.
#include "ScriptState.h"

#include "core/FileSystem.h"
#include "core/System.h"
#include "graphics/Font.h"
#include "render/GraphicsDriver.h"
#include "support/Harness.h"

#include <gtest/gtest.h>

using namespace MorvantisTest;
using Morvantis::GraphicsDriver;

namespace
{
    const std::string DejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

    // Fonts need a driver to own and cache them; this one has no GL.
    class FontApi : public testing::Test
    {
    protected:
        GraphicsDriver* driver = new GraphicsDriver;
        GraphicsDriver* previous = GraphicsDriver::current;
        ScriptState s;

        FontApi()
        {
            GraphicsDriver::SetCurrent(driver);
            Morvantis::SetPrintEnabled(false);
        }
        ~FontApi() override
        {
            Morvantis::SetPrintEnabled(true);
            GraphicsDriver::SetCurrent(previous);
            // The fonts the scripts loaded stay with no owner to use; nothing collects them.
            delete driver;
        }
    };
}

TEST_F(FontApi, ConstantsAndLoadForms)
{
    EXPECT_EQ(s.Eval("Font.Pixel, Font.Smooth, Font.LCD, Font.English"), "0, 1, 2, 0");
    // The path form: the font and the path; style 1 and charset 0 by default; cached by size.
    ASSERT_EQ(s.Run("font, path = Font:Load('" + DejaVu + "', 12)"), "");
    EXPECT_EQ(s.Eval("path, font:GetClassName(), font.path"), DejaVu + ", Font, " + DejaVu);
    EXPECT_EQ(s.Eval("Font:Load('" + DejaVu + "', 12, Font.Smooth, Font.English) == font"), "true");
    EXPECT_EQ(s.Eval("Font:Load('" + DejaVu + "', 14) ~= font"), "true");
    EXPECT_EQ(s.Eval("font:GetRefCount()"), "2");
    auto* font = static_cast<Morvantis::Font*>(driver->FindAsset(DejaVu + "|12|1|0", 0));
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(s.Eval("font:GetHeight()"), std::to_string(font->GetHeight()));
    // GetTextWidth gives the width and the text back, DrawText the text only.
    EXPECT_EQ(s.Eval("font:GetTextWidth('ab')"), std::to_string(font->GetTextWidth("ab")) + ", ab");
    EXPECT_EQ(s.Eval("select('#', font:DrawText('ab', 1, 2)), font:DrawText('ab', 1, 2, 2)"), "1, ab");
    EXPECT_EQ(s.Eval("Font:Load('missing.ttf', 12)"), "nil, missing.ttf");

    // The stream form: one result, the font, not cached.
    ASSERT_EQ(s.Run("stream = FileSystem:ReadFile('" + DejaVu + "')"), "");
    EXPECT_EQ(s.Eval("select('#', Font:Load(stream, 12, Font.Pixel))"), "1");
    ASSERT_EQ(s.Run("stream:Seek(0) other = Font:Load(stream, 12)"), "");
    EXPECT_EQ(s.Eval("other ~= font, other.path, other:GetHeight()"), "true, , " + std::to_string(font->GetHeight()));
    EXPECT_EQ(s.Run("other:Release() stream:Release()"), "");
}

TEST_F(FontApi, NilIsThePathAndWrongArgumentsEndInTheArgumentError)
{
    // Nil where the path or the stream is: the empty path, which loads nothing (a mistyped path
    // variable), not the stream form's argument error.
    EXPECT_EQ(s.Eval("Font:Load(nil, 12)"), "nil, ");
    struct Case
    {
        const char* script;
        const char* error;
    } cases[] = {
        // Mismatches fall back to the path form, whose error ends the chain.
        {"Font:Load()", "error in function 'Load'.\n     argument #2 is '[no object]'; 'string' expected.\n"},
        {"Font:Load('a.ttf')", "error in function 'Load'.\n     argument #3 is '[no object]'; 'number' expected.\n"},
        {"Font:Load(Vec3(), 12)", "error in function 'Load'.\n     argument #2 is 'Vec3'; 'string' expected.\n"},
        {"Font.Load('a.ttf', 12)", "error in function 'Load'.\n     argument #1 is 'string'; 'Font' expected.\n"},
        {"Font.GetHeight(nil)", "invalid 'self' in function 'GetHeight'"},
    };
    for (const Case& c : cases) EXPECT_EQ(WithoutPosition(s.Run(c.script)), c.error) << c.script;
    EXPECT_TRUE(driver->assetcache[0].empty());
}
