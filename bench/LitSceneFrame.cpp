// One lit frame: 1,000 boxes sharing one surface (drawn as instanced batches), a directional light
// and ambient light at 320x240 through World::Render, against a minimal GL program in the same run
// that fills the same G-buffer with instanced draws of the same model shader and then draws one
// full-screen pass of each of the same two light shaders; reports the ratio of frame times.
// Target: ratio ≤ 1.5.
#include "bench/DrawingBench.h"
#include "core/System.h"
#include "entities/Camera.h"
#include "entities/DirectionalLight.h"
#include "entities/Model.h"
#include "graphics/Material.h"
#include "graphics/Shader.h"
#include "graphics/Surface.h"
#include "render/Buffer.h"
#include "render/Context.h"
#include "render/GraphicsDriver.h"
#include "render/opengl/OpenGL2Buffer.h"
#include "render/opengl/OpenGL2Shader.h"
#include "render/opengl/OpenGL2Texture.h"
#include "render/opengl/OpenGL4Camera.h"
#include "render/opengl/Window.h"
#include "scene/World.h"

#include <benchmark/benchmark.h>

#include <GL/glew.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

using namespace Morvantis;
using namespace MorvantisBench;

namespace
{
    // Count is 1,000 boxes. PerDraw matrices of 64 bytes make 16,384 bytes, the smallest uniform
    // block limit that OpenGL guarantees, so a larger PerDraw may not fit on every driver.
    const int Width = 320, Height = 240, Side = 10, Count = Side * Side * Side, PerDraw = 256;

    // Reads n as three decimal digits: units give x, tens y, hundreds z. Box 55 has x 5, y 5 and z
    // 0 and stands at (0.8, 0.6, 12), the box that the first probe looks at; changing the spacing
    // moves it away from that probe.
    Vec3 BoxPosition(int n)
    {
        int x = n % Side, y = (n / Side) % Side, z = n / (Side * Side);
        return Vec3((float(x) - 4.5f) * 1.6f, (float(y) - 4.5f) * 1.2f, 12.0f + float(z) * 1.6f);
    }

    // The cast is unchecked, so the shader has to come from the OpenGL driver. A null shader gives
    // 0, which is GL's name for no program.
    GLuint ProgramOf(Shader* shader) { return shader ? static_cast<OpenGL2Shader*>(shader)->program : 0; }

    // The baseline: the engine's shaders and G-buffer, everything else plain GL.
    struct Minimal
    {
        // These six names belong to the engine and are only borrowed, so the destructor leaves
        // them alone; the buffers on the next line are made and deleted here.
        GLuint model = 0, directional = 0, gbuffer = 0, depth = 0, colour = 0, normal = 0;
        GLuint boxvertices = 0, boxindices = 0, quadvertices = 0, quadindices = 0, instances = 0;
        int boxindexcount = 0;
        // 16 floats for each box in the order of BoxPosition. They are built once, as the boxes
        // never move, so Frame only uploads them.
        std::vector<float> matrices;
        // The colours of the material the engine draws surfaces without one with.
        Vec4 diffuse, specular;

        // Copies the box's geometry out of the engine's surface and notes the GL names of its
        // G-buffer. The engine must have rendered once before, so that target exists, and must
        // keep the same G-buffer while Frame is in use, as the names are not looked up again.
        Minimal(Surface* box, Shader* modelshader, Shader* directionalshader, Buffer* target, Material* material)
        {
            diffuse = material->GetColor(0);
            specular = material->GetColor(1);
            model = ProgramOf(modelshader);
            directional = ProgramOf(directionalshader);
            gbuffer = static_cast<OpenGL2Buffer*>(target)->framebuffer;
            depth = static_cast<OpenGL2Texture*>(target->GetDepthTexture())->name;
            colour = static_cast<OpenGL2Texture*>(target->GetColorTexture(0))->name;
            normal = static_cast<OpenGL2Texture*>(target->GetColorTexture(1))->name;
            // Position, normal and the stored (inverted) white of each corner.
            std::vector<float> vertices;
            for (int v = 0; v < box->CountVertices(); ++v)
            {
                Vec3 p = box->GetVertexPosition(v), n = box->GetVertexNormal(v);
                // Ten floats make a stride of 40 bytes, with the position at byte 0, the normal at
                // 12 and the colour at 24. Frame's Attribute calls repeat these offsets and must
                // change with the row.
                float row[10] = {p.x, p.y, p.z, n.x, n.y, n.z, 0, 0, 0, 1};
                vertices.insert(vertices.end(), row, row + 10);
            }
            // 16-bit indices, matching GL_UNSIGNED_SHORT in Frame; a surface with more than 65,536
            // vertices would wrap round here.
            std::vector<unsigned short> indices;
            for (int t = 0; t < box->CountTriangles(); ++t)
                for (int c = 0; c < 3; ++c) indices.push_back((unsigned short)box->GetTriangleVertex(t, c));
            boxindexcount = int(indices.size());
            glGenBuffers(1, &boxvertices);
            glBindBuffer(GL_ARRAY_BUFFER, boxvertices);
            glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(vertices.size() * sizeof(float)), vertices.data(), GL_STATIC_DRAW);
            glGenBuffers(1, &boxindices);
            glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, boxindices);
            glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(indices.size() * 2), indices.data(), GL_STATIC_DRAW);
            // Not positions: x is the corner's number, 0 to 3, with y and z left at 0. The places
            // and texture coordinates go in as the four-element uniform arrays that FullScreen
            // sets.
            const float corners[12] = {0, 0, 0, 1, 0, 0, 2, 0, 0, 3, 0, 0};
            const unsigned short quad[6] = {0, 1, 2, 0, 2, 3};
            glGenBuffers(1, &quadvertices);
            glBindBuffer(GL_ARRAY_BUFFER, quadvertices);
            glBufferData(GL_ARRAY_BUFFER, sizeof(corners), corners, GL_STATIC_DRAW);
            glGenBuffers(1, &quadindices);
            glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, quadindices);
            glBufferData(GL_ELEMENT_ARRAY_BUFFER, sizeof(quad), quad, GL_STATIC_DRAW);
            glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
            glGenBuffers(1, &instances);
            glBindBuffer(GL_UNIFORM_BUFFER, instances);
            // Room for one batch only; Frame overwrites it before each draw.
            glBufferData(GL_UNIFORM_BUFFER, PerDraw * 64, nullptr, GL_DYNAMIC_DRAW);
            // The instance matrices: rows as columns, the stored colour (0, 0, 0, 1) in their w.
            for (int n = 0; n < Count; ++n)
            {
                Mat4 m;
                m.SetIdentity();
                Vec3 p = BoxPosition(n);
                m.t = Vec4(p.x, p.y, p.z, 1);
                float packed[16];
                Pack(m, packed);
                matrices.insert(matrices.end(), packed, packed + 16);
            }
        }

        ~Minimal()
        {
            GLuint buffers[5] = {boxvertices, boxindices, quadvertices, quadindices, instances};
            glDeleteBuffers(5, buffers);
        }

        // The pointer refers to whichever buffer is bound to GL_ARRAY_BUFFER at the time of the
        // call, so bind that first. Stride and offset are in bytes, and a stride of 0 means
        // tightly packed.
        static void Attribute(GLuint index, int components, int stride, int offset)
        {
            glEnableVertexAttribArray(index);
            glVertexAttribPointer(index, components, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(intptr_t(offset)));
        }

        // Sets the uniforms for a rectangle over the whole window but draws nothing. It leaves the
        // program current, so that the caller can add the light's own uniforms and then draw.
        void FullScreen(GLuint program, const float* pixelprojection)
        {
            glUseProgram(program);
            float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
            // Corners in pixels, in the same order as the texture coordinates below: corner 2 is
            // (320, 240) with (1, 1). The draw matrix can therefore stay the identity.
            const float corners[8] = {0, 0, Width, 0, Width, Height, 0, Height};
            const float uv[8] = {0, 0, 1, 0, 1, 1, 0, 1};
            glUniformMatrix4fv(glGetUniformLocation(program, "drawmatrix"), 1, GL_FALSE, identity);
            glUniformMatrix4fv(glGetUniformLocation(program, "projectionmatrix"), 1, GL_FALSE, pixelprojection);
            glUniform2f(glGetUniformLocation(program, "offset"), 0.5f, -0.5f);
            glUniform2fv(glGetUniformLocation(program, "position"), 4, corners);
            glUniform2fv(glGetUniformLocation(program, "texcoords"), 4, uv);
            // Units 0, 1 and 2 are where Frame binds the depth, colour and normal textures; both
            // places must keep the same order.
            glUniform1i(glGetUniformLocation(program, "texture0"), 0);
            glUniform1i(glGetUniformLocation(program, "texture1"), 1);
            glUniform1i(glGetUniformLocation(program, "texture2"), 2);
        }

        // Draws the whole picture in two steps, boxes into the G-buffer and then the light into
        // the window, and waits for the GPU at the end. It sets the state it relies on rather than
        // trusting what the engine's render left, since the two alternate in the timed loop.
        void Frame(const Mat4& projectioncamera, const Mat4& cameramatrix, const Mat4& pixelprojection,
                   const Vec3& lightdirection)
        {
            // The scene into the G-buffer.
            glBindFramebuffer(GL_FRAMEBUFFER, gbuffer);
            glViewport(0, 0, Width, Height);
            const GLenum targets[3] = {GL_COLOR_ATTACHMENT0, GL_COLOR_ATTACHMENT1, GL_COLOR_ATTACHMENT2};
            glDrawBuffers(3, targets);
            // Clearing depth obeys the depth mask, and the previous Frame ended with it off.
            // Without this line the old depths would stay and GL_LESS would reject the same boxes
            // drawn again.
            glDepthMask(GL_TRUE);
            const float nothing[4] = {0, 0, 0, 0}, nonormal[4] = {0.5f, 0.5f, 0.5f, 0}, far = 1;
            // The second argument counts within the list given to glDrawBuffers, so that call has
            // to come first.
            glClearBufferfv(GL_COLOR, 0, nothing);
            glClearBufferfv(GL_COLOR, 1, nonormal);
            glClearBufferfv(GL_COLOR, 2, nothing);
            glClearBufferfv(GL_DEPTH, 0, &far);
            glEnable(GL_DEPTH_TEST);
            glDepthFunc(GL_LESS);
            glEnable(GL_CULL_FACE);
            glFrontFace(GL_CW);
            glUseProgram(model);
            float packed[16];
            Pack(projectioncamera, packed);
            glUniformMatrix4fv(glGetUniformLocation(model, "projectioncameramatrix"), 1, GL_FALSE, packed);
            glUniform4f(glGetUniformLocation(model, "materialcolordiffuse"), diffuse.x, diffuse.y, diffuse.z, diffuse.w);
            glUniform4f(glGetUniformLocation(model, "materialcolorspecular"), specular.x, specular.y, specular.z,
                        specular.w);
            glUniform1i(glGetUniformLocation(model, "decalmode"), 2);
            glBindBuffer(GL_ARRAY_BUFFER, boxvertices);
            // Locations 0, 1 and 5 are the inputs of the engine's model shader, and 40 is the size
            // of a row built in the constructor.
            Attribute(0, 3, 40, 0);
            Attribute(1, 3, 40, 12);
            Attribute(5, 4, 40, 24);
            glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, boxindices);
            glBindBufferBase(GL_UNIFORM_BUFFER, 1, instances);
            // For 1,000 boxes first runs 0, 256, 512, 768, and the last draw has 232. Instance
            // numbers start at 0 in each draw, so every batch is written to the start of the
            // buffer; GL keeps the commands in order, so earlier draws still see their own
            // matrices.
            for (int first = 0; first < Count; first += PerDraw)
            {
                int count = Count - first < PerDraw ? Count - first : PerDraw;
                glBufferSubData(GL_UNIFORM_BUFFER, 0, count * 64, matrices.data() + size_t(first) * 16);
                glDrawElementsInstanced(GL_TRIANGLES, boxindexcount, GL_UNSIGNED_SHORT, nullptr, count);
            }
            // Attribute 0 stays on because the full-screen pass points it at its own corners.
            glDisableVertexAttribArray(1);
            glDisableVertexAttribArray(5);
            glDisable(GL_DEPTH_TEST);
            glDepthMask(GL_FALSE);
            glFrontFace(GL_CCW);
            // The rectangle is given in pixels with y down, so it winds the other way round: with
            // culling on it would be dropped and nothing lit.
            glDisable(GL_CULL_FACE);

            // The sun, carrying the ambient light as the first light does, over the window.
            glBindFramebuffer(GL_FRAMEBUFFER, 0);
            glViewport(0, 0, Width, Height);
            glActiveTexture(GL_TEXTURE0);
            glBindTexture(GL_TEXTURE_2D, depth);
            glActiveTexture(GL_TEXTURE1);
            glBindTexture(GL_TEXTURE_2D, colour);
            glActiveTexture(GL_TEXTURE2);
            glBindTexture(GL_TEXTURE_2D, normal);
            glActiveTexture(GL_TEXTURE0);
            glBindBuffer(GL_ARRAY_BUFFER, quadvertices);
            Attribute(0, 3, 0, 0);
            glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, quadindices);
            float pixels[16], camera[16], projection[16];
            Pack(pixelprojection, pixels);
            Pack(cameramatrix, camera);
            Pack(projectioncamera, projection);
            // Must come before the uniforms below, as glUniform calls act on the current program
            // and this makes it current.
            FullScreen(directional, pixels);
            glUniformMatrix4fv(glGetUniformLocation(directional, "cameramatrix"), 1, GL_FALSE, camera);
            glUniformMatrix4fv(glGetUniformLocation(directional, "projectioncameramatrix"), 1, GL_FALSE, projection);
            glUniform1i(glGetUniformLocation(directional, "firstlight"), 1);
            // The same ambient light as the benchmark gives the world; change both together or the
            // comparison of the pictures fails.
            glUniform4f(glGetUniformLocation(directional, "ambientlight"), 0.5f, 0.5f, 0.5f, 1);
            glUniform3f(glGetUniformLocation(directional, "lightdirection"), lightdirection.x, lightdirection.y,
                        lightdirection.z);
            glUniform4f(glGetUniformLocation(directional, "lightcolor"), 1, 1, 1, 1);
            glDrawElements(GL_TRIANGLES, 6, GL_UNSIGNED_SHORT, nullptr);
            glDisable(GL_BLEND);
            glDisableVertexAttribArray(0);
            glUseProgram(0);
            // Waits until the GPU is done, so that the caller's clock covers the drawing and not
            // just the issuing of commands.
            glFinish();
        }
    };

    // The middle of the front box at (0.8, 0.6, 12), then a corner with no box, counted from the bottom row.
    const int probes[2][2] = {{171, 126}, {5, 5}};

    // Fills two RGBA pixels from the back buffer. It has to run before the buffers are swapped, as
    // the back buffer's content is undefined after a swap.
    void Probe(unsigned char (*pixels)[4])
    {
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glReadBuffer(GL_BACK);
        for (int n = 0; n < 2; ++n) glReadPixels(probes[n][0], probes[n][1], 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixels[n]);
    }

    // Magenta over the window, so that a probe sees only what the program drew after it.
    void Blank()
    {
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glClearColor(1, 0, 1, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        glFinish();
    }

    // Builds the scene, renders it once, checks that the minimal program draws the same picture,
    // and only then times the two side by side. Any failure on the way skips the run with a
    // message instead of reporting a ratio that means nothing.
    void LitSceneAgainstMinimalGL(benchmark::State& state)
    {
        SetPrintEnabled(false);
        std::string player = MORVANTIS_PLAYER;
        // The content folder lies beside the player: "/build/player" gives "/build/content". The
        // path should be absolute, since this function runs several times and the directory set by
        // an earlier run stays in force.
        std::string content = player.substr(0, player.rfind('/')) + "/content";
        if (chdir(content.c_str()) != 0)
        {
            state.SkipWithError("no build/content");
            return;
        }
        GraphicsDriver* driver = GraphicsDriver::GetCurrent();
        Window* window = Window::Create("Bench", 0, 0, Width, Height);
        Context* context = window ? Context::Create(window) : nullptr;
        if (!context)
        {
            state.SkipWithError("no context");
            return;
        }
        World* world = World::Create();
        world->SetAmbientLight(0.5f, 0.5f, 0.5f, 1);
        Camera* camera = Camera::Create();
        DirectionalLight* sun = DirectionalLight::Create();
        sun->SetRotation(Vec3(35, 20, 0));
        sun->SetShadowMode(0);
        std::vector<Model*> boxes;
        Model* prototype = Model::Box();
        Surface* surface = prototype->surfaces[0];
        boxes.push_back(prototype);
        // Starts at 1 because the prototype itself is box 0.
        for (int n = 1; n < Count; ++n)
        {
            // Instances share the prototype's surface, so one batch draws them 256 at a time.
            Model* box = Model::Create();
            // The surface goes into the list by hand, so its reference count is raised by hand
            // too, one for each box that holds it.
            surface->AddRef();
            box->surfaces.push_back(surface);
            // Adding the surface directly also leaves the bounds to be set here; they come before
            // UpdateOctreeNode, which places the box in the tree.
            box->localaabb = surface->aabb;
            box->aabb = surface->aabb;
            box->recursiveaabbdirty = true;
            box->UpdateOctreeNode(false);
            boxes.push_back(box);
        }
        for (int n = 0; n < Count; ++n) boxes[size_t(n)]->SetPosition(BoxPosition(n));

        // Argument 1: the camera's default occlusion culling, which also tests octree nodes each
        // frame (the minimal program has none); 0: without it, the same work on both sides.
        camera->occlusioncullingmode = state.range(0) != 0;
        Blank();
        // An untimed first frame. It gives the picture to probe and comes before anything reads
        // the camera's G-buffer, the light's shaders or the driver's projection below.
        world->Render();
        glFinish();
        auto* glcamera = static_cast<OpenGL4Camera*>(camera);
        Shader* model = driver->GetDefaultShader();
        // The sun casts no shadow here: the minimal program has no shadow pass to compare with.
        Shader* directional = nullptr;
        // Entries can be null, so the first one present is taken.
        for (Shader* shader : glcamera->directionalshaders)
        {
            if (shader && !directional) directional = shader;
        }
        if (!camera->gbuffer || !model || !directional)
        {
            state.SkipWithError("no G-buffer or shaders");
            return;
        }
        Minimal minimal(surface, model, directional, camera->gbuffer, driver->GetDefaultMaterial());
        Mat4 projectioncamera = glcamera->BuildProjection(Width, Height);
        // The sun shines along its own z axis; this turns that axis into world space. It is worked
        // out once, as neither the sun nor the camera moves during the timing.
        Vec3 direction = Entity::TransformVector(Vec3(0, 0, 1), sun, nullptr);
        Mat4 pixels = driver->projectionmatrix;

        // Both draw the same picture, each over a blank window: compare a point on a box (lit, so
        // not black) and one beside the boxes (drawn over, so not the blank magenta).
        unsigned char engine[2][4], plain[2][4];
        Probe(engine);
        // Blanked again so that the engine's picture cannot pass for the minimal program's if that
        // draws nothing.
        Blank();
        minimal.Frame(projectioncamera, camera->mat, pixels, direction);
        Probe(plain);
        for (int n = 0; n < 2; ++n)
        {
            const unsigned char* e = engine[n];
            bool blank = e[0] == 255 && e[1] == 0 && e[2] == 255, black = e[0] == 0 && e[1] == 0 && e[2] == 0;
            bool differ = false;
            // Each of red, green and blue may differ by up to 3 of 255, and alpha is ignored: 128
            // against 131 passes, 128 against 132 does not.
            for (int c = 0; c < 3; ++c) differ = differ || std::abs(int(e[c]) - int(plain[n][c])) > 3;
            // Black counts as a failure only at the first probe, which is on a lit box; the corner
            // has no box and may be black.
            if (differ || blank || (n == 0 && black))
            {
                std::fprintf(stderr, "at (%d, %d): engine %d %d %d, minimal %d %d %d\n", probes[n][0], probes[n][1], e[0],
                             e[1], e[2], plain[n][0], plain[n][1], plain[n][2]);
                state.SkipWithError("the engine and the minimal program draw different pictures");
                return;
            }
        }

        double enginetime = 0, baseline = 0;
        for (auto _ : state)
        {
            // Both frames are timed within each iteration, so a slow spell of the machine tends to
            // touch both sums rather than one.
            auto start = std::chrono::steady_clock::now();
            world->Render();
            // Frame ends with its own glFinish, so both times include the GPU's work.
            glFinish();
            double took = Seconds(start);
            start = std::chrono::steady_clock::now();
            minimal.Frame(projectioncamera, camera->mat, pixels, direction);
            baseline += Seconds(start);
            enginetime += took;
            // Only the engine's frame counts as the benchmark's time; the minimal frame shows up
            // just in the counters.
            state.SetIterationTime(took);
        }
        // The mean in milliseconds: 0.5 seconds over 250 iterations gives 2.
        state.counters["minimal_ms"] = 1000.0 * baseline / double(state.iterations());
        state.counters["batches"] = camera->batchesdrawn;
        state.counters["queries"] = camera->occlusionqueriesrun;
        // A ratio of sums, so long frames weigh more than in a mean of ratios: 3.0 seconds against
        // 2.5 gives 1.2. It is 0 where no baseline time was measured.
        state.counters["ratio"] = baseline > 0 ? enginetime / baseline : 0.0;
        world->Release();
        window->Release();
    }
}

// Runs with occlusion culling first, then without. UseManualTime makes the library use the times
// from SetIterationTime, so the 3 seconds are of engine frames alone and the run takes longer on
// the clock.
BENCHMARK(LitSceneAgainstMinimalGL)->Arg(1)->Arg(0)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(3.0);

BENCHMARK_MAIN();
