// Occlusion queries over GL query objects: any-samples-passed unless the entity wants a count.
#include "render/opengl/OpenGL2OcclusionQuery.h"

#include "core/Debug.h"
#include "render/Buffer.h"
#include "render/Context.h"
#include "render/GraphicsDriver.h"
#include "scene/Entity.h"

#include <GL/glew.h>

namespace Morvantis
{
    bool OpenGL2OcclusionQuery::activequery = false;

    OpenGL2OcclusionQuery::OpenGL2OcclusionQuery(GraphicsDriver* owner) : driver(owner)
    {
        // Kept for the destructor, which switches back to this context before it deletes an issued
        // query.
        context = Context::GetCurrent();
        Debug::Assert(!activequery, "An occlusion query was made while a query was running.");
        // Without occlusion query support queryid stays 0, which the destructor takes as nothing
        // to delete.
        if (driver && driver->occlusionqueries) glGenQueries(1, &queryid);
    }

    OpenGL2OcclusionQuery::~OpenGL2OcclusionQuery()
    {
        Debug::Assert(!activequery, "An occlusion query was deleted while a query was running.");
        if (queryid != 0)
        {
            // GL query names belong to the context that made them.
            Context* current = Context::GetCurrent();
            Buffer* buffer = Buffer::GetCurrent();
            Context* owner = static_cast<Context*>(context);
            bool switched = issued && owner && owner != current;
            if (switched) owner->Enable();
            glDeleteQueries(1, &queryid);
            if (switched && current)
            {
                // Back to the context, and to the buffer that was drawn into there.
                current->Enable();
                // If the context itself was the current buffer, enabling it above was already
                // enough.
                if (buffer && buffer != current) buffer->Enable();
            }
        }
        queryid = 0;
    }

    unsigned int OpenGL2OcclusionQuery::Target()
    {
        // GL_SAMPLES_PASSED yields a count, GL_ANY_SAMPLES_PASSED just 0 or 1. Begin and End both
        // ask here, so exactocclusion has to keep its value between them, or glEndQuery would name
        // a target that was not begun.
        return entity && entity->exactocclusion ? GL_SAMPLES_PASSED : GL_ANY_SAMPLES_PASSED;
    }

    void OpenGL2OcclusionQuery::Reset()
    {
        // issued is left as it is: after a Reset, a query that has run before reports Received
        // with 1000 samples, while one that never ran still reports NeverIssued.
        pending = false;
        active = false;
        samples = 1000;
    }

    void OpenGL2OcclusionQuery::Begin()
    {
        glBeginQuery(Target(), queryid);
        active = true;
        activequery = true;
    }

    void OpenGL2OcclusionQuery::End()
    {
        glEndQuery(Target());
        active = false;
        activequery = false;
        pending = true;
        issued = true;
    }

    int OpenGL2OcclusionQuery::GetSamples() { return samples; }

    int OpenGL2OcclusionQuery::GetState()
    {
        // The order matters: a running query has no result to ask GL for, and a query never begun
        // has none either.
        if (active) return Running;
        if (!issued) return NeverIssued;
        if (!pending) return Received;
        GLint available = 0;
        glGetQueryObjectiv(queryid, GL_QUERY_RESULT_AVAILABLE, &available);
        if (!available) return Awaited;
        // Cleared before the read, so later calls return Received with the stored samples and do
        // not ask GL again.
        pending = false;
        GLuint result = 0;
        glGetQueryObjectuiv(queryid, GL_QUERY_RESULT, &result);
        // A sample count past int range is still visible.
        samples = result > GLuint(0x7fffffff) ? 0x7fffffff : int(result);
        return Received;
    }
}
