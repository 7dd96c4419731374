// Contexts over a host program's GL surface.
#include "render/opengl/CustomContext.h"

#include "render/GraphicsDriver.h"

#include <GL/glew.h>

namespace Morvantis
{
    // Passes a context's size, presenting and clearing on to host callbacks, each called with the
    // stored user data. The constructor leaves the pointers null, so Create fills them all in
    // before it calls Enable, which already needs three of them. Enable makes the object the
    // driver's current context and buffer, has the host make its GL context current and then sets
    // up 2D drawing over the whole surface.
    CustomContext::CustomContext()
        : widthcallback(nullptr), heightcallback(nullptr), enablecallback(nullptr), synccallback(nullptr),
          clearcallback(nullptr), userdata(nullptr)
    {
    }

    CustomContext::~CustomContext() {}

    CustomContext* CustomContext::Create(void* userdata, SizeCallback widthcallback, SizeCallback heightcallback,
                                         EnableCallback enablecallback, SyncCallback synccallback,
                                         ClearCallback clearcallback)
    {
        // Called for its effect alone, since the result is dropped; Enable below needs a driver to
        // write to.
        GraphicsDriver::GetCurrent();
        CustomContext* context = new CustomContext;
        context->userdata = userdata;
        context->widthcallback = widthcallback;
        context->heightcallback = heightcallback;
        context->enablecallback = enablecallback;
        context->synccallback = synccallback;
        context->clearcallback = clearcallback;
        context->Enable();
        return context;
    }

    void CustomContext::SetMask(bool, bool, bool, bool) {}
    void CustomContext::GetPixels(void*, int) {}
    void CustomContext::Clear(int mode) { clearcallback(userdata, mode); }
    int CustomContext::GetWidth() { return widthcallback(userdata); }
    int CustomContext::GetHeight() { return heightcallback(userdata); }
    void CustomContext::Blit(Buffer*, int) {}
    void CustomContext::Sync(bool sync) { synccallback(userdata, sync); }
    void CustomContext::SetMultisample(bool) {}

    void CustomContext::Enable()
    {
        driver->currentcontext = this;
        driver->currentbuffer = this;
        // This must come before the GL calls below, which act on whichever GL context is current.
        enablecallback(userdata);
        int width = GetWidth(), height = GetHeight();
        Mat4 projection = PixelProjection(width, height);
        driver->projectionmatrix = projection;
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glReadBuffer(GL_BACK);
        glViewport(0, 0, width, height);
        glDisable(GL_DEPTH_TEST);
        glDepthMask(GL_FALSE);
        // The opposite of the winding that OpenGL2Buffer::Enable sets, because off-screen images
        // are drawn upside down.
        glFrontFace(GL_CW);
        // Hosts that still draw with the fixed-function matrices get the same projection.
        float values[16] = {projection.i.x, projection.i.y, projection.i.z, projection.i.w,
                            projection.j.x, projection.j.y, projection.j.z, projection.j.w,
                            projection.k.x, projection.k.y, projection.k.z, projection.k.w,
                            projection.t.x, projection.t.y, projection.t.z, projection.t.w};
        // glLoadMatrixf reads columns, so i, j, k and t go in as the four columns. The projection
        // matrix mode stays selected afterwards.
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glMatrixMode(GL_PROJECTION);
        glLoadMatrixf(values);
        glDisable(GL_TEXTURE_2D);
    }
}
