// A camera's post effects: scripts (".lua" script components with "Start", "Render" and "Detach")
// and shaders, kept in order until removed or cleared.
#include "entities/Camera.h"

#include "app/Component.h"
#include "app/ComponentBase.h"
#include "app/Interpreter.h"
#include "core/Asset.h"
#include "core/Room.h"
#include "core/SetBack.h"
#include "core/FileSystem.h"
#include "core/String.h"
#include "core/System.h"
#include "graphics/Shader.h"
#include "graphics/Texture.h"
#include "render/Buffer.h"
#include "render/Context.h"
#include "render/GraphicsDriver.h"
#include "render/TextureUnits.h"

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
                    SetFor<uint64_t> source(Asset::currentsource, component->base ? component->base->sourceid : 0);
                    called = Interpreter::Invoke(args, 0, 0);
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
            // The list's room first: an effect whose "Start" ran is listed for certain. "Start" may
            // release this camera: it goes only once the effect is in its list.
            MakeRoom(posteffects);
            System::GCSuspension suspended;
            int index = -1;
            if (CallEffectFunction(component, "Start", this))
            {
                posteffects.push_back(component);
                index = int(posteffects.size()) - 1;
            }
            else
            {
                component->Release();
            }
            suspended.Resume();
            return index;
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
        litbuffers = false;
        // A "Detach" may release this camera, or add effects to it again.
        System::GCSuspension suspended;
        for (Object* effect : effects)
        {
            if (effect->GetClass() == ComponentClass) CallEffectFunction(static_cast<Component*>(effect), "Detach", nullptr);
            effect->Release();
        }
        suspended.Resume();
    }

    void Camera::RenderPostEffects(Buffer* output, int source)
    {
        GraphicsDriver* driver = GraphicsDriver::GetCurrent();
        if (driver) driver->SetShader(nullptr);
        if (posteffects.empty() || !output || !gbuffer || !driver) return;
        Context* context = Context::GetCurrent();
        Texture* depth = gbuffer->GetDepthTexture();
        Texture* normal = gbuffer->GetColorTexture(1);
        Texture* third = gbuffer->GetColorTexture(2);
        if (depth) depth->Bind(TextureUnit::ScriptEffectDepth);
        if (context) context->SetBlendMode(0);
        float width = float(output->GetWidth()), height = float(output->GetHeight());
        int n = int(posteffects.size());
        // A "Render" function may release anything it was handed, this camera included, or remove
        // effects: deletion waits, and the list is read again at every step.
        System::GCSuspension suspended;
        for (int i = 0; i < n && i < int(posteffects.size()); ++i)
        {
            Buffer* input = posteffectbuffers[(source + i) % 2];
            Buffer* destination = i == n - 1 ? output : posteffectbuffers[(source + i + 1) % 2];
            if (!input || !destination) break;
            destination->Enable();
            Texture* color = input->GetColorTexture(0);
            if (color) color->SetFilter(Texture::Smooth);
            if (normal) normal->SetFilter(Texture::Smooth);
            Object* effect = posteffects[i];
            if (effect->GetClass() == ComponentClass)
            {
                Component* component = static_cast<Component*>(effect);
                int top = Interpreter::GetStackSize();
                component->PushTable();
                if (Interpreter::IsTable())
                {
                    Interpreter::GetField("Render");
                    if (Interpreter::IsFunction())
                    {
                        Interpreter::PushValue(-2);
                        Object* arguments[7] = {this, context, destination, depth, color, normal, third};
                        for (Object* argument : arguments) Interpreter::PushObject(argument);
                        SetFor<uint64_t> source(Asset::currentsource, component->base ? component->base->sourceid : 0);
                        Interpreter::Invoke(8, 0, 0);
                    }
                }
                Interpreter::SetStackSize(top);
            }
            else if (effect->GetClass() == ShaderClass && context)
            {
                if (depth) depth->Bind(TextureUnit::EffectDepth);
                if (color) color->Bind(TextureUnit::EffectColor);
                if (normal) normal->Bind(TextureUnit::EffectNormal);
                driver->SetShader(static_cast<Shader*>(effect));
                context->DrawRect(0, 0, width, height);
            }
        }
        suspended.Resume();
        driver->SetShader(nullptr);
    }
}
