// The OpenGL 4 driver's render target.
#include "render/opengl/OpenGL4Buffer.h"

namespace Morvantis
{
    OpenGL4Buffer::OpenGL4Buffer() {}
    OpenGL4Buffer::~OpenGL4Buffer() {}
}
