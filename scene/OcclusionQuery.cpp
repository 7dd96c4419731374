// Occlusion query records: their links to owner, camera and the camera's pending lists.
#include "scene/OcclusionQuery.h"

#include "entities/Camera.h"
#include "render/Context.h"
#include "scene/Entity.h"
#include "scene/OctreeNode.h"

#include <algorithm>

namespace Morvantis
{
    Object* OcclusionQuery::CurrentContext() { return Context::GetCurrent(); }

    namespace
    {
        // Looks the query up by the camera and context that Link stored, so both must still be set
        // when this runs.
        void Unfile(std::map<Camera*, std::map<Object*, OcclusionQuery*>>& queries, OcclusionQuery* query)
        {
            auto bycamera = queries.find(query->camera);
            if (bycamera == queries.end()) return;
            auto bycontext = bycamera->second.find(query->context);
            // The slot is cleared only if it holds this very query; a different one filed under
            // the same keys stays.
            if (bycontext != bycamera->second.end() && bycontext->second == query) bycamera->second.erase(bycontext);
            // A camera entry left without queries is dropped, so the map keeps no key for that
            // camera.
            if (bycamera->second.empty()) queries.erase(bycamera);
        }
    }

    void OcclusionQuery::Link(Camera* owner)
    {
        camera = owner;
        context = CurrentContext();
        camera->queries.push_front(this);
        // The stored iterator lets the destructor unlink the query without searching the list.
        cameraentry = camera->queries.begin();
        if (context)
        {
            // The context deletes its queries while it can still delete the hardware ones.
            std::list<OcclusionQuery*>& list = static_cast<Context*>(context)->occlusionqueries;
            // The camera's list already holds the query at this point, and push_front may throw
            // when it allocates.
            try
            {
                list.push_front(this);
            }
            catch (...)
            {
                // In neither list, or in both.
                camera->queries.erase(cameraentry);
                throw;
            }
            contextentry = list.begin();
        }
    }

    OcclusionQuery::~OcclusionQuery()
    {
        if (entity) Unfile(entity->occlusionqueries, this);
        if (node) Unfile(node->occlusionqueries, this);
        if (camera)
        {
            camera->queries.erase(cameraentry);
            // No position is stored for the pending lists, so each is searched; a pointer left in
            // one would dangle once the query is gone.
            for (auto& pending : camera->occlusionqueries)
                pending.erase(std::remove(pending.begin(), pending.end(), this), pending.end());
        }
        if (context) static_cast<Context*>(context)->occlusionqueries.erase(contextentry);
        entity = nullptr;
        node = nullptr;
        camera = nullptr;
        context = nullptr;
    }
}
