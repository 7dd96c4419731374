// A camera's post effects: scripts (".lua" script components with "Start", "Render" and "Detach")
// and shaders, kept in order until removed or cleared.
#include "entities/Camera.h"

#include "app/Component.h"
#include "app/ComponentBase.h"
#include "app/Interpreter.h"
#include "app/ScriptBoundary.h"
#include "core/Asset.h"
#include "core/Held.h"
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

#include <lua.hpp>

namespace Morvantis
{
    namespace
    {
        // Pushes the effect's function of that name and its table (self), or two nils where it has
        // no table. Raises: inside protected work only.
        void PushEffectFunctionIn(lua_State* L, Component* component, const char* name)
        {
            if (!component->PushTableIn(L))
            {
                lua_pushnil(L);
                return;
            }
            lua_getfield(L, -1, name);
            lua_insert(L, -2);
        }

        // The effect's script for its length: the source it was loaded from is current.
        uint64_t SourceOf(Component* component) { return component->base ? component->base->sourceid : 0; }

        // Calls the component table's function of that name with the table and the extra object, its
        // source current; false when the function is missing. It throws what the look-up raises, and
        // Lua's memory error, as Interpreter::Throwing::Invoke does.
        bool ThrowingCallEffectFunction(Component* component, const char* name, Object* extra)
        {
            lua_State* L = Interpreter::L;
            int n = Interpreter::GetStackSize();
            SetBack restore([L, n] { lua_settop(L, n); });
            ScriptBoundary::Throwing::LookUp(
                L, 0, 2, [component, name](lua_State* L) { PushEffectFunctionIn(L, component, name); });
            if (!lua_isfunction(L, -2)) return false;
            int args = 1;
            if (extra)
            {
                Interpreter::Throwing::PushObject(extra);
                ++args;
            }
            SetFor<uint64_t> source(Asset::currentsource, SourceOf(component));
            return Interpreter::Throwing::Invoke(args, 0, 0);
        }

        // Detach on a release path (the camera's destructor, ClearPostEffects), where nothing may
        // throw: an error in its look-up, or Lua's memory error in it, waits for the script's call.
        void DetachOnRelease(Component* component) noexcept
        {
            lua_State* L = Interpreter::L;
            if (!L) return;
            int n = lua_gettop(L);
            if (ScriptBoundary::TryLookUp(
                    L, 0, 2, [component](lua_State* L) { PushEffectFunctionIn(L, component, "Detach"); }) &&
                lua_isfunction(L, -2))
            {
                SetFor<uint64_t> source(Asset::currentsource, SourceOf(component));
                Interpreter::InvokeOnRelease(1, 0);
            }
            lua_settop(L, n);
        }
    }

    int Camera::AddPostEffect(const std::string& path, uint64_t source)
    {
        std::string extension = String::Lower(FileSystem::ExtractExt(path));
        if (extension == "lua")
        {
            // The effect's chunk and "Start", and a finalizer at any of the load's allocations, may
            // release this camera: it goes only once the effect is in its list.
            System::GCSuspension suspended;
            // Held until it is listed: a "Start" that fails or raises lets it go.
            Held<Component> component(Component::Load(path, 0, source));
            if (!component)
            {
                suspended.Resume();
                return -1;
            }
            // The list's room first: an effect whose "Start" ran is listed for certain.
            MakeRoom(posteffects);
            int index = -1;
            if (ThrowingCallEffectFunction(component, "Start", this))
            {
                posteffects.push_back(component.Give());
                index = int(posteffects.size()) - 1;
            }
            component.Reset();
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
        // A "Detach" may release this camera, or add effects to it again. Every effect leaves and is
        // let go, whatever its Detach meets: the first error reaches the script once all are gone.
        System::GCSuspension suspended;
        for (Object* effect : effects)
        {
            if (effect->GetClass() == ComponentClass) DetachOnRelease(static_cast<Component*>(effect));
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
        // effects: deletion waits, and the list is read again at every step. One that fails leaves
        // no effect's shader bound.
        System::GCSuspension suspended;
        SetBack unbind([driver] { driver->SetShader(nullptr); });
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
                SetBack restore([top] { lua_settop(Interpreter::L, top); });
                ScriptBoundary::Throwing::LookUp(
                    Interpreter::L, 0, 2, [component](lua_State* L) { PushEffectFunctionIn(L, component, "Render"); });
                if (Interpreter::IsFunction(-2))
                {
                    Object* arguments[7] = {this, context, destination, depth, color, normal, third};
                    for (Object* argument : arguments) Interpreter::Throwing::PushObject(argument);
                    SetFor<uint64_t> source(Asset::currentsource, SourceOf(component));
                    Interpreter::Throwing::Invoke(8, 0, 0);
                }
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
    }
}
