// Textures on the real OpenGL 4 driver (Mesa under Xvfb): every format code allocated, uploaded
// and read back, swizzles, video memory, allocation refusals, and TEX files read at once,
// deferred, managed and embedded.
#include "core/FileSystem.h"
#include "core/System.h"
#include "graphics/Texture.h"
#include "render/GraphicsDriver.h"
#include "render/opengl/OpenGL2Texture.h"
#include "support/Harness.h"
#include "support/TextureWriter.h"

#include <gtest/gtest.h>

#include <GL/glew.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <vector>

using namespace Morvantis;
using namespace MorvantisTest;

namespace
{
    // The time that Texture's clock reports while these tests run. It moves only when a test
    // assigns it, so time limits can be checked to the exact millisecond without waiting.
    int64_t fakenow = 0;
    int64_t FakeClock() { return fakenow; }

    // Shared set-up for the tests against the current driver. Loading mode, clock and print switch
    // are statics of the engine, so one test's choice would reach the next: SetUp puts them in a
    // known state before each test and TearDown does so again after it. Tests make their own
    // textures and release them.
    class TextureGL : public ::testing::Test
    {
    protected:
        GraphicsDriver* driver = nullptr;
        TempFolder folder;
        // Read when the fixture is constructed, which is before SetUp switches printing off, so
        // TearDown can put the earlier value back.
        bool printenabled = System::printenabled;

        void SetUp() override
        {
            System::printenabled = false;
            driver = GraphicsDriver::GetCurrent();
            Texture::loadingmode = Texture::Instant;
            Texture::clock = &FakeClock;
            fakenow = 0;
        }

        void TearDown() override
        {
            Texture::loadingmode = Texture::Instant;
            Texture::clock = &FakeClock;
            System::printenabled = printenabled;
        }

        // Turns a layout into file bytes inside the test's temporary folder and returns the full
        // path, ready for Texture::Load.
        std::string Write(const std::string& name, const TextureFileLayout& layout)
        {
            std::string path = folder / name;
            WriteFile(path, TextureFileBytes(layout));
            return path;
        }

        // Repeatable test bytes: the same size and seed give the same bytes, so a test can rebuild
        // what it expects instead of keeping it. Seed 0 starts 1, 14, 27, 40. As 13 is odd, 256
        // bytes in a row are all different, which shows up shifted or swapped data; each seed
        // moves the sequence by 7.
        static std::vector<unsigned char> Pattern(size_t size, int seed)
        {
            std::vector<unsigned char> bytes(size);
            for (size_t i = 0; i < size; ++i) bytes[i] = (unsigned char)((i * 13 + size_t(seed) * 7 + 1) & 0xFF);
            return bytes;
        }

        // The level's bytes as GL holds them, read with the upload format and type.
        static std::vector<unsigned char> Raw(OpenGL2Texture* texture, GLenum format, GLenum type, size_t size)
        {
            std::vector<unsigned char> bytes(size, 0);
            glActiveTexture(GL_TEXTURE0);
            glBindTexture(GL_TEXTURE_2D, texture->name);
            // Rows are packed without padding. GL's default alignment of 4 would round each row up
            // to a multiple of four bytes and could write past a buffer sized for tight rows.
            glPixelStorei(GL_PACK_ALIGNMENT, 1);
            glPixelStorei(GL_PACK_ROW_LENGTH, 0);
            // GL is not told how long the buffer is, so size must cover the whole of level 0 in
            // the given format and type.
            glGetTexImage(GL_TEXTURE_2D, 0, format, type, bytes.data());
            return bytes;
        }
    };
}

TEST_F(TextureGL, FormatsReadBackByteExact)
{
    struct Case
    {
        int format;
        // Bytes of each texel that GL takes (EditableHeightmap stores 4, uploads 2).
        int used;
    } cases[] = {
        {Texture::RGBA, 4},      {Texture::RGB, 3},    {Texture::Alpha, 1}, {Texture::Intensity, 1},
        {Texture::EditableHeightmap, 2}, {Texture::R32UI, 4}, {Texture::DXT1A, 0}, {Texture::DXT3, 0},
        {Texture::DXT5, 0},      {Texture::DXT1, 0},   {Texture::DXT5n, 0},
    };
    for (const Case& c : cases)
    {
        // 8 x 8 is a whole number of 4 x 4 blocks, so the compressed formats in the list need no
        // padding at the edges.
        Texture* texture = Texture::Create(8, 8, c.format);
        ASSERT_NE(texture, nullptr) << c.format;
        int size = texture->GetMipmapSize(0);
        // The format code is the seed, so each format is sent different bytes.
        std::vector<unsigned char> pixels = Pattern(size_t(size), c.format);
        texture->SetPixels(pixels.data());
        // Filled with a marker instead of zeros, so that a GetPixels which writes nothing can't
        // pass for a match.
        std::vector<unsigned char> back(size_t(size), 0xEE);
        texture->GetPixels(back.data());
        // A used of 0 marks the block-compressed formats, which have no whole bytes per texel, and
        // has the full level compared. Otherwise only the bytes GL took count: EditableHeightmap
        // compares 8 * 8 * 2 = 128 bytes and leaves the rest of its level out.
        size_t compared = c.used ? size_t(8 * 8 * c.used) : size_t(size);
        EXPECT_EQ(0, std::memcmp(pixels.data(), back.data(), compared)) << "format " << c.format;
        texture->Release();
    }
    // Intensity32: floats come back as they went.
    Texture* floats = Texture::Create(4, 4, Texture::Intensity32);
    std::vector<float> values(16);
    // The values run from -2.5 to 3.05, beyond 0 to 1 on both sides, so a store that clamps or
    // normalises would fail the exact comparison below.
    for (int i = 0; i < 16; ++i) values[size_t(i)] = float(i) * 0.37f - 2.5f;
    floats->SetPixels(values.data());
    std::vector<float> back(16, 0.0f);
    floats->GetPixels(back.data());
    EXPECT_EQ(values, back);
    floats->Release();
}

TEST_F(TextureGL, HalfFloatAndDepthPrecision)
{
    Texture* half = Texture::Create(4, 4, Texture::Intensity16);
    std::vector<unsigned short> shorts(16);
    // Spreads the samples from 17 to 15 * 4093 + 17 = 61412, which still fits an unsigned short.
    for (int i = 0; i < 16; ++i) shorts[size_t(i)] = (unsigned short)(i * 4093 + 17);
    half->SetPixels(shorts.data());
    std::vector<unsigned short> readshorts(16, 0);
    half->GetPixels(readshorts.data());
    for (int i = 0; i < 16; ++i)
    {
        // A half float keeps 11 significant bits.
        double sent = shorts[size_t(i)] / 65535.0, got = readshorts[size_t(i)] / 65535.0;
        // The allowance grows with the value, as the spacing of half floats does, plus one 16-bit
        // step for rounding on the way back. For 61412 it is about 61 steps of 65535; for 17 it is
        // barely more than one.
        EXPECT_NEAR(got, sent, std::ldexp(sent, -10) + 1.0 / 65535.0) << i;
    }
    half->Release();

    Texture* depth = Texture::Create(4, 4, Texture::Depth);
    std::vector<float> depths(16);
    // Scaled by 0.999 so that the largest depth stays just under 1.
    for (int i = 0; i < 16; ++i) depths[size_t(i)] = float(i) / 15.0f * 0.999f;
    depth->SetPixels(depths.data());
    // -1 lies outside the depth range. The first depth sent is 0, so a buffer of zeros would hide
    // a texel that was never written.
    std::vector<float> readdepths(16, -1.0f);
    depth->GetPixels(readdepths.data());
    // One and a half steps of a 24-bit depth value, since the floats sent need not fall on a step.
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(readdepths[size_t(i)], depths[size_t(i)], std::ldexp(1.0, -24) * 1.5) << i;
    depth->Release();
}

// Checks these formats through Raw, which asks GL itself, and not through GetPixels. Asking for
// the same format and type that describe the upload gives the bytes back in the order they were
// sent.
TEST_F(TextureGL, UploadOnlyFormatsReachTheGPU)
{
    struct Case
    {
        int format;
        GLenum glformat, type;
        // Bytes per texel; a 4 x 4 level holds 16 texels, so BGR sends 48 bytes.
        int bytes;
        bool bytevalues;
    } cases[] = {
        {Texture::BGR, GL_BGR, GL_UNSIGNED_BYTE, 3, true},
        {Texture::BGRA, GL_BGRA, GL_UNSIGNED_BYTE, 4, true},
        {17, GL_RGBA, GL_UNSIGNED_BYTE, 4, true},
        {Texture::RG, GL_RG, GL_UNSIGNED_BYTE, 2, true},
    };
    for (const Case& c : cases)
    {
        Texture* texture = Texture::Create(4, 4, c.format);
        ASSERT_NE(texture, nullptr) << c.format;
        std::vector<unsigned char> pixels = Pattern(size_t(16 * c.bytes), c.format);
        texture->SetPixels(pixels.data());
        EXPECT_EQ(Raw(static_cast<OpenGL2Texture*>(texture), c.glformat, c.type, pixels.size()), pixels) << c.format;
        texture->Release();
    }
    // Float formats, with values an 8-bit store also keeps.
    for (int format : {Texture::RGBA32F, Texture::DepthCompare})
    {
        Texture* texture = Texture::Create(4, 4, format);
        int channels = format == Texture::RGBA32F ? 4 : 1;
        std::vector<float> values(size_t(16 * channels));
        // Multiples of 1/255, the values an 8-bit channel can hold. With 64 floats at most, the
        // largest is 63/255.
        for (size_t i = 0; i < values.size(); ++i) values[i] = float(i % 256) / 255.0f;
        texture->SetPixels(values.data());
        // Raw counts bytes, hence four for each float.
        std::vector<unsigned char> raw = Raw(static_cast<OpenGL2Texture*>(texture),
                                             channels == 4 ? GL_RGBA : GL_DEPTH_COMPONENT, GL_FLOAT, values.size() * 4);
        const float* back = reinterpret_cast<const float*>(raw.data());
        // One 8-bit step of tolerance, so the check holds whether the driver keeps floats or
        // something coarser.
        for (size_t i = 0; i < values.size(); ++i) EXPECT_NEAR(back[i], values[i], 1.0 / 255.0) << format << " " << i;
        texture->Release();
    }
    Texture* halves = Texture::Create(4, 4, Texture::RGBA16F);
    std::vector<unsigned short> half(64, 0x3C00);    // 1.0
    halves->SetPixels(half.data());
    // Read as GL_FLOAT, so GL widens each half to four bytes: 64 channels need 256 bytes.
    std::vector<unsigned char> raw = Raw(static_cast<OpenGL2Texture*>(halves), GL_RGBA, GL_FLOAT, 64 * 4);
    // Element 5 is the green channel of the second texel. 1.0 is exact in both half and full
    // floats, so no tolerance is needed.
    EXPECT_EQ(reinterpret_cast<const float*>(raw.data())[5], 1.0f);
    halves->Release();
}

TEST_F(TextureGL, SwizzlesAtBind)
{
    struct Case
    {
        int format;
        // The source for red, green, blue and alpha, in that order, as a shader reads them. Alpha
        // therefore reads as white with the stored channel as its alpha, and DXT5n has red and
        // alpha exchanged.
        GLint swizzle[4];
    } cases[] = {
        {Texture::Alpha, {GL_ONE, GL_ONE, GL_ONE, GL_RED}},
        {Texture::Intensity, {GL_RED, GL_RED, GL_RED, GL_ONE}},
        {Texture::Intensity32, {GL_RED, GL_RED, GL_RED, GL_ONE}},
        {Texture::DXT5n, {GL_ALPHA, GL_GREEN, GL_BLUE, GL_RED}},
        {Texture::RGBA, {GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA}},
    };
    for (const Case& c : cases)
    {
        Texture* texture = Texture::Create(4, 4, c.format);
        texture->Bind(3);
        // glGetTexParameteriv asks about the texture on the active unit, so the unit given to Bind
        // must be selected first. Unit 0 is selected again afterwards because other tests bind
        // directly and expect it.
        glActiveTexture(GL_TEXTURE3);
        GLint swizzle[4] = {0, 0, 0, 0};
        glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_RGBA, swizzle);
        glActiveTexture(GL_TEXTURE0);
        for (int i = 0; i < 4; ++i) EXPECT_EQ(swizzle[i], c.swizzle[i]) << c.format << " channel " << i;
        texture->Release();
    }
}

TEST_F(TextureGL, VideoMemoryAndAllocationRules)
{
    // Usage is compared with this starting figure and not with zero, as other textures may be
    // alive on the driver.
    int64_t before = driver->GetVideoMemoryUsage();
    Texture* mipmapped = Texture::Create(256, 256, Texture::RGBA, Texture::Mipmaps);
    ASSERT_NE(mipmapped, nullptr);
    EXPECT_EQ(mipmapped->CountMipmaps(), 9);
    // The nine levels from 256 down to 1 at four bytes a texel: 262144 + 65536 + 16384 + 4096 +
    // 1024 + 256 + 64 + 16 + 4.
    EXPECT_EQ(driver->GetVideoMemoryUsage() - before, 349524);
    // Reset gives the memory back while the object lives on; Release then ends the object.
    mipmapped->Reset();
    EXPECT_EQ(driver->GetVideoMemoryUsage(), before);
    mipmapped->Release();

    Texture* empty = driver->CreateTexture();
    // The last two arguments are frames and samples. Multisampling is refused together with
    // mipmaps and for Alpha, and so are a zero width and one texel over the driver's limit. The
    // same object takes every attempt, so the Depth allocation that follows also shows that a
    // refusal leaves it usable.
    EXPECT_FALSE(empty->Allocate(512, 512, Texture::RGBA, Texture::Mipmaps, 1, 4));
    EXPECT_FALSE(empty->Allocate(512, 512, Texture::Alpha, 0, 1, 4));
    EXPECT_FALSE(empty->Allocate(0, 512, Texture::RGBA, 0, 1, 0));
    EXPECT_FALSE(empty->Allocate(driver->maxtexturesize + 1, 4, Texture::RGBA, 0, 1, 0));
    EXPECT_TRUE(empty->Allocate(512, 512, Texture::Depth, 0, 1, 4));
    EXPECT_EQ(static_cast<OpenGL2Texture*>(empty)->GetGLTarget(), unsigned(GL_TEXTURE_2D_MULTISAMPLE));
    EXPECT_EQ(empty->GetMultisampleMode(), 4);
    empty->Release();

    // Through Create the same kind of refusal comes back as null: no width, no frames, or one
    // sample more than the driver has.
    EXPECT_EQ(Texture::Create(0, 64), nullptr);
    EXPECT_EQ(Texture::Create(64, 64, Texture::RGBA, 0, 0), nullptr);
    EXPECT_EQ(Texture::Create(64, 64, Texture::RGBA, 0, 1, driver->GetMaxSamples() + 1), nullptr);
    // The frames share one image, whose levels are specified once however many a script asks for.
    Texture* frames = Texture::Create(4, 4, Texture::RGBA, Texture::Mipmaps, INT_MAX);
    ASSERT_NE(frames, nullptr);
    // A 4 x 4 texture has the levels 4, 2 and 1, and the count stays at those three for INT_MAX
    // frames.
    EXPECT_EQ(static_cast<OpenGL2Texture*>(frames)->storage, 3u);
    frames->Release();

    int count = driver->CountTextures();
    Texture* counted = driver->CreateTexture();
    EXPECT_EQ(driver->CountTextures(), count + 1);
    counted->Release();
    EXPECT_EQ(driver->CountTextures(), count);
}

TEST_F(TextureGL, SizesAndLevels)
{
    Texture* texture = Texture::Create(256, 64, Texture::RGBA, Texture::Mipmaps);
    // The longer edge sets the count: 256 needs nine levels, though the height of 64 is down to 1
    // by level 6.
    EXPECT_EQ(texture->CountMipmaps(), 9);
    // Level 8 is the last, so this asks one past the end and still gets a width of 1, not 0.
    EXPECT_EQ(texture->GetMipmapWidth(9), 1);
    EXPECT_EQ(texture->GetWidth(1), 128);
    // DXT5 stores 4 x 4 blocks of 16 bytes, and partial blocks count as whole: 5 x 5 takes 2 x 2
    // blocks, 64 bytes.
    EXPECT_EQ(texture->GetDataSize(5, 5, 1, Texture::DXT5), 64);
    // Writes outside the level do nothing; inside they land.
    texture->WritePixel(0, 100, 1, 2, 3, 4);
    texture->WritePixel(2, 1, 10, 20, 30, 40);
    std::vector<unsigned char> level(size_t(texture->GetMipmapSize(0)));
    texture->GetPixels(level.data());
    // Row 1, column 2 of a level 256 wide, four bytes a texel: byte 1032 holds red and byte 1035
    // alpha.
    EXPECT_EQ(level[(1 * 256 + 2) * 4 + 0], 10);
    EXPECT_EQ(level[(1 * 256 + 2) * 4 + 3], 40);
    EXPECT_FALSE(Texture::Create(300, 256)->GenerateMipmaps());
    texture->Release();

    Texture* multisampled = Texture::Create(4, 4, Texture::RGBA, 0, 1, 4);
    ASSERT_NE(multisampled, nullptr);
    // 4 x 4 texels of four bytes, times this texture's four samples.
    EXPECT_EQ(multisampled->GetDataSize(4, 4, 1, Texture::RGBA), 256);
    multisampled->Release();

    Texture* cube = Texture::CubeMap(256, 1);
    ASSERT_NE(cube, nullptr);
    EXPECT_EQ(cube->CountFaces(), 6);
    EXPECT_EQ(cube->GetHeight(), 256);
    cube->Release();
}

TEST_F(TextureGL, SettingsOutsideTheirRangeAreIgnored)
{
    // A valid change first, away from the Instant that SetUp chose, so that a bad value being
    // ignored can be told from one that resets the mode.
    Texture::SetLoadingMode(Texture::Deferred);
    Texture::SetLoadingMode(3);
    Texture::SetLoadingMode(5);
    Texture::SetLoadingMode(-1);
    EXPECT_EQ(Texture::loadingmode, Texture::Deferred);
    EXPECT_EQ(Texture::Load(""), nullptr);
}

TEST_F(TextureGL, CopyGenerateAndSingleTexels)
{
    Texture* source = Texture::Create(16, 16, Texture::RGBA, Texture::Mipmaps);
    for (int level = 0; level < source->CountMipmaps(); ++level)
    {
        // Each level is seeded with its own number, so a copy that mixes up levels won't match.
        std::vector<unsigned char> pixels = Pattern(size_t(source->GetMipmapSize(level)), level);
        source->SetPixels(pixels.data(), level);
    }
    source->SetFilter(Texture::Smooth);
    int count = driver->CountTextures();
    Texture* copy = static_cast<Texture*>(source->Copy());
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(driver->CountTextures(), count + 1);
    EXPECT_EQ(copy->GetFilter(), Texture::Smooth);
    EXPECT_EQ(copy->CountMipmaps(), 5);
    for (int level = 0; level < 5; ++level)
    {
        std::vector<unsigned char> back(size_t(copy->GetMipmapSize(level)));
        copy->GetPixels(back.data(), level);
        EXPECT_EQ(back, Pattern(back.size(), level)) << level;
    }
    copy->Release();
    EXPECT_EQ(driver->CountTextures(), count);
    source->Release();

    // Mipmaps made by the GPU from a flat level are flat.
    Texture* flat = Texture::Create(8, 8);
    // Averaging equal bytes gives the same byte, so the result doesn't depend on how the GPU
    // filters.
    std::vector<unsigned char> grey(8 * 8 * 4, 100);
    flat->SetPixels(grey.data());
    ASSERT_TRUE(flat->GenerateMipmaps());
    EXPECT_EQ(flat->CountMipmaps(), 4);
    EXPECT_EQ(flat->GetFilter(), Texture::Smooth);
    std::vector<unsigned char> small(4 * 4 * 4, 0);
    flat->GetPixels(small.data(), 1);
    EXPECT_EQ(small, std::vector<unsigned char>(4 * 4 * 4, 100));
    flat->Release();

    Texture* heights = Texture::Create(4, 4, Texture::EditableHeightmap);
    std::vector<unsigned char> zeros(size_t(heights->GetMipmapSize(0)), 0);
    heights->SetPixels(zeros.data());
    heights->WritePixel16(1, 2, 51234);
    // Column 4 is one past the right edge; the write must be dropped and not land on the last
    // texel of the row, checked below.
    heights->WritePixel16(4, 0, 7);
    // Twice as many shorts as texels, since the format stores four bytes a texel. The heights fill
    // the first 16.
    std::vector<unsigned short> read(16 * 2, 0);
    heights->GetPixels(read.data());
    EXPECT_EQ(read[2 * 4 + 1], 51234);
    EXPECT_EQ(read[0 * 4 + 3], 0);
    heights->Release();
}

TEST_F(TextureGL, VolumeFileUploadsItsOwnFormat)
{
    // One byte a texel: the upload must take 64 bytes, not four times that.
    TextureFileLayout layout;
    layout.target = 3;
    layout.format = Texture::Alpha;
    layout.width = layout.height = layout.depth = 4;
    Texture* texture = Texture::Load(Write("volume.tex", layout));
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->GetTarget(), 3);
    EXPECT_EQ(texture->GetDepth(), 4);
    std::string expected = TexLevelData(Texture::Alpha, 4, 4, 4, 0, 0);
    // GetPixels is given a bare pointer, so the buffer must already be as large as the level.
    std::string back(expected.size(), '\0');
    texture->GetPixels(&back[0]);
    EXPECT_EQ(back, expected);
    texture->Release();
}

TEST_F(TextureGL, ReloadRefusedWhileABufferHoldsIt)
{
    Texture* texture = Texture::Load(Write("held.tex", TextureFileLayout()));
    ASSERT_NE(texture, nullptr);
    // Set by hand in place of a real buffer attachment, and cleared again before the texture is
    // released.
    texture->bufferbindings = 1;
    // SetUp switched printing off, so it is on only around the captured call, which keeps other
    // output out of the comparison.
    System::printenabled = true;
    testing::internal::CaptureStdout();
    EXPECT_FALSE(texture->Reload());
    std::string output = testing::internal::GetCapturedStdout();
    EXPECT_EQ(output, "Error: Texture can't be reloaded because it is currently bound to a buffer.\n");
    System::printenabled = false;
    EXPECT_EQ(texture->GetWidth(), 4);
    texture->bufferbindings = 0;
    texture->Release();
}

TEST_F(TextureGL, BindingTableAndFilter)
{
    Texture* a = Texture::Create(4, 4);
    Texture* b = Texture::Create(4, 4);
    a->Bind(3);
    EXPECT_EQ(a->boundunit, 3);
    // A unit holds one texture in the table: binding b here pushes a out, and a's own record of
    // its unit must go back to -1.
    b->Bind(3);
    EXPECT_EQ(a->boundunit, -1);
    EXPECT_EQ(Texture::boundtextures[3], b);
    // Units past the table are refused.
    b->Bind(32);
    b->Bind(-1);
    EXPECT_EQ(b->boundunit, 3);

    // SetFilter binds its own texture first: another texture in the unit on this context
    // is left as it was.
    glActiveTexture(GL_TEXTURE3);
    // Goes behind the table's back: GL now has a on unit 3 while boundtextures still names b. A
    // SetFilter that relied on the table would change a's filter instead of b's.
    glBindTexture(GL_TEXTURE_2D, static_cast<OpenGL2Texture*>(a)->name);
    glActiveTexture(GL_TEXTURE0);
    b->SetFilter(Texture::Smooth);
    GLint filter = 0;
    glBindTexture(GL_TEXTURE_2D, static_cast<OpenGL2Texture*>(b)->name);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, &filter);
    EXPECT_EQ(filter, GL_LINEAR);
    glBindTexture(GL_TEXTURE_2D, static_cast<OpenGL2Texture*>(a)->name);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, &filter);
    EXPECT_EQ(filter, GL_NEAREST);
    a->Release();
    b->Release();
    EXPECT_EQ(Texture::boundtextures[3], nullptr);
}

TEST_F(TextureGL, FileLoadsEveryLevel)
{
    TextureFileLayout layout;
    layout.width = 100;
    layout.height = 100;
    layout.mipmaps = true;
    layout.target = 7;
    layout.filter = 1;
    layout.clampu = 1;
    std::string path = Write("hundred.tex", layout);
    Texture* texture = Texture::Load(path);
    ASSERT_NE(texture, nullptr);
    // Each edge is halved and rounded down: 100, 50, 25, 12, 6, 3, 1.
    EXPECT_EQ(texture->CountMipmaps(), 7);
    EXPECT_EQ(texture->GetTarget(), Texture::Texture2D);
    EXPECT_EQ(texture->GetFilter(), Texture::Smooth);
    EXPECT_TRUE(texture->GetClampMode(0));
    EXPECT_FALSE(texture->GetClampMode(1));
    // In Instant mode Load has read everything: -1 means no level is left to read, and the file is
    // closed.
    EXPECT_EQ(texture->pendinglevel, -1);
    EXPECT_EQ(texture->stream, nullptr);
    for (int level = 0; level < 7; ++level)
    {
        int w = TexExtent(100, level);
        std::string expected = TexLevelData(1, w, w, 1, level, 0);
        std::string back(expected.size(), '\0');
        texture->GetPixels(&back[0], level);
        EXPECT_EQ(back, expected) << "level " << level;
    }
    texture->Release();

    // Only the count differs from the file that loaded above. 100 x 100 has seven levels, so a
    // claim of eight is refused.
    layout.mipmapcount = 8;
    EXPECT_EQ(Texture::Load(Write("eight.tex", layout)), nullptr);
}

TEST_F(TextureGL, CubeMapFile)
{
    TextureFileLayout layout;
    layout.target = Texture::Cubemap;
    layout.width = layout.height = 8;
    layout.mipmaps = true;
    Texture* texture = Texture::Load(Write("cube.tex", layout));
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->CountFaces(), 6);
    EXPECT_EQ(texture->GetTarget(), Texture::Cubemap);
    // Face 3 of level 1 as GL holds it.
    std::string expected = TexLevelData(1, 4, 4, 1, 1, 3);
    std::string back(expected.size(), '\0');
    glBindTexture(GL_TEXTURE_CUBE_MAP, static_cast<OpenGL2Texture*>(texture)->name);
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    // The six face targets are consecutive from POSITIVE_X, so a face number can be added to it.
    glGetTexImage(GL_TEXTURE_CUBE_MAP_POSITIVE_X + 3, 1, GL_RGBA, GL_UNSIGNED_BYTE, &back[0]);
    EXPECT_EQ(back, expected);
    // GetPixels reads the face it is given.
    std::string face(expected.size(), '\0');
    texture->GetPixels(&face[0], 1, 0, 3);
    EXPECT_EQ(face, expected);
    texture->GetPixels(&face[0], 1, 0, 5);
    EXPECT_EQ(face, TexLevelData(1, 4, 4, 1, 1, 5));
    texture->Release();
}

TEST_F(TextureGL, DeferredStreamsOneLevelPerFrame)
{
    Texture::loadingmode = Texture::Deferred;
    TextureFileLayout layout;
    layout.width = layout.height = 64;
    layout.mipmaps = true;
    Texture* texture = Texture::Load(Write("deferred.tex", layout));
    ASSERT_NE(texture, nullptr);
    int count = texture->CountMipmaps();
    // A 64 x 64 texture has seven levels. Load reads only the last, 1 x 1, and leaves level 5 as
    // the next to read.
    EXPECT_EQ(texture->pendinglevel, count - 2);
    // One level a frame, the coarsest pending first, down to the full-size level.
    for (int frame = 0; frame < count - 1; ++frame)
    {
        // UnloadUnused marks the start of a frame here. Bind is called twice because the second
        // call in a frame must not read another level: pendinglevel goes 4, 3, 2, 1, 0, -1 over
        // the six rounds.
        Texture::UnloadUnused();
        texture->Bind(0);
        texture->Bind(0);
        EXPECT_EQ(texture->pendinglevel, count - 3 - frame) << frame;
    }
    EXPECT_EQ(texture->stream, nullptr);
    std::string expected = TexLevelData(1, 64, 64, 1, 0, 0);
    std::string back(expected.size(), '\0');
    texture->GetPixels(&back[0]);
    EXPECT_EQ(back, expected);
    texture->Release();
}

TEST_F(TextureGL, ManagedReleasesLevelsAfter3000Milliseconds)
{
    Texture::loadingmode = Texture::Managed;
    TextureFileLayout layout;
    layout.width = layout.height = 16;
    layout.mipmaps = true;
    Texture* texture = Texture::Load(Write("managed.tex", layout));
    ASSERT_NE(texture, nullptr);
    // Reads all pending levels at once, without waiting for a frame each.
    texture->StreamMipmaps();
    EXPECT_EQ(texture->pendinglevel, -1);
    // The file stays open for reading again.
    EXPECT_NE(texture->stream, nullptr);
    fakenow = 1000;
    // Binding counts as use, so the idle time is measured from 1000.
    texture->Bind(0);

    // Exactly 3000 ms after the last use, the levels are kept; at 4001 the limit is passed and
    // they go.
    fakenow = 4000;
    Texture::UnloadUnused();
    EXPECT_EQ(texture->pendinglevel, -1);
    EXPECT_GT(texture->levelsizes[1], 0);

    fakenow = 4001;
    Texture::UnloadUnused();
    // Pending is back at the last level, 4 of 0 to 4, so the entire chain is due to be read again.
    EXPECT_EQ(texture->pendinglevel, texture->CountMipmaps() - 1);
    EXPECT_EQ(texture->levelsizes[1], 0);
    EXPECT_GT(texture->levelsizes[0], 0);

    // Read again on use.
    texture->StreamMipmaps();
    std::string expected = TexLevelData(1, 2, 2, 1, 3, 0);
    std::string back(expected.size(), '\0');
    texture->GetPixels(&back[0], 3);
    EXPECT_EQ(back, expected);
    texture->Release();
}

TEST_F(TextureGL, EmbeddedChainReadsFromItsOffset)
{
    // 100 bytes of something else, then a 4 x 4 RGBA chain: 64, 16 and 4 bytes.
    std::string bytes(100, 'x');
    std::string levels[3];
    for (int level = 0, edge = 4; level < 3; ++level, edge /= 2)
    {
        levels[level] = TexLevelData(1, edge, edge, 1, level, 0);
        bytes += levels[level];
    }
    std::string path = folder / "map.bin";
    WriteFile(path, bytes);
    Texture* texture = driver->CreateTexture();
    // The chain has no header, so the texture must be told its file, starting byte and size before
    // Reload can work out the levels. Reading from a wrong offset would bring in the leading 'x'
    // bytes or shift the data.
    texture->path = path;
    texture->embeddedoffset = 100;
    texture->width = texture->height = 4;
    ASSERT_TRUE(texture->Reload());
    EXPECT_EQ(texture->GetWidth(), 4);
    EXPECT_EQ(texture->GetFilter(), Texture::Smooth);
    for (int level = 0; level < 3; ++level)
    {
        std::string back(levels[level].size(), '\0');
        texture->GetPixels(&back[0], level);
        EXPECT_EQ(back, levels[level]) << level;
    }
    texture->Release();
}

TEST_F(TextureGL, BadFilesAllocateNothing)
{
    struct Case
    {
        const char* name;
        TextureFileLayout layout;
    };
    // Each case changes a few fields of the default layout, which loads when left alone, as the
    // buffer test shows. The refusal therefore comes from the fields set here.
    std::vector<Case> cases;
    TextureFileLayout huge;
    // An edge of 1048576 texels, with no level records behind it.
    huge.width = huge.height = 1 << 20;
    huge.records = 0;
    cases.push_back({"huge", huge});
    TextureFileLayout zero;
    zero.width = 0;
    cases.push_back({"zero", zero});
    TextureFileLayout format;
    format.format = 9;
    cases.push_back({"format", format});
    TextureFileLayout count;
    // Claims over two billion levels but supplies two records, so the count must be checked before
    // anything is sized or looped by it.
    count.mipmapcount = 0x7FFFFFF0;
    count.records = 2;
    cases.push_back({"count", count});
    TextureFileLayout negative;
    negative.mipmapcount = -3;
    cases.push_back({"negative", negative});
    TextureFileLayout truncated;
    truncated.width = truncated.height = 64;
    truncated.truncate = 10;
    cases.push_back({"truncated", truncated});
    TextureFileLayout shortheader;
    shortheader.mipmapcount = 0;
    shortheader.truncate = 30;
    cases.push_back({"shortheader", shortheader});
    TextureFileLayout volume;
    volume.target = 3;
    // Volumes load in Alpha and DXT5 works in two dimensions; it is the pair that is refused.
    volume.format = Texture::DXT5;
    cases.push_back({"volume", volume});
    for (const Case& c : cases)
    {
        // Taken anew for each case, so memory kept by one failed load is reported under that
        // case's name only.
        int64_t before = driver->GetVideoMemoryUsage();
        EXPECT_EQ(Texture::Load(Write(std::string(c.name) + ".tex", c.layout)), nullptr) << c.name;
        EXPECT_EQ(driver->GetVideoMemoryUsage(), before) << c.name;
    }
}
