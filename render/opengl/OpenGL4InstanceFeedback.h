// The GL side of an instance-number buffer: a buffer object that transform feedback fills, and a
// primitives-written query per context, since query objects are not shared between contexts.
#pragma once

#include "render/InstanceFeedback.h"

#include <map>

namespace Morvantis
{
    class GraphicsDriver;

    class OpenGL4InstanceFeedback : public InstanceFeedback
    {
    public:
        GraphicsDriver* driver = nullptr;
        unsigned int buffer = 0;
        std::map<Context*, unsigned int> queries;
        Context* capturing = nullptr;

        OpenGL4InstanceFeedback(GraphicsDriver* owner, int count);
        // Deletes each query in the context that made it.
        ~OpenGL4InstanceFeedback() override;

        void BeginCapture(Context* context) override;
        void EndCapture() override;
        bool Captured(Context* context) override;
        int GetCount(Context* context) override;
        void BindAttribute(int index) override;
        void UnbindAttribute(int index) override;

        // A context going away takes its queries with it: every buffer forgets them.
        static void ForgetContext(Context* context);
    };
}
