// Instance-number buffers over GL transform feedback and primitives-written queries.
#include "render/opengl/OpenGL4InstanceFeedback.h"

#include "render/Buffer.h"
#include "render/Context.h"
#include "render/GraphicsDriver.h"

#include <GL/glew.h>

#include <algorithm>
#include <set>

namespace Morvantis
{
    namespace
    {
        // Every live buffer, so that a context going away reaches the queries it holds.
        std::set<OpenGL4InstanceFeedback*>& Live()
        {
            // Built on the first call, so the set exists before the first constructor inserts into
            // it.
            static std::set<OpenGL4InstanceFeedback*> live;
            return live;
        }

        // Deletes a query in the context that made it, coming back to the current context and buffer.
        void DeleteQuery(Context* owner, unsigned int query)
        {
            Context* current = Context::GetCurrent();
            Buffer* buffer = Buffer::GetCurrent();
            // A query name means something only in the context that made it; deleted elsewhere,
            // the same number could hit another query. Without an owner or a current context there
            // is nothing to switch between.
            bool switched = owner && current && owner != current;
            if (switched) owner->Enable();
            glDeleteQueries(1, &query);
            if (switched)
            {
                // Context first, then its buffer: enabling the context makes it the target, so a
                // buffer that was current has to be enabled again after it.
                current->Enable();
                if (buffer && buffer != current) buffer->Enable();
            }
        }
    }

    OpenGL4InstanceFeedback::OpenGL4InstanceFeedback(GraphicsDriver* owner, int count) : driver(owner)
    {
        // A negative count becomes 0. Each instance takes one 32-bit number, so a capacity of 1000
        // makes a buffer of 4000 bytes.
        capacity = std::max(0, count);
        glGenBuffers(1, &buffer);
        glBindBuffer(GL_TEXTURE_BUFFER, buffer);
        glBufferData(GL_TEXTURE_BUFFER, GLsizeiptr(capacity) * 4, nullptr, GL_DYNAMIC_COPY);
        glBindBuffer(GL_TEXTURE_BUFFER, 0);
        if (driver) driver->videomemoryusage += int64_t(capacity) * 4;
        Live().insert(this);
    }

    OpenGL4InstanceFeedback::~OpenGL4InstanceFeedback()
    {
        Live().erase(this);
        // A running capture is ended first, so that no query is deleted while still active and no
        // deleted buffer stays bound for feedback.
        if (capturing) EndCapture();
        for (auto& entry : queries) DeleteQuery(entry.first, entry.second);
        queries.clear();
        if (buffer) glDeleteBuffers(1, &buffer);
        buffer = 0;
        if (driver) driver->videomemoryusage -= int64_t(capacity) * 4;
    }

    void OpenGL4InstanceFeedback::ForgetContext(Context* context)
    {
        // Only the map inside each buffer changes here, never the set being walked, so the loop
        // stays valid.
        for (OpenGL4InstanceFeedback* feedback : Live())
        {
            auto found = feedback->queries.find(context);
            if (found == feedback->queries.end()) continue;
            // Only while it is current can the context still delete its names; else they go with it.
            if (Context::GetCurrent() == context) glDeleteQueries(1, &found->second);
            feedback->queries.erase(found);
        }
    }

    void OpenGL4InstanceFeedback::BeginCapture(Context* context)
    {
        // One capture at a time: a second call before EndCapture is ignored, whichever context it
        // names.
        if (capturing || !buffer) return;
        // The first capture in a context adds an entry of 0, which the next line fills; later
        // captures there reuse the same query.
        unsigned int& query = queries[context];
        if (!query) glGenQueries(1, &query);
        capturing = context;
        // Only the captured vertex output is wanted, so primitives are dropped before they reach
        // the rasterizer.
        glEnable(GL_RASTERIZER_DISCARD);
        glBindBufferBase(GL_TRANSFORM_FEEDBACK_BUFFER, 0, buffer);
        glBeginTransformFeedback(GL_POINTS);
        glBeginQuery(GL_TRANSFORM_FEEDBACK_PRIMITIVES_WRITTEN, query);
    }

    void OpenGL4InstanceFeedback::EndCapture()
    {
        if (!capturing) return;
        // Undone in reverse order: GL refuses to change the feedback binding while transform
        // feedback is active, so the unbinding must follow its end.
        glEndQuery(GL_TRANSFORM_FEEDBACK_PRIMITIVES_WRITTEN);
        glEndTransformFeedback();
        glBindBufferBase(GL_TRANSFORM_FEEDBACK_BUFFER, 0, 0);
        glDisable(GL_RASTERIZER_DISCARD);
        capturing = nullptr;
    }

    // True from BeginCapture on, even before the capture has ended.
    bool OpenGL4InstanceFeedback::Captured(Context* context) { return queries.count(context) != 0; }

    int OpenGL4InstanceFeedback::GetCount(Context* context)
    {
        auto found = queries.find(context);
        // An active query has no result to read, so every context gets 0 until EndCapture.
        if (found == queries.end() || capturing) return 0;
        GLuint count = 0;
        // Waits until the GPU has finished the captured draw, so an early call can stall.
        glGetQueryObjectuiv(found->second, GL_QUERY_RESULT, &count);
        // Writes beyond the buffer were dropped: it holds no more than its capacity.
        return int(std::min<GLuint>(count, GLuint(capacity)));
    }

    void OpenGL4InstanceFeedback::BindAttribute(int index)
    {
        glBindBuffer(GL_ARRAY_BUFFER, buffer);
        glEnableVertexAttribArray(GLuint(index));
        // The integer form hands the shader the number unconverted; stride 0 means tightly packed.
        glVertexAttribIPointer(GLuint(index), 1, GL_UNSIGNED_INT, 0, nullptr);
        // Moves on once per instance, not per vertex: all vertices of instance 5 read element 5.
        glVertexAttribDivisor(GLuint(index), 1);
    }

    void OpenGL4InstanceFeedback::UnbindAttribute(int index)
    {
        // The divisor stays with the attribute index, so a later per-vertex array on this index
        // would otherwise still advance per instance.
        glVertexAttribDivisor(GLuint(index), 0);
        glDisableVertexAttribArray(GLuint(index));
        glBindBuffer(GL_ARRAY_BUFFER, 0);
    }
}
