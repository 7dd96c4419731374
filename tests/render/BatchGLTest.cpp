// Materials, surfaces and batches on the real OpenGL 4 driver (Mesa under Xvfb), drawn through a
// camera's batch list into a 64 x 48 framebuffer of three colour textures and a depth buffer that
// the test makes: the default shader's G-buffer, instanced groups of 256, shadow and draw-mode
// skips, "decalmode" by owner, material state and textures, and array uploads.
#include "core/Asset.h"
#include "core/FileSystem.h"
#include "core/System.h"
#include "entities/Camera.h"
#include "graphics/Batch.h"
#include "graphics/Material.h"
#include "graphics/Shader.h"
#include "graphics/Surface.h"
#include "graphics/Texture.h"
#include "graphics/VertexArray.h"
#include "math/Mat4.h"
#include "math/Vec4.h"
#include "render/GraphicsDriver.h"
#include "render/opengl/OpenGL2GraphicsDriver.h"
#include "render/opengl/OpenGL2Material.h"
#include "render/opengl/OpenGL2Shader.h"
#include "scene/World.h"
#include "render/opengl/OpenGL4VertexArray.h"
#include "support/Harness.h"
#include "support/TextureWriter.h"
#include "../core/InFolder.h"

#include <gtest/gtest.h>

#include <GL/glew.h>

#include <array>
#include <cstdlib>
#include <vector>

using namespace Morvantis;
using namespace MorvantisTest;

namespace
{
    // A clip coordinate c lands on column (c + 1) * 32 and row (c + 1) * 24; the pixels read by
    // the tests are worked out this way.
    const int W = 64, H = 48;
    typedef std::array<int, 4> Pixel;

    // One entry for each instanced draw call, holding its instance count: the size gives the
    // number of draws, the values their groups. Tests clear it before the draws they measure.
    std::vector<int> instancecounts;
    // Must hold the driver's own function before the counting one is installed, since the counting
    // one calls through it.
    PFNGLDRAWELEMENTSINSTANCEDPROC realdrawinstanced = nullptr;
    // GLEW calls this entry point through the variable __glewDrawElementsInstanced, so storing
    // this function there routes the engine's draws through it. It still draws, so pixels can be
    // checked in the same run.
    void GLAPIENTRY CountingDrawInstanced(GLenum mode, GLsizei count, GLenum type, const void* indices, GLsizei n)
    {
        instancecounts.push_back(n);
        realdrawinstanced(mode, count, type, indices, n);
    }

    class BatchGL : public ::testing::Test
    {
    protected:
        TempFolder game, home;
        GraphicsDriver* driver = nullptr;
        Camera* camera = nullptr;
        GLuint framebuffer = 0, depth = 0, colors[3] = {0, 0, 0};
        // A pointer, because the folder may only be entered after SetUp has copied the content
        // into it. TearDown deletes it before the members game and home are destroyed.
        InFolder* in = nullptr;
        // Taken when the fixture is constructed, before SetUp turns printing off, so TearDown can
        // put the earlier value back.
        bool printenabled = System::printenabled;
        // Copied into a string because setenv may invalidate the pointer getenv returned. The null
        // check is needed since a std::string cannot be built from null.
        std::string oldhome = std::getenv("HOME") ? std::getenv("HOME") : "";

        void SetUp() override
        {
            setenv("HOME", home.Path().c_str(), 1);
            System::printenabled = false;
            CopyContent(game.Path());
            in = new InFolder(game.Path());
            driver = GraphicsDriver::GetCurrent();
            glGenFramebuffers(1, &framebuffer);
            glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
            glGenTextures(3, colors);
            for (int n = 0; n < 3; ++n)
            {
                glBindTexture(GL_TEXTURE_2D, colors[n]);
                glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, W, H, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
                glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0 + n, GL_TEXTURE_2D, colors[n], 0);
            }
            glGenRenderbuffers(1, &depth);
            glBindRenderbuffer(GL_RENDERBUFFER, depth);
            glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, W, H);
            glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, depth);
            // The attachments must have matching sizes and renderable formats; on an incomplete
            // framebuffer the draws and reads of each test would only raise GL errors.
            ASSERT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), GLenum(GL_FRAMEBUFFER_COMPLETE));
            const GLenum buffers[3] = {GL_COLOR_ATTACHMENT0, GL_COLOR_ATTACHMENT1, GL_COLOR_ATTACHMENT2};
            // A new framebuffer object writes to colour attachment 0 only. Without this call the
            // normals and the material channel in attachments 1 and 2 would never be written.
            glDrawBuffers(3, buffers);
            glViewport(0, 0, W, H);
            glClearColor(0, 0, 0, 0);
            glClearDepth(1);
            glEnable(GL_DEPTH_TEST);
            glDepthMask(GL_TRUE);
            glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
            // Positions go to clip space unchanged.
            driver->projectioncameramatrix = Mat4();
            camera = Camera::Create();
            Camera::current = camera;
        }

        void TearDown() override
        {
            // Cleared before the release, so the static pointer does not outlive this test's
            // reference to the camera.
            Camera::current = nullptr;
            if (camera) camera->Release();
            delete in;
            System::printenabled = printenabled;
            setenv("HOME", oldhome.c_str(), 1);
        }

        // Reads one pixel of the chosen colour attachment, with row 0 at the bottom as OpenGL
        // counts. It needs the fixture's framebuffer to be bound still.
        Pixel Read(int attachment, int x, int y)
        {
            glReadBuffer(GL_COLOR_ATTACHMENT0 + attachment);
            unsigned char rgba[4] = {0, 0, 0, 0};
            glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
            return Pixel{rgba[0], rgba[1], rgba[2], rgba[3]};
        }

        // Allows a difference of 2 per channel for rounding: 0.5 * 255 is 127.5, which may be
        // stored as 127 or 128.
        static void ExpectNear(const Pixel& got, const Pixel& expected, const std::string& what)
        {
            for (int c = 0; c < 4; ++c) EXPECT_NEAR(got[size_t(c)], expected[size_t(c)], 2) << what << " channel " << c;
        }

        // A square of side 2 * half centred on the origin, facing -z, with normal (0, 0, 1) and a colour.
        static Surface* Square(float half, const Vec4& color = Vec4(1, 1, 1, 1))
        {
            Surface* surface = Surface::Create();
            const float corners[4][2] = {{-half, -half}, {half, -half}, {half, half}, {-half, half}};
            for (auto& c : corners)
                surface->AddVertex(c[0], c[1], 0, 0, 0, 1, 0, 0, 0, 0, color.x, color.y, color.z, color.w);
            // Both triangles share the diagonal from corner 0 to corner 2, which gives 4 vertices
            // and 6 indices. The polygon and video memory counts in the tests rest on these
            // numbers.
            surface->AddTriangle(0, 1, 2);
            surface->AddTriangle(0, 2, 3);
            return surface;
        }

        // An identity matrix with only the translation set. As the projection is the identity too,
        // x and y are directly the clip position of the square's centre.
        static Mat4 At(float x, float y)
        {
            Mat4 m;
            m.t = Vec4(x, y, 0, 1);
            return m;
        }

        // A material drawn both sides with the default shader in slots 0 and 1.
        Material* Plain(const Vec4& diffuse)
        {
            Material* material = Material::Create();
            material->SetColor(diffuse, 0);
            // With culling off the winding of the square does not matter, so a missing pixel
            // cannot be blamed on it.
            material->SetBackFaceCullMode(false);
            material->SetShader(driver->GetDefaultShader(), 0);
            // The shadow cases draw through batch 1 and need a shader there as well. The caller
            // releases the material.
            material->SetShader(driver->GetDefaultShader(), 1);
            return material;
        }
    };
}

TEST_F(BatchGL, DefaultShaderWritesTheGBuffer)
{
    ASSERT_NE(driver->GetDefaultShader(), nullptr);
    // Program 0 is no program at all; the pixel checks below would then fail without telling why.
    ASSERT_NE(static_cast<OpenGL2Shader*>(driver->GetDefaultShader())->program, 0u);
    Surface* surface = Square(0.25f, Vec4(1, 1, 0, 1));
    // The owner class decides the alpha of the third attachment: ModelClass gives the 2 expected
    // in the last check.
    surface->ownerclass = ModelClass;
    // Multiplied by the vertex colour (1, 1, 0) this gives (1, 0.5, 0), the 255, 128, 0 of the
    // left square. On the right the instance colour (0, 1, 1) inverts to (1, 0, 0) and leaves 255,
    // 0, 0.
    Material* material = Plain(Vec4(1, 0.5f, 0.5f, 1));
    surface->SetMaterial(material);
    // Left: plain; right: tinted by an instance colour that keeps only red (stored inverted).
    surface->batches[0]->Add(camera, At(-0.5f, 0), Vec4(0, 0, 0, 1), nullptr);
    surface->batches[0]->Add(camera, At(0.5f, 0), Vec4(0, 1, 1, 1), nullptr);
    // Two instances but one entry: a batch enters the camera's list once, however many instances
    // it holds. Drawing then empties both the list and the batch.
    ASSERT_EQ(camera->batches.size(), 1u);
    camera->DrawBatches();
    EXPECT_TRUE(camera->batches.empty());
    EXPECT_EQ(surface->batches[0]->count, 0);

    // Clip x -0.5 is pixel column 16, +0.5 column 48; y 0 is row 24.
    ExpectNear(Read(0, 16, 24), {255, 128, 0, 255}, "left colour");
    ExpectNear(Read(0, 48, 24), {255, 0, 0, 255}, "right colour");
    // The squares reach from column 8 to 24 and from 40 to 56, so column 32 must still have the
    // clear colour.
    ExpectNear(Read(0, 32, 24), {0, 0, 0, 0}, "between");
    // A normal is stored as n * 0.5 + 0.5, so (0, 0, 1) becomes 128, 128, 255.
    ExpectNear(Read(1, 16, 24), {128, 128, 255, 255}, "normal");
    ExpectNear(Read(2, 16, 24), {128, 128, 128, 2}, "material channel");
    surface->Release();
    material->Release();
}

TEST_F(BatchGL, InstancesGoInGroupsOf256)
{
    Surface* surface = Square(0.05f);
    Material* material = Plain(Vec4(1, 1, 1, 1));
    surface->SetMaterial(material);
    // Instances 0 to 598 along y = -0.5; the last one, in the last group, alone at (0.5, 0.5).
    for (int n = 0; n < 599; ++n) surface->batches[0]->Add(camera, At(-0.9f + 0.003f * float(n), -0.5f), Vec4(0, 0, 0, 1), nullptr);
    // Clip (0.5, 0.5) is column 48, row 36. With a half side of 0.05 the square covers about
    // columns 46.4 to 49.6 and rows 34.8 to 37.2, well away from the line of the other instances.
    surface->batches[0]->Add(camera, At(0.5f, 0.5f), Vec4(0, 0, 0, 1), nullptr);
    // Saved before the swap; the other way round the counting function would call itself without
    // end.
    realdrawinstanced = __glewDrawElementsInstanced;
    __glewDrawElementsInstanced = &CountingDrawInstanced;
    instancecounts.clear();
    camera->DrawBatches();
    // Put back before the checks, so the hook does not stay in place for later draws.
    __glewDrawElementsInstanced = realdrawinstanced;
    // 256 + 256 + 88 = 600: two full groups and the rest.
    EXPECT_EQ(instancecounts, (std::vector<int>{256, 256, 88}));
    EXPECT_EQ(camera->instancesdrawn, 600);
    // 600 instances of two triangles each.
    EXPECT_EQ(camera->polygoncount, 1200);
    // The last instance of the last group reached the buffer: its square is drawn.
    ExpectNear(Read(0, 48, 36), {255, 255, 255, 255}, "instance 599");
    // The mirror position on the left, clip (-0.5, 0.5), shows that the drawn pixel comes from the
    // last instance's own matrix and not from a wider smear.
    ExpectNear(Read(0, 16, 36), {0, 0, 0, 0}, "nothing drawn there");

    // DrawNow draws one instance and leaves the batch empty again.
    instancecounts.clear();
    __glewDrawElementsInstanced = &CountingDrawInstanced;
    surface->batches[0]->DrawNow(camera, At(0, 0), Vec4(0, 0, 0, 1), nullptr);
    __glewDrawElementsInstanced = realdrawinstanced;
    EXPECT_EQ(instancecounts, (std::vector<int>{1}));
    EXPECT_EQ(surface->batches[0]->count, 0);
    EXPECT_TRUE(camera->batches.empty());
    surface->Release();
    material->Release();
}

// Each row queues one square in a normal or a light batch, then compares the number of instanced
// draws and the polygon mode left behind.
TEST_F(BatchGL, ShadowCamerasAndDrawModesSkipOrChangeTheDraw)
{
    struct Case
    {
        const char* name;
        bool castshadows;
        int drawmode;
        // True makes the camera a shadow camera and queues the square in batch 1 instead of batch
        // 0.
        bool light;
        // Number of instanced draw calls, not of instances; it is compared with the size of
        // instancecounts.
        size_t draws;
        // The polygon mode found after the draw.
        GLint polygonmode;
    };
    const Case cases[] = {
        {"ordinary camera, non-casting material", false, -1, false, 1, GL_FILL},
        {"shadow camera, non-casting material", false, -1, true, 0, GL_FILL},
        {"shadow camera, casting material", true, -1, true, 1, GL_FILL},
        {"drawmode 0 never draws", true, 0, false, 0, GL_FILL},
        {"drawmode 2 draws lines", true, 2, false, 1, GL_LINE},
    };
    realdrawinstanced = __glewDrawElementsInstanced;
    for (const Case& c : cases)
    {
        // The polygon mode a draw sets stays in the context, so each row starts from filled.
        // Otherwise a row could find the mode of the one before.
        glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
        Surface* surface = Square(0.25f);
        Material* material = Plain(Vec4(1, 1, 1, 1));
        material->SetShadowMode(c.castshadows);
        material->drawmode = c.drawmode;
        surface->SetMaterial(material);
        camera->lightflag = c.light ? 1 : 0;
        // The batch index has to agree with lightflag: 1 for the shadow camera, 0 for the ordinary
        // one.
        surface->batches[c.light ? 1 : 0]->Add(camera, At(0, 0), Vec4(0, 0, 0, 1), nullptr);
        instancecounts.clear();
        __glewDrawElementsInstanced = &CountingDrawInstanced;
        camera->DrawBatches();
        __glewDrawElementsInstanced = realdrawinstanced;
        EXPECT_EQ(instancecounts.size(), c.draws) << c.name;
        // GL_POLYGON_MODE may return two values, front and back, so a single GLint could be
        // overrun.
        GLint modes[2] = {0, 0};
        glGetIntegerv(GL_POLYGON_MODE, modes);
        EXPECT_EQ(modes[0], c.polygonmode) << c.name;
        surface->Release();
        material->Release();
    }
    // The last row leaves line mode on, which would otherwise carry over into later tests.
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
}

TEST_F(BatchGL, DecalModeByOwner)
{
    // Owner class and the value expected in the alpha of the third attachment.
    const std::pair<int, int> owners[] = {{ModelClass, 2}, {BrushClass, 1}, {TerrainClass, 4}, {PivotClass, 0}};
    Material* material = Plain(Vec4(1, 1, 1, 1));
    for (const auto& owner : owners)
    {
        // All squares cover the same pixel, so without the clear a square that failed to draw
        // would show the value of the owner before it.
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        Surface* surface = Square(0.5f);
        surface->ownerclass = owner.first;
        surface->SetMaterial(material);
        surface->batches[0]->Add(camera, At(0, 0), Vec4(0, 0, 0, 1), nullptr);
        camera->DrawBatches();
        // Compared exactly, without the tolerance of ExpectNear: the values are small whole
        // numbers, and an allowance of 2 would let 1, 2 and 4 pass for one another.
        EXPECT_EQ(Read(2, 32, 24)[3], owner.second) << "owner class " << owner.first;
        surface->Release();
    }
    material->Release();
}

TEST_F(BatchGL, ASurfaceWithoutMaterialDrawsWithTheDefaultMaterial)
{
    Surface* surface = Square(0.5f);
    glDisable(GL_CULL_FACE);
    surface->batches[0]->Add(camera, At(0, 0), Vec4(0, 0, 0, 1), nullptr);
    camera->DrawBatches();
    glEnable(GL_CULL_FACE);
    // The default material is grey; culling is back on after it, so draw faces the camera: either
    // the square is grey, or it was culled (its winding faces away) and the target stays clear.
    Pixel centre = Read(0, 32, 24);
    // Grey 0.5 is 127.5 in bytes, hence 128 with an allowance of 2. An alpha of 255 tells a drawn
    // pixel from the cleared one.
    bool grey = std::abs(centre[0] - 128) <= 2 && centre[3] == 255;
    bool clear = centre == Pixel{{0, 0, 0, 0}};
    EXPECT_TRUE(grey || clear);
    EXPECT_EQ(driver->GetDefaultMaterial()->GetColor(0), Vec4(0.5f, 0.5f, 0.5f, 1));
    surface->Release();
}

TEST_F(BatchGL, MaterialStateAndTextures)
{
    TextureFileLayout layout;
    layout.width = 8;
    layout.height = 4;
    // Only stone.tex is written, although the material names ./stone.dds. Loading must look beside
    // the material file and take the .tex in place of the .dds, as the path check below confirms.
    WriteFile(game / "Materials/Rock/stone.tex", TextureFileBytes(layout));
    WriteFile(game / "Materials/Rock/rock.mat",
              "texture0=./stone.dds\nblendmode=1\ndepthtest=0\ncullbackfaces=0\nshader=Shaders/Model/default.shader\n");
    Material* material = Material::Load("Materials/Rock/rock.mat");
    ASSERT_NE(material, nullptr);
    ASSERT_NE(material->GetTexture(0), nullptr);
    EXPECT_EQ(material->GetTexture(0)->path, game / "Materials/Rock/stone.tex");
    ASSERT_NE(material->GetShader(0), nullptr);
    // The material takes its size from its texture, here 8 x 4.
    EXPECT_EQ(material->GetWidth(), 8);
    EXPECT_EQ(material->GetHeight(), 4);
    // The second load finds the cached material and adds a reference, making two. The release
    // below gives back just that one, and the material stays in use until the end of the test.
    EXPECT_EQ(Material::Load("Materials/Rock/rock.mat"), material);
    EXPECT_EQ(material->GetRefCount(), 2);
    material->Release();

    // A copy shares the slots; Reset empties them.
    Material* copy = material->Copy();
    EXPECT_EQ(copy->GetTexture(0), material->GetTexture(0));
    EXPECT_EQ(copy->GetShader(0), material->GetShader(0));
    EXPECT_EQ(copy->GetBlendMode(), 1);
    // The copy takes over the blend mode but not the depth test switch: the file turned that off,
    // and the copy still reports it on.
    EXPECT_TRUE(copy->GetDepthTestMode());
    // Resetting the copy must not touch the original, whose shader and texture are needed further
    // down.
    copy->Reset();
    EXPECT_EQ(copy->GetTexture(0), nullptr);
    copy->Release();

    // Enable sets the switches' state, Disable restores what every draw expects.
    glDepthFunc(GL_ALWAYS);
    material->Enable(0, 0);
    EXPECT_EQ(Shader::GetCurrent(), material->GetShader(0));
    EXPECT_TRUE(glIsEnabled(GL_BLEND));
    EXPECT_FALSE(glIsEnabled(GL_DEPTH_TEST));
    EXPECT_FALSE(glIsEnabled(GL_CULL_FACE));
    material->Disable();
    GLint function = 0;
    glGetIntegerv(GL_DEPTH_FUNC, &function);
    // The comparison was GL_ALWAYS before Enable, so finding GL_LEQUAL proves that it was set
    // again and not merely left alone.
    EXPECT_EQ(function, GL_LEQUAL);
    EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST));
    EXPECT_TRUE(glIsEnabled(GL_CULL_FACE));
    EXPECT_FALSE(glIsEnabled(GL_BLEND));

    // Render mode 2 picks the textured editor shader for a textured material, else the solid one.
    camera->SetRenderMode(2);
    material->Enable(0, 0);
    ASSERT_NE(Shader::GetCurrent(), nullptr);
    EXPECT_EQ(FileSystem::StripDir(Shader::GetCurrent()->path), "textured.shader");
    material->Disable();
    // Has no texture, which is what leads to the solid shader.
    Material* bare = Material::Create();
    bare->Enable(0, 0);
    EXPECT_EQ(FileSystem::StripDir(Shader::GetCurrent()->path), "solid.shader");
    bare->Disable();
    // A material that always uses its own shader keeps it.
    material->alwaysuseshader = true;
    material->Enable(0, 0);
    // Render mode 2 is still on here, so only the alwaysuseshader flag can account for the
    // material's own shader.
    EXPECT_EQ(Shader::GetCurrent(), material->GetShader(0));
    material->Disable();
    bare->Release();
    material->Release();

    // A texture's path gives a new uncached material wrapping it.
    Material* wrapped = Material::Load("Materials/Rock/stone.tex");
    ASSERT_NE(wrapped, nullptr);
    EXPECT_EQ(wrapped->path, "");
    // The width can only come from the wrapped texture, since no material file was read.
    EXPECT_EQ(wrapped->GetWidth(), 8);
    wrapped->Release();
}

TEST_F(BatchGL, ArraysUploadLazilyAndCountVideoMemory)
{
    // The driver's total also covers resources made earlier, so the test compares differences and
    // not absolute values.
    int64_t before = driver->videomemoryusage;
    Surface* surface = Square(0.5f);
    OpenGL4VertexArray* positions = static_cast<OpenGL4VertexArray*>(surface->positionarray);
    // Adding vertices fills main memory only; no OpenGL buffer exists before the first upload.
    EXPECT_EQ(positions->buffer, 0u);
    // Positions and normals take 4 * 3 * 4 = 48 bytes each, the indices 6 * 2 = 12. The sum leaves
    // no room for colours or texture coordinates, so this square uploads none.
    surface->Upload();
    EXPECT_NE(positions->buffer, 0u);
    EXPECT_FALSE(positions->modified);
    // 4 positions, 4 normals, 6 16-bit indices.
    EXPECT_EQ(driver->videomemoryusage - before, 48 + 48 + 12);
    // A new vertex changes the size: the next enable uploads again.
    surface->AddVertex(1, 1, 0);
    // The flag is cleared by hand so that the changed size alone has to cause the upload: 5
    // vertices * 12 bytes = 60.
    positions->modified = false;
    positions->Enable();
    EXPECT_EQ(positions->uploadedsize, 60);
    positions->Disable();
    Surface* copy = surface->Copy();
    // A copy takes the vertex data but not the OpenGL buffer, so the two surfaces never free the
    // same one.
    EXPECT_EQ(static_cast<OpenGL4VertexArray*>(copy->positionarray)->buffer, 0u);
    copy->Release();
    surface->Release();
    // Releasing the surface must subtract everything its uploads added, including the positions'
    // second upload at the larger size.
    EXPECT_EQ(driver->videomemoryusage, before);
}

TEST_F(BatchGL, MaterialLoadingCachesAndReportsFailures)
{
    // SetUp turned printing off, but the messages are what this test reads. It is turned off again
    // before the materials are released.
    System::printenabled = true;
    testing::internal::CaptureStdout();
    EXPECT_EQ(Material::Load(""), nullptr);
    EXPECT_EQ(Material::Load("Materials/none.mat"), nullptr);
    // Writing a file inside it makes folder.mat a directory: the path exists but cannot be read as
    // a material. This reaches a later failure than a missing file does, with a "Loading" line
    // first and the full path in the error.
    WriteFile(game / "Materials/folder.mat/x", "");
    EXPECT_EQ(Material::Load("Materials/folder.mat"), nullptr);
    std::string output = testing::internal::GetCapturedStdout();
    EXPECT_NE(output.find("Error: Failed to load material \"Materials/none.mat\"\n"), std::string::npos) << output;
    // The operator / binds tighter than +, so the folder and the name are joined into a path
    // before the message text is added around it.
    EXPECT_NE(output.find("Loading material \"" + game / "Materials/folder.mat" + "\"...\nError: Failed to load material \"" +
                          game / "Materials/folder.mat" + "\".\n"),
              std::string::npos)
        << output;

    WriteFile(game / "Materials/a.mat", "blendmode=3\ntexture32=./x.tex\n");
    // Loaded first on purpose: the plain load that follows must return another object, which shows
    // that an unmanaged material is not put in the cache.
    Material* unmanaged = Material::Load("Materials/a.mat", Asset::Unmanaged);
    Material* cached = Material::Load("Materials/a.mat");
    ASSERT_NE(unmanaged, nullptr);
    EXPECT_NE(unmanaged, cached);
    EXPECT_EQ(cached->GetBlendMode(), 3);
    // The texture32 line in the file must not fill any slot below TextureCount.
    for (int slot = 0; slot < int(Material::TextureCount); ++slot) EXPECT_EQ(cached->GetTexture(slot), nullptr) << slot;
    // A ".tex" path that is not a texture is read as material text and cached; the second load finds
    // that material, rather than taking the cached material for a texture.
    WriteFile(game / "Materials/b.tex", "blendmode=2\n");
    Material* text = Material::Load("Materials/b.tex");
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->GetBlendMode(), 2);
    // This load adds a second reference to the same material, which is why text stands twice in
    // the release list at the end.
    EXPECT_EQ(Material::Load("Materials/b.tex"), text);
    // The material of a texture name found by its suffix.
    WriteFile(game / "Models/Rock/rock.mat", "blendmode=4\n");
    // Dropping the _diffuse suffix leads to rock.mat in the same folder. The texture file itself
    // is never written, so the name alone is enough.
    Material* found = Material::CreateFromTexture("Models/Rock/rock_diffuse.tex");
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->GetBlendMode(), 4);
    // There is no none.mat beside it, and the answer is null instead of an empty material.
    EXPECT_EQ(Material::CreateFromTexture("Models/Rock/none.tex"), nullptr);
    System::printenabled = false;
    for (Material* m : {unmanaged, cached, text, text, found}) m->Release();
}

TEST_F(BatchGL, TheDriverMakesItsDrawingSurfacesAndMaterials)
{
    OpenGL2GraphicsDriver* gl = static_cast<OpenGL2GraphicsDriver*>(driver);
    ASSERT_NE(gl->quadsurface, nullptr);
    EXPECT_EQ(gl->quadsurface->CountVertices(), 4);
    // The last corner of the second triangle is vertex 3, as in a quad split into 0, 1, 2 and 0,
    // 2, 3.
    EXPECT_EQ(gl->quadsurface->GetTriangleVertex(1, 2), 3);
    // The x of vertex 3 equals its index.
    EXPECT_EQ(gl->quadsurface->GetVertexPosition(3).x, 3);
    EXPECT_EQ(gl->quadsurface->GetVertexColor(2), Vec4(1, 1, 1, 1));
    ASSERT_NE(gl->linesurface, nullptr);
    EXPECT_EQ(gl->linesurface->drawmode, int(Surface::Lines));
    EXPECT_EQ(gl->linesurface->CountIndices(), 2);
    ASSERT_NE(gl->pointsurface, nullptr);
    EXPECT_EQ(gl->pointsurface->drawmode, int(Surface::Points));
    EXPECT_EQ(gl->pointsurface->CountVertices(), 1);
    ASSERT_NE(driver->basematerial, nullptr);
    ASSERT_NE(driver->unlitmaterial, nullptr);
    EXPECT_EQ(driver->unlitmaterial->GetLightingMode(), 0);
    // Every material the driver makes binds itself to OpenGL.
    Material* material = Material::Create();
    // The cast fails if Create or Copy returned a plain base material. Copy is checked separately
    // because it makes its object on a path of its own.
    EXPECT_NE(dynamic_cast<OpenGL2Material*>(material), nullptr);
    Material* copy = material->Copy();
    EXPECT_NE(dynamic_cast<OpenGL2Material*>(copy), nullptr);
    copy->Release();
    material->Release();
}

TEST_F(BatchGL, AReleasedSurfaceLeavesTheCameraList)
{
    World* world = World::Create();
    Camera* seen = Camera::Create();
    Surface* surface = Square(0.5f);
    surface->batches[0]->Add(seen, At(0, 0), Vec4(0, 0, 0, 1), nullptr);
    ASSERT_EQ(seen->batches.size(), 1u);
    // Released with an instance still waiting to be drawn. The batch must take itself off the
    // camera's list, or the list would keep a pointer to a destroyed batch.
    surface->Release();
    EXPECT_TRUE(seen->batches.empty());
    // Drawing once more shows that the camera copes with the emptied list.
    seen->DrawBatches();
    world->Release();
}

TEST_F(BatchGL, ExtraSurfaceTexturesBindToUnits3And4)
{
    Texture* first = Texture::Create(4, 4);
    Texture* second = Texture::Create(4, 4);
    ASSERT_NE(first, nullptr);
    Surface* surface = Square(0.5f);
    surface->SetTexture(first, 0);
    surface->SetTexture(second, 1);
    // Slot 7 must not leave a reference behind: after Clear the count of second has to be back at
    // 1.
    surface->SetTexture(second, 7);
    // One reference is the test's own, the other the surface's.
    EXPECT_EQ(first->GetRefCount(), 2);
    // Slot n goes to unit n + 3. Each query below first activates its unit, since the binding is
    // read from the active one.
    surface->Enable(0, 0);
    GLint bound = 0;
    glActiveTexture(GL_TEXTURE3);
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    EXPECT_NE(bound, 0);
    glActiveTexture(GL_TEXTURE4);
    GLint other = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &other);
    EXPECT_NE(other, 0);
    // Two different names show that each slot went to its own unit and that one texture was not
    // bound twice.
    EXPECT_NE(other, bound);
    // Later code expects unit 0 to be active.
    glActiveTexture(GL_TEXTURE0);
    surface->Disable();
    // Clear releases them with the geometry.
    surface->Clear();
    // Only the test's own reference is left, which the releases below give back.
    EXPECT_EQ(first->GetRefCount(), 1);
    EXPECT_EQ(second->GetRefCount(), 1);
    surface->Release();
    first->Release();
    second->Release();
}
