/* The least a program does for its first frame, the baseline of bench/FirstFrame.cpp: an X window
   of the size given, a GL 4 core context through GLX, a clear, one swap.
   Usage: FirstFrameMinimal WIDTH HEIGHT */
#include <GL/gl.h>
#include <GL/glx.h>
#include <X11/Xlib.h>

#include <stdio.h>
#include <stdlib.h>

/* The context maker is a GLX extension function whose address is looked up at run time, so the
   cast needs its full signature here. */
typedef GLXContext (*CreateContextAttribs)(Display*, GLXFBConfig, GLXContext, Bool, const int*);

int main(int argc, char** argv)
{
    if (argc != 3)
    {
        fprintf(stderr, "Usage: %s WIDTH HEIGHT\n", argv[0]);
        return 2;
    }
    unsigned width = (unsigned)atoi(argv[1]), height = (unsigned)atoi(argv[2]);
    Display* display = XOpenDisplay(NULL);
    if (!display)
    {
        fprintf(stderr, "Error: no X display.\n");
        return 1;
    }
    /* Attribute and value pairs ended by None. The 16 depth bits are a minimum, so deeper
       configurations also match, and the swap at the end needs the double buffer. */
    static const int framebuffer[] = {GLX_X_RENDERABLE, True, GLX_DRAWABLE_TYPE, GLX_WINDOW_BIT,
                                      GLX_RENDER_TYPE, GLX_RGBA_BIT, GLX_DOUBLEBUFFER, True,
                                      GLX_DEPTH_SIZE, 16, None};
    int count = 0;
    GLXFBConfig* configs = glXChooseFBConfig(display, DefaultScreen(display), framebuffer, &count);
    CreateContextAttribs create =
        (CreateContextAttribs)glXGetProcAddressARB((const GLubyte*)"glXCreateContextAttribsARB");
    if (!configs || count == 0 || !create)
    {
        fprintf(stderr, "Error: no GLX framebuffer configuration or no glXCreateContextAttribsARB.\n");
        return 1;
    }
    /* Window and context both come from configs[0]: glXMakeCurrent fails when the window's visual
       does not fit the context's configuration. */
    XVisualInfo* info = glXGetVisualFromFBConfig(display, configs[0]);
    Window root = RootWindow(display, info->screen);
    XSetWindowAttributes attributes = {0};
    /* The window needs a colormap made for this visual, because X refuses to inherit the root's
       when the two visuals differ. */
    attributes.colormap = XCreateColormap(display, root, info->visual, AllocNone);
    attributes.event_mask = ExposureMask | StructureNotifyMask;
    Window window = XCreateWindow(display, root, 0, 0, width, height, 0, info->depth, InputOutput, info->visual,
                                  CWColormap | CWEventMask, &attributes);
    /* No event is read afterwards, so drawing starts without waiting for the server to report the
       window mapped. */
    XMapWindow(display, window);

    /* Asks for 4.0 at least; a driver may answer with a later core version. */
    static const int version[] = {GLX_CONTEXT_MAJOR_VERSION_ARB, 4, GLX_CONTEXT_MINOR_VERSION_ARB, 0,
                                  GLX_CONTEXT_PROFILE_MASK_ARB, GLX_CONTEXT_CORE_PROFILE_BIT_ARB, None};
    GLXContext context = create(display, configs[0], NULL, True, version);
    if (!context || !glXMakeCurrent(display, window, context))
    {
        fprintf(stderr, "Error: no GL 4 core context.\n");
        return 1;
    }
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glXSwapBuffers(display, window);

    /* Unbinds first, since GLX puts off destroying a context while it is current. */
    glXMakeCurrent(display, None, NULL);
    glXDestroyContext(display, context);
    XDestroyWindow(display, window);
    XFree(info);
    XFree(configs);
    XCloseDisplay(display);
    return 0;
}
