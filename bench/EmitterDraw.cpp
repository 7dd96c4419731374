// Ten emitters of 1,000 particles each, updated and drawn every frame into a 320 x 240
// framebuffer, against a minimal GL program in the same run that moves the same 10,000 particles
// by the same formulas on the CPU (ageing, acceleration, velocity, release and recycling, the
// camera-facing quad, HSV colour, alpha curve) and draws their quads from one buffer with one
// shader in one call. Reports the ratio of the two frame times.
// Target: ratio ≤ 2.
#include "core/System.h"
#include "entities/Camera.h"
#include "entities/Emitter.h"
#include "math/Mat4.h"
#include "math/Math.h"
#include "render/opengl/OpenGL4GraphicsDriver.h"
#include "scene/World.h"

#include <benchmark/benchmark.h>

#include <GL/glew.h>

#include <chrono>
#include <cmath>
#include <unistd.h>
#include <vector>

using namespace Morvantis;

namespace
{
    // Runs the engine's emitters and a plain CPU particle system side by side, each advancing one
    // step per benchmark iteration, and times both up to a glFinish. The engine's side updates,
    // draws and then flushes the camera's sorted list; the baseline does all of it in
    // Minimal::Frame, after Minimal::Make has filled its particles, program and texture. Both
    // share one projection, the emitter positions and one off-screen framebuffer, which is cleared
    // before each side's turn. Settings such as velocity, size and lifetime are written into the
    // baseline by hand, so a change on one side must be repeated on the other.
    const int Emitters = 10;
    const int Particles = 1000;
    const int Width = 320, Height = 240;

    double Seconds(std::chrono::steady_clock::time_point start)
    {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }

    // Pixels the frame touched: both programs must draw comparable pictures.
    int LitPixels()
    {
        // Four bytes per pixel, 307,200 in all. The three pack settings below make GL write rows
        // tightly into this memory: a bound pack buffer would turn the pointer into an offset, and
        // a leftover row length could write past the end.
        std::vector<unsigned char> pixels(size_t(Width) * Height * 4);
        glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glPixelStorei(GL_PACK_ROW_LENGTH, 0);
        glReadPixels(0, 0, Width, Height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        int lit = 0;
        // Red alone is enough as a test, since both programs are meant to draw red particles over
        // a cleared background.
        for (size_t i = 0; i < pixels.size(); i += 4) lit += pixels[i] > 0;
        return lit;
    }

    // Spaces the emitters one unit apart, from x = -4.5 to x = 4.5, ten units in front of the eye.
    Vec3 EmitterPosition(int e) { return Vec3(-4.5f + float(e), 0, 10); }

    // The baseline's particles: plain structs in one array, one vertex buffer for all quads.
    struct Minimal
    {
        struct Dot
        {
            // Milliseconds since release. Zero or less means not yet released.
            float age;
            float rotationoffset;
            // spawn keeps the starting point, so that recycling can put the particle back without
            // drawing new random numbers.
            Vec3 position, velocity, spawn;
        };
        std::vector<Dot> dots;
        std::vector<float> vertices;        // x, y, z, r, g, b, a, s, t per vertex
        GLuint buffer = 0, program = 0, vao = 0, texture = 0;

        void Make()
        {
            for (int e = 0; e < Emitters; ++e)
            {
                for (int i = 0; i < Particles; ++i)
                {
                    Dot dot;
                    // Staggers the releases by 3 ms: particle 0 starts at age 0 and particle 999
                    // at -2997, so an emitter's thousand particles spread evenly over the 3000 ms
                    // lifetime used in Frame.
                    dot.age = -float(i) * 3.0f;
                    dot.rotationoffset = Math::Random(360);
                    dot.spawn = EmitterPosition(e) + Vec3(Math::Random(-1, 1), Math::Random(-1, 1), Math::Random(-1, 1));
                    dot.position = dot.spawn;
                    dot.velocity = Vec3(Math::Random(-0.5f, 0.5f), 1 + Math::Random(-0.5f, 0.5f), Math::Random(-0.5f, 0.5f));
                    dots.push_back(dot);
                }
            }
            // Four vertices of nine floats for each of the 10,000 particles, 360,000 floats. Frame
            // writes through a raw pointer and relies on this size.
            vertices.resize(dots.size() * 4 * 9);
            glGenVertexArrays(1, &vao);
            glGenBuffers(1, &buffer);
            const char* vs = "#version 400\nuniform mat4 projectioncamera;\nin vec3 position;\nin vec4 color;\nin vec2 st;\n"
                             "out vec4 c;\nout vec2 uv;\nvoid main(){ gl_Position = projectioncamera * vec4(position, 1.0); c = color; uv = st; }\n";
            const char* fs = "#version 400\nin vec4 c;\nin vec2 uv;\nout vec4 frag;\n"
                             "uniform sampler2D spot;\nvoid main(){ frag = c * texture(spot, uv); }\n";
            GLuint v = glCreateShader(GL_VERTEX_SHADER), f = glCreateShader(GL_FRAGMENT_SHADER);
            glShaderSource(v, 1, &vs, nullptr);
            glShaderSource(f, 1, &fs, nullptr);
            glCompileShader(v);
            glCompileShader(f);
            program = glCreateProgram();
            glAttachShader(program, v);
            glAttachShader(program, f);
            // These locations must be bound before linking and must match the attribute numbers
            // that Frame enables.
            glBindAttribLocation(program, 0, "position");
            glBindAttribLocation(program, 1, "color");
            glBindAttribLocation(program, 2, "st");
            glLinkProgram(program);
            // The same soft spot as the particle material's texture.
            std::vector<unsigned char> texels;
            for (int y = 0; y < 32; ++y)
            {
                for (int x = 0; x < 32; ++x)
                {
                    float dx = (x + 0.5f) / 16 - 1, dy = (y + 0.5f) / 16 - 1;
                    // Capping the distance at 1 keeps the alpha below from going negative in the
                    // corners. A texel beside the centre gets 255, a corner texel 0, and the added
                    // 0.5 rounds instead of truncating.
                    float d = std::fmin(1.0f, std::sqrt(dx * dx + dy * dy));
                    texels.insert(texels.end(), {255, 255, 255, (unsigned char)(255 * (1 - d * d) + 0.5f)});
                }
            }
            glGenTextures(1, &texture);
            glBindTexture(GL_TEXTURE_2D, texture);
            glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 32, 32, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
            // Only level 0 is uploaded. The default minifying filter expects mipmaps, and without
            // this line the texture would count as incomplete and not sample properly.
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        }

        // The default alpha curve: up over the first sixth, flat to two thirds, down to the end.
        static float Alpha(float t)
        {
            if (t < 1.0f / 6) return t * 6;
            if (t < 2.0f / 3) return 1;
            return std::fmax(0.0f, (1 - t) * 3);
        }

        // Advances each particle by a fixed step of a sixtieth of a second, whatever the real
        // frame time, rebuilds all the quads in memory and draws them in one call. Make must have
        // run first.
        void Frame(const Mat4& projectioncamera, const Vec3& eye)
        {
            const float duration = 3000, dt = float(16.666666666666668);
            const Vec3 acceleration(0, 0, 0);
            const float hue0 = 0, hue1 = 0, saturation = 1, value = 255, spin = 0;
            float* out = vertices.data();
            for (Dot& dot : dots)
            {
                // Recycling resets age and position but keeps the velocity. With no acceleration,
                // each life then follows the same path as the one before.
                if (dot.age > duration)
                {
                    dot.age = 0;
                    dot.position = dot.spawn;
                }
                // Tested before the age advances, so a particle released or recycled in this
                // frame, at age exactly 0, stays hidden until the next one. t is also taken from
                // the old age, while the rotation below uses the new one.
                bool alive = dot.age > 0 && dot.age < duration;
                float t = dot.age / duration;
                if (alive)
                {
                    dot.velocity += acceleration / 60;
                    dot.position += dot.velocity / 60;
                }
                dot.age += dt;
                // The quad: facing the camera, turned by its rotation, coloured from the hue.
                Mat4 m;
                // The direction runs from the eye to the particle's new position. The i and j rows
                // of the aligned matrix then serve as the quad's two axes.
                m.AlignToVector((dot.position - eye).Normalize(), 2);
                float rotation = dot.rotationoffset + spin * dot.age / 1000;
                float c = float(std::cos(double(rotation) * 0.017453292519943295));
                float sn = float(std::sin(double(rotation) * 0.017453292519943295));
                const float w = 0.1f, h = 0.1f;
                // w and h are half sizes, so the quad is 0.2 units wide. At rotation 0 the corners
                // run (0.1, 0.1), (0.1, -0.1), (-0.1, -0.1), (-0.1, 0.1), and the texture
                // coordinates below follow the same order.
                const float corners[4][2] = {{w * c - h * sn, w * sn + h * c}, {w * c + h * sn, w * sn - h * c},
                                             {-w * c + h * sn, -w * sn - h * c}, {-w * c - h * sn, -w * sn + h * c}};
                const float st[4][2] = {{1, 0}, {1, 1}, {0, 1}, {0, 0}};
                Vec3 rgb = Particle::HSVToRGB(Math::Lerp(hue0, hue1, t), saturation, value);
                float alpha = Alpha(t);
                for (int k = 0; k < 4; ++k)
                {
                    float x = corners[k][0], y = corners[k][1];
                    if (alive)
                    {
                        out[0] = x * m.i.x + y * m.j.x + dot.position.x;
                        out[1] = x * m.i.y + y * m.j.y + dot.position.y;
                        out[2] = x * m.i.z + y * m.j.z + dot.position.z;
                    }
                    else
                    {
                        // A hidden particle still fills its four vertices, all at one point, so it
                        // covers no pixels. This keeps the vertex count constant and lets the
                        // index list and the draw call stay the same in every frame.
                        out[0] = out[1] = out[2] = 0;
                    }
                    out[3] = rgb.x;
                    out[4] = rgb.y;
                    out[5] = rgb.z;
                    out[6] = alpha;
                    out[7] = st[k][0];
                    out[8] = st[k][1];
                    out += 9;
                }
            }
            glUseProgram(program);
            glActiveTexture(GL_TEXTURE0);
            glBindTexture(GL_TEXTURE_2D, texture);
            glUniform1i(glGetUniformLocation(program, "spot"), 0);
            // The rows as GLSL columns, as the engine hands its matrices over.
            const Vec4* rows[4] = {&projectioncamera.i, &projectioncamera.j, &projectioncamera.k, &projectioncamera.t};
            float columns[16];
            for (int r = 0; r < 4; ++r)
            {
                columns[r * 4] = rows[r]->x;
                columns[r * 4 + 1] = rows[r]->y;
                columns[r * 4 + 2] = rows[r]->z;
                columns[r * 4 + 3] = rows[r]->w;
            }
            glUniformMatrix4fv(glGetUniformLocation(program, "projectioncamera"), 1, GL_FALSE, columns);
            glBindVertexArray(vao);
            glBindBuffer(GL_ARRAY_BUFFER, buffer);
            // Uploads about 1.44 MB each frame, replacing the buffer's whole storage.
            glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(vertices.size() * sizeof(float)), vertices.data(), GL_STREAM_DRAW);
            // One vertex is 36 bytes: position at byte 0, colour at 12, texture coordinates at 28.
            const GLsizei stride = 9 * sizeof(float);
            glEnableVertexAttribArray(0);
            glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, stride, nullptr);
            glEnableVertexAttribArray(1);
            glVertexAttribPointer(1, 4, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(3 * sizeof(float)));
            glEnableVertexAttribArray(2);
            glVertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(7 * sizeof(float)));
            glEnable(GL_BLEND);
            glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
            glDisable(GL_CULL_FACE);
            // Quads as two triangles each would need an index buffer; a fan per quad is one call
            // of GL_TRIANGLES over an expanded index list, built once.
            static std::vector<GLuint> indices;
            static GLuint indexbuffer = 0;
            // The list and its buffer are static and so outlast this Minimal. Later ones can reuse
            // them because the particle count is constant. Quad 0 becomes 0, 1, 2 and 2, 3, 0; all
            // the quads together give 60,000 indices.
            if (indices.empty())
            {
                for (GLuint q = 0; q < GLuint(dots.size()); ++q)
                {
                    GLuint b = q * 4;
                    for (GLuint i : {b, b + 1, b + 2, b + 2, b + 3, b}) indices.push_back(i);
                }
                glGenBuffers(1, &indexbuffer);
                glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, indexbuffer);
                glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(indices.size() * sizeof(GLuint)), indices.data(), GL_STATIC_DRAW);
            }
            // The element buffer binding belongs to the vertex array object. A Minimal made in a
            // later run has a new one, so the buffer must be bound here even when the list already
            // exists.
            glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, indexbuffer);
            glDrawElements(GL_TRIANGLES, GLsizei(indices.size()), GL_UNSIGNED_INT, nullptr);
            glDisableVertexAttribArray(0);
            glDisableVertexAttribArray(1);
            glDisableVertexAttribArray(2);
            glBindVertexArray(0);
            glDisable(GL_BLEND);
            glEnable(GL_CULL_FACE);
        }
    };

    void EmittersAgainstMinimalGL(benchmark::State& state)
    {
        SetPrintEnabled(false);
        // The emitters load their material, texture and shader from the engine's content.
        if (chdir(MORVANTIS_SOURCE_DIR "/content") != 0)
        {
            state.SkipWithError("no content folder");
            return;
        }
        OpenGL4GraphicsDriver* driver = static_cast<OpenGL4GraphicsDriver*>(GraphicsDriver::GetCurrent());
        GLuint framebuffer = 0, color = 0, depth = 0;
        glGenFramebuffers(1, &framebuffer);
        // This sets both the drawing and the reading target, so the pixels counted by LitPixels
        // come from the same off-screen image.
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
        glGenRenderbuffers(1, &color);
        glBindRenderbuffer(GL_RENDERBUFFER, color);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, Width, Height);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, color);
        glGenRenderbuffers(1, &depth);
        glBindRenderbuffer(GL_RENDERBUFFER, depth);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, Width, Height);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, depth);
        glViewport(0, 0, Width, Height);

        World* world = World::Create();
        Camera* camera = Camera::Create();
        // A perspective projection looking along +z from the origin, as the camera's own.
        Mat4 projection;
        const float n = 0.1f, f = 100, aspect = float(Width) / float(Height);
        // Clip w equals the view depth, and depth runs from -1 at 0.1 to 1 at 100. With x scaled
        // by 0.75, the emitter at x = -4.5, z = 10 lands at -0.3375, about pixel 106 of 320, and
        // the last one at pixel 214.
        projection.i = Vec4(1 / aspect, 0, 0, 0);
        projection.j = Vec4(0, 1, 0, 0);
        projection.k = Vec4(0, 0, (f + n) / (f - n), 1);
        projection.t = Vec4(0, 0, -2 * f * n / (f - n), 0);
        driver->projectioncameramatrix = projection;
        Camera::current = camera;
        std::vector<Emitter*> emitters;
        for (int e = 0; e < Emitters; ++e)
        {
            Emitter* emitter = Emitter::Create(Particles);
            emitter->SetPosition(EmitterPosition(e));
            // Minimal::Make has its own velocity range written out, and the ratio means something
            // only while both sides move their particles alike.
            emitter->SetVelocity(0, 1, 0, 0);
            emitter->SetVelocity(1, 1, 1, 1);
            emitters.push_back(emitter);
        }
        Minimal minimal;
        minimal.Make();

        double engine = 0, baseline = 0, updatetime = 0;
        int enginelit = 0, minimallit = 0, iteration = 0;
        for (auto _ : state)
        {
            glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
            // Waits for the clear, so that neither it nor earlier work is charged to the engine's
            // time.
            glFinish();
            auto start = std::chrono::steady_clock::now();
            // What the world's update does for its emitters, then each emitter's draw steps.
            for (Emitter* emitter : emitters) emitter->Update();
            // This is a part of the engine's time, not an addition to it: start is not reset
            // before the drawing.
            updatetime += Seconds(start);
            for (Emitter* emitter : emitters) emitter->Draw(camera, false, false);
            // Their material sorts: the camera draws them from its sorted list, as after lighting.
            camera->DrawSortedEntities();
            glFinish();
            double took = Seconds(start);
            // Now and then, outside the timing: how much of the picture each program covers.
            bool probe = iteration % 50 == 49;
            // Must happen before the clear that prepares the baseline's turn, or the engine's
            // picture would be gone. Probes fall on iterations 49, 99 and so on, so a run of fewer
            // than 50 leaves both pixel counters at 0.
            if (probe) enginelit = LitPixels();
            glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
            glFinish();
            start = std::chrono::steady_clock::now();
            minimal.Frame(projection, Vec3(0, 0, 0));
            glFinish();
            double raw = Seconds(start);
            if (probe) minimallit = LitPixels();
            ++iteration;
            engine += took;
            baseline += raw;
            state.SetIterationTime(took);
        }
        state.counters["minimal_ms"] = 1000.0 * baseline / double(state.iterations());
        state.counters["update_ms"] = 1000.0 * updatetime / double(state.iterations());
        // Both counts come from the last probe and are not averages. They show whether the two
        // programs covered a similar area, without which the ratio would compare unequal work.
        state.counters["engine_pixels"] = enginelit;
        state.counters["minimal_pixels"] = minimallit;
        state.counters["ratio"] = baseline > 0 ? engine / baseline : 0.0;
        // The static pointer outlives this function, so it is cleared before the world is
        // released.
        Camera::current = nullptr;
        for (Emitter* emitter : emitters) emitter->Release();
        world->Release();
    }
}

BENCHMARK(EmittersAgainstMinimalGL)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(3.0);

BENCHMARK_MAIN();
