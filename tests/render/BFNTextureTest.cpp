// The best-fit-normal cube map every camera binds to unit 15: the shipped file is a cube map of the
// expected layout; a missing or flat one prints its message and leaves the unit unbound.
#include "core/FileSystem.h"
#include "core/System.h"
#include "entities/Camera.h"
#include "graphics/Texture.h"
#include "render/Buffer.h"
#include "render/GraphicsDriver.h"
#include "scene/World.h"
#include "support/Harness.h"
#include "support/TextureWriter.h"
#include "../core/InFolder.h"

#include <gtest/gtest.h>

#include <GL/glew.h>

#include <cstdlib>
#include <filesystem>

using namespace Morvantis;
using namespace MorvantisTest;

namespace
{
    struct BFNCase
    {
        // Shown through SCOPED_TRACE, so a failing check tells which row it belongs to.
        const char* name;
        // 0 the shipped file, 1 none, 2 a flat 4 x 4 texture under the name
        int file;
        // Whether unit 15 must hold a cube map once the camera has rendered.
        bool bound;
        // Text that must appear in the output; null means the output must not contain "Error:" at
        // all.
        const char* message;
    };

    // A binding query answers for the active unit only, so unit 15 is made active first. Unit 0 is
    // made active again afterwards, as the rest of the test expects.
    GLint BoundOnUnit15(GLenum binding)
    {
        GLint name = 0;
        glActiveTexture(GL_TEXTURE15);
        glGetIntegerv(binding, &name);
        glActiveTexture(GL_TEXTURE0);
        return name;
    }
}

// The shipped file: one level of 64 x 64 one-byte faces, every factor in (0, 1].
TEST(BFNTexture, ShippedFileIsACubeMap)
{
    std::string bytes = ReadFile(SourcePath("content/Materials/Common/bfn.tex"));
    // 4 tag bytes + 48 + 12 + 24576 face bytes = 24640. This is an ASSERT because the checks below
    // read fixed offsets.
    ASSERT_EQ(bytes.size(), 4u + 12 * 4 + 3 * 4 + 6 * 64 * 64);
    auto field = [&bytes](int n) { return *reinterpret_cast<const int32_t*>(bytes.data() + 4 + 4 * n); };
    // The explicit length 4 keeps the zero byte; without it the string would end after "TEX".
    EXPECT_EQ(bytes.substr(0, 4), std::string("TEX\0", 4));
    EXPECT_EQ(field(1), Texture::Intensity);
    EXPECT_EQ(field(2), Texture::Cubemap);
    EXPECT_EQ(field(3), 64);
    EXPECT_EQ(field(11), 1);
    // The faces start at byte 4 + 48 + 12 = 64. A zero byte there would be a factor of 0.
    for (size_t i = 64; i < bytes.size(); ++i) ASSERT_NE(bytes[i], '\0') << i;
}

TEST(BFNTexture, CameraBindsOnlyACubeMapToUnit15)
{
    const BFNCase cases[] = {
        {"shipped", 0, true, nullptr},
        {"missing", 1, false, "Error: Required texture \"Materials/Common/bfn.tex\" is missing."},
        {"flat", 2, false, "Error: BFN texture must be a cubemap."},
    };
    for (const BFNCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        TempFolder game, home;
        setenv("HOME", home.Path().c_str(), 1);
        CopyContent(game.Path());
        std::string path = game / "Materials/Common/bfn.tex";
        if (c.file == 1) std::filesystem::remove(path);
        if (c.file == 2) WriteFile(path, TextureFileBytes(TextureFileLayout()));
        InFolder in(game.Path());
        GraphicsDriver* driver = GraphicsDriver::GetCurrent();
        ASSERT_NE(driver, nullptr);
        World* world = World::Create();
        Buffer* buffer = Buffer::Create(64, 48);
        ASSERT_NE(buffer, nullptr);
        buffer->Enable();
        // Bindings belong to the context and outlive a row, so both targets are emptied first.
        // Otherwise the cube map of the "shipped" row could still be found in the two rows that
        // expect none.
        glActiveTexture(GL_TEXTURE15);
        glBindTexture(GL_TEXTURE_CUBE_MAP, 0);
        glBindTexture(GL_TEXTURE_2D, 0);
        glActiveTexture(GL_TEXTURE0);

        // The capture spans both creation and rendering, so the message is caught whichever of the
        // two prints it.
        testing::internal::CaptureStdout();
        Camera* camera = Camera::Create();
        camera->Render(nullptr);
        std::string out = testing::internal::GetCapturedStdout();
        if (c.message)
            EXPECT_NE(out.find(c.message), std::string::npos) << out;
        else
            EXPECT_EQ(out.find("Error:"), std::string::npos) << out;
        EXPECT_EQ(BoundOnUnit15(GL_TEXTURE_BINDING_CUBE_MAP) != 0, c.bound);
        // The flat texture must not end up on the unit's 2D target either.
        EXPECT_EQ(BoundOnUnit15(GL_TEXTURE_BINDING_2D), 0);

        camera->Release();
        world->Release();
        Buffer::SetCurrent(nullptr);
        buffer->Release();
    }
}
