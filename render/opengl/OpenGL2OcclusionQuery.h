// The GL query object behind an occlusion query record. Results are polled, never waited for.
#pragma once

#include "scene/OcclusionQuery.h"

namespace Morvantis
{
    class GraphicsDriver;

    class OpenGL2OcclusionQuery : public OcclusionQuery
    {
    public:
        // At most one query counts at a time.
        static bool activequery;

        GraphicsDriver* driver = nullptr;
        unsigned int queryid = 0;
        int samples = 100;
        bool active = false;
        bool issued = false;
        bool pending = false;

        explicit OpenGL2OcclusionQuery(GraphicsDriver* driver);
        // Deletes the GL query in the context that made it.
        ~OpenGL2OcclusionQuery() override;

        void Reset() override;
        void Begin() override;
        void End() override;
        int GetSamples() override;
        // Polls for a pending result; a result read once stays.
        int GetState() override;

    private:
        unsigned int Target();
    };
}
