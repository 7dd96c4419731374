// The terrain shaders under content/: each says what it reads and writes, opens its two stages
// with "#version 400", and links on the real driver, the clipmap shader with any of its variants'
// defines and built for any drawn layer's features.
#include "core/System.h"
#include "graphics/Shader.h"
#include "graphics/ShaderVariants.h"
#include "render/GraphicsDriver.h"
#include "render/opengl/OpenGL2Shader.h"
#include "support/Harness.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Morvantis;
using namespace MorvantisTest;

namespace
{
    std::string printed;
    void Capture(const char* text) { printed += std::string(text) + "\n"; }

    const char* const names[] = {"terrain", "terrain_lowres", "textured", "textured_lowres", "solid",
                                 "wireframe", "clipmap", "clear", "stamp", "updatenormals"};
}

TEST(TerrainShaders, EachFileSaysWhatItReadsAndLinks)
{
    TempFolder home;
    setenv("HOME", home.Path().c_str(), 1);
    System::printenabled = true;
    GraphicsDriver::GetCurrent();
    printed.clear();
    System::AddHook(1, reinterpret_cast<void*>(&Capture));
    // The clipmap shader with no define, with every layer feature of the group, and built for a
    // drawn layer of each set of features.
    std::vector<std::string> clipmapdefines = {std::string()};
    const std::string every = "#define TERRAIN_LAYER_DIFFUSE0\n#define TERRAIN_LAYER_DIFFUSE1\n"
                              "#define TERRAIN_LAYER_DIFFUSE2\n#define TERRAIN_LAYER_DIFFUSE3\n"
                              "#define TERRAIN_LAYER_NORMAL0\n#define TERRAIN_LAYER_NORMAL1\n"
                              "#define TERRAIN_LAYER_NORMAL2\n#define TERRAIN_LAYER_NORMAL3\n"
                              "#define TERRAIN_LAYER_DISPLACEMENT0\n#define TERRAIN_LAYER_DISPLACEMENT1\n"
                              "#define TERRAIN_LAYER_DISPLACEMENT2\n#define TERRAIN_LAYER_DISPLACEMENT3\n";
    clipmapdefines.push_back(every);
    for (int features = 0; features < ShaderVariants::ClipmapLayerFeatures; ++features)
        clipmapdefines.push_back(ShaderVariants::GetClipmapLayerDefines(features));
    EXPECT_EQ(clipmapdefines.back(), "#define CLIPMAP_LAYER\n#define CLIPMAP_FIRST\n#define CLIPMAP_SIDELOOKUPS\n"
                                     "#define CLIPMAP_LOOKUPMIX\n#define CLIPMAP_NORMALTEXTURE\n"
                                     "#define CLIPMAP_DISPLACEMENT\n");
    for (const char* name : names)
    {
        std::string path = ContentPath(std::string("Shaders/Terrain/") + name + ".shader");
        SCOPED_TRACE(path);
        std::string text = ReadFile(path);
        ASSERT_FALSE(text.empty());
        std::string header = text.substr(0, text.find('@'));
        EXPECT_EQ(header.compare(0, 2, "# "), 0);
        EXPECT_NE(header.find("# Reads:"), std::string::npos);
        EXPECT_NE(header.find("# Writes"), std::string::npos);
        EXPECT_NE(text.find("@OpenGL4.Vertex\n#version 400\n"), std::string::npos);
        EXPECT_NE(text.find("@OpenGL4.Fragment\n#version 400\n"), std::string::npos);

        for (const std::string& defines : clipmapdefines)
        {
            if (!defines.empty() && std::string(name) != "clipmap") continue;
            printed.clear();
            Shader* shader = Shader::Load(path, Asset::Unmanaged, defines);
            ASSERT_NE(shader, nullptr);
            EXPECT_NE(static_cast<OpenGL2Shader*>(shader)->program, 0u) << printed;
            shader->Release();
        }
    }
    System::RemoveHook(1, reinterpret_cast<void*>(&Capture));
}
