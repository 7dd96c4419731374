// The GL functions the engine calls through GLEW's pointers, and only those, looked up once a process.
#pragma once

namespace Morvantis
{
    // Sets GLEW's pointer of every function that the engine, its tests or benchmarks call (a list
    // made at build time from their sources) to the current context's function; GLX's addresses
    // hold for every context. glewInit looks up all of GLEW's some 2,700 functions, nearly all
    // unused: a tenth of a windowed game's start. False, as glewInit fails, without a current GL.
    bool OpenGLLoadFunctions();
}
