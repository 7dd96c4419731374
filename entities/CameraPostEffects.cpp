// A camera's post effects: scripts (".lua" script components with "Start", "Render" and "Detach")
// and shaders, kept in order until removed or cleared.
#include "entities/Camera.h"

#include "app/Component.h"
#include "app/ComponentBase.h"
#include "app/Interpreter.h"
#include "core/Asset.h"
#include "core/FileSystem.h"
#include "core/String.h"

namespace Morvantis
{
    namespace
    {
        // Calls the component table's function of that name with the table and the extra object,
        // its source current; false when the function is missing or fails.
        bool CallEffectFunction(Component* component, const std::string& name, Object* extra)
        {
            int n = Interpreter::GetStackSize();
            bool called = false;
            component->PushTable();
            if (Interpreter::IsTable())
            {
                Interpreter::GetField(name);
                if (Interpreter::IsFunction())
                {
                    Interpreter::PushValue(-2);
                    int args = 1;
                    if (extra)
                    {
                        Interpreter::PushObject(extra);
                        ++args;
                    }
                    Asset::currentsource = component->base ? component->base->sourceid : 0;
                    called = Interpreter::Invoke(args, 0, 0);
                    Asset::currentsource = 0;
                }
            }
            Interpreter::SetStackSize(n);
            return called;
        }
    }

    int Camera::AddPostEffect(const std::string& path, uint64_t source)
    {
        std::string extension = String::Lower(FileSystem::ExtractExt(path));
        if (extension == "lua")
        {
            Component* component = Component::Load(path, 0, source);
            if (!component) return -1;
            if (!CallEffectFunction(component, "Start", this))
            {
                component->Release();
                return -1;
            }
            posteffects.push_back(component);
            return int(posteffects.size()) - 1;
        }
        // Shader effects are loaded by the renderer's camera, which knows shaders.
        if (extension == "shader") return AddShaderPostEffect(path, source);
        return -1;
    }

    int Camera::AddShaderPostEffect(const std::string&, uint64_t) { return -1; }

    void Camera::RemovePostEffect(int index)
    {
        if (index < 0 || index >= int(posteffects.size())) return;
        Object* effect = posteffects[index];
        posteffects.erase(posteffects.begin() + index);
        effect->Release();
    }

    void Camera::ClearPostEffects()
    {
        std::vector<Object*> effects;
        effects.swap(posteffects);
        for (Object* effect : effects)
        {
            if (effect->GetClass() == ComponentClass) CallEffectFunction(static_cast<Component*>(effect), "Detach", nullptr);
            effect->Release();
        }
        litbuffers = false;
    }
}
