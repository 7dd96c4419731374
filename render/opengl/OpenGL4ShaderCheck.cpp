// The shader check's helper process: limits, a GL context of its own, the engine's compile and link.
#include "render/opengl/OpenGL4ShaderCheck.h"

#include "core/System.h"
#include "graphics/ShaderCheck.h"
#include "render/opengl/OpenGL4Shader.h"
#include "render/opengl/OpenGLHelpers.h"

#include <GL/glew.h>
#include <GL/glx.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <csignal>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

namespace Morvantis
{
    namespace
    {
        // Trouble with the display says nothing of the program: the verdict is "not checked".
        int NoContext(Display*, XErrorEvent*) { _exit(ShaderCheck::NoContextStatus); }
        int NoDisplay(Display*) { _exit(ShaderCheck::NoContextStatus); }

        // The context the player's windows get: the same visual, a legacy context.
        bool MakeContext()
        {
            Display* display = XOpenDisplay(nullptr);
            if (!display) return false;
            XSetErrorHandler(NoContext);
            XSetIOErrorHandler(NoDisplay);
            int attributes[] = {GLX_RGBA, GLX_DEPTH_SIZE, 16, GLX_DOUBLEBUFFER, None};
            XVisualInfo* visual = glXChooseVisual(display, DefaultScreen(display), attributes);
            if (!visual) return false;
            ::Window root = RootWindow(display, visual->screen);
            XSetWindowAttributes windowattributes = {};
            windowattributes.colormap = XCreateColormap(display, root, visual->visual, AllocNone);
            ::Window window = XCreateWindow(display, root, 0, 0, 16, 16, 0, visual->depth, InputOutput, visual->visual,
                                            CWColormap, &windowattributes);
            GLXContext context = glXCreateContext(display, visual, nullptr, True);
            if (!context || !OpenGLMakeCurrent(display, window, context)) return false;
            glewExperimental = GL_TRUE;
            return glewInit() == GLEW_OK;
        }

        // One draw, so that a driver that translates the program at its first use does it here.
        void Draw(const OpenGL4Shader& shader)
        {
            GLenum mode = GL_POINTS;
            if (shader.stages[Shader::Evaluation] != 0) mode = GL_PATCHES;
            else if (shader.stages[Shader::Geometry] != 0)
            {
                GLint input = GL_POINTS;
                glGetProgramiv(shader.program, GL_GEOMETRY_INPUT_TYPE, &input);
                mode = GLenum(input);
            }
            glUseProgram(shader.program);
            // Twelve vertices make whole primitives of every kind a geometry or patch stage takes.
            glDrawArrays(mode, 0, 12);
            glFinish();
        }
    }

    void OpenGL4ShaderCheck::Run()
    {
        // Nothing of the player's: no log, no settings, no core file of a crash.
        System::printenabled = false;
        prctl(PR_SET_DUMPABLE, 0);
        rlimit core = {0, 0};
        setrlimit(RLIMIT_CORE, &core);
        rlimit cpu = {rlim_t(ShaderCheck::CpuSeconds), rlim_t(ShaderCheck::CpuSeconds + 1)};
        setrlimit(RLIMIT_CPU, &cpu);

        // The helper never outlives the player: it dies with it, and one whose player was gone
        // before the death signal was set ends at once (its parent is then another process).
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        ShaderCheck::Program program;
        int parent = 0;
        if (!ShaderCheck::ReadProgram(0, program, parent)) _exit(1);
        if (getppid() != parent) _exit(ShaderCheck::NoContextStatus);
        if (!MakeContext()) _exit(ShaderCheck::NoContextStatus);

        // The engine's own compile and link, as the player would run them on these texts.
        OpenGL4Shader* shader = new OpenGL4Shader;
        shader->vetted = true;
        if (program.feedback) shader->path = "frustum";
        for (int stage = 0; stage < Shader::StageCount; ++stage) shader->sources[stage] = program.stages[stage];
        bool compiled = true;
        for (int stage = 0; stage < Shader::StageCount && compiled; ++stage)
        {
            if (!shader->sources[stage].empty()) compiled = shader->Compile(stage);
        }
        if (compiled && shader->stages[Shader::Vertex] != 0 && shader->Link()) Draw(*shader);
        // Out at once: no destructors, no leak report of what the driver keeps.
        _exit(ShaderCheck::PeakResident() > ShaderCheck::MemoryBytes ? ShaderCheck::MemoryStatus : 0);
    }
}
