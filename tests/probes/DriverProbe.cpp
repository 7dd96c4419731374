// Runs one scenario of the window and graphics driver named by argv[1]; fatal paths end this process.
#include "render/GraphicsDriver.h"
#include "render/opengl/OpenGL4GraphicsDriver.h"
#include "render/opengl/Window.h"

#include <cstdio>
#include <functional>
#include <map>
#include <string>

using namespace Morvantis;

namespace
{
    const std::map<std::string, std::function<int()>> scenarios = {
        // The driver starts once; later calls answer the same object without a word.
        {"driver-twice",
         []() -> int {
             GraphicsDriver* first = GraphicsDriver::GetCurrent();
             GraphicsDriver* second = GraphicsDriver::GetCurrent();
             std::printf("same %d name %s version %d\n", first == second, first->GetName().c_str(), first->version);
             return 0;
         }},
        // A driver dropped with SetCurrent(nil) is replaced by a second, initialised one.
        {"driver-again",
         []() -> int {
             GraphicsDriver* first = GraphicsDriver::GetCurrent();
             GraphicsDriver::SetCurrent(nullptr);
             GraphicsDriver* second = GraphicsDriver::GetCurrent();
             std::printf("different %d\n", first != second);
             // SetCurrent releases nothing: the dropped driver is the caller's to free.
             Object* context = first->backgroundcontext;
             first->backgroundcontext = nullptr;
             context->Release();
             first->Release();
             std::printf("current kept %d\n", GraphicsDriver::current == second);
             return 0;
         }},
        {"driver-state",
         []() -> int {
             OpenGL4GraphicsDriver* driver = static_cast<OpenGL4GraphicsDriver*>(GraphicsDriver::GetCurrent());
             std::printf("background %d failed %d samples %d maxtexture %d extensions %d vendor %d\n",
                         driver->backgroundcontext != nullptr, driver->backgroundfailed, driver->GetMaxSamples() > 0,
                         driver->maxtexturesize >= 2048, driver->HasExtension("GL_ARB_texture_compression_rgtc"),
                         driver->GetVendor());
             std::printf("buffers %d %d anisotropy %d occlusion %d current %d\n", driver->bonematrixbuffer != 0,
                         driver->instancematrixbuffer != 0, driver->maxanisotropy >= 1.0f, driver->occlusionqueries,
                         Window::GetCurrent() != nullptr);
             return 0;
         }},
    };
}

int main(int argc, char** argv)
{
    if (argc < 2 || !scenarios.count(argv[1]))
    {
        std::printf("unknown scenario\n");
        return 2;
    }
    return scenarios.at(argv[1])();
}
