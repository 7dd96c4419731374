// Billboard pictures of a vegetation layer's model: sixteen side views around the vertical axis in
// a 4 x 4 atlas and one view from above, each with the three G-buffer layers (colour, normal, third
// channel) of the private camera that took it in the layers' private world.
#include "terrain/VegetationLayer.h"

#include "core/SetBack.h"
#include "entities/Camera.h"
#include "entities/Model.h"
#include "graphics/Shader.h"
#include "graphics/Texture.h"
#include "render/Blend.h"
#include "render/Buffer.h"
#include "render/Context.h"
#include "render/GraphicsDriver.h"
#include "scene/World.h"

#include <algorithm>

namespace Morvantis
{
    namespace
    {
        // Must stay four times ViewSize, as sixteen views fill a grid of 4 x 4 cells.
        const int AtlasSize = 2048;
        const int ViewSize = 512;
    }

    // Slots 0 to 2 hold the view from above and 3 to 5 the side atlas, each in G-buffer layer
    // order; a slot out of range gives null.
    Texture* VegetationLayer::GetBillboardTexture(int slot)
    {
        if (slot < 0 || slot >= BillboardTextureCount) return nullptr;
        return billboardtextures[slot];
    }

    // A slot out of range is ignored, and so is the texture the slot already holds.
    void VegetationLayer::SetBillboardTexture(Texture* texture, int slot)
    {
        if (slot < 0 || slot >= BillboardTextureCount || texture == billboardtextures[slot]) return;
        billboardtextures[slot].Set(texture);
    }

    void VegetationLayer::RenderBillboards()
    {
        // Without a model there is nothing to photograph.
        if (!model || !billboardworld || !billboardcamera) return;
        GraphicsDriver* driver = GraphicsDriver::GetCurrent();
        if (!driver) return;
        // The old pictures go before the new ones exist: if a buffer below cannot be created, the
        // slots stay empty and UsesBillboards makes far instances draw as models.
        for (Held<Texture>& texture : billboardtextures) texture.Reset();
        Buffer* atlas = nullptr;
        Buffer* top = nullptr;
        {
            // The caller's world and buffer come back however the pictures end.
            Buffer* previousbuffer = Buffer::GetCurrent();
            World* previousworld = World::GetCurrent();
            SetBack back([previousbuffer, previousworld] {
                World::SetCurrent(previousworld);
                Buffer::SetCurrent(previousbuffer);
            });
            atlas = Buffer::Create(AtlasSize, AtlasSize, 3, false, 0);
            top = Buffer::Create(ViewSize, ViewSize, 3, false, 0);
            Buffer* view = Buffer::Create(ViewSize, ViewSize, 3, true, 0);
            if (!atlas || !top || !view)
            {
                // Some of the three may have been created, so each one that exists is released
                // here.
                for (Buffer* buffer : {atlas, top, view})
                {
                    if (buffer) buffer->Release();
                }
                return;
            }

            World::SetCurrent(billboardworld);
            float r = aabb.radius;
            Camera* camera = billboardcamera;
            camera->SetMultisampleMode(1);
            camera->SetOcclusionCullingMode(false);
            camera->SetProjectionMode(Camera::Orthographic);
            // The camera stands r + 1 from the box's centre, so the bounding sphere lies between
            // depths 1 and 1 + 2r. With r = 3 it spans 1 to 7, inside the far limit of 8.
            camera->SetRange(1, 2 * (1 + r));
            billboardworld->Update();

            // So do the 2D drawing colour and blend mode.
            const Vec4 color = driver->color;
            const int blendmode = driver->blendmode;
            SetBack drawing([driver, color, blendmode] {
                driver->SetColor(color.x, color.y, color.z, color.w);
                driver->SetBlendMode(blendmode);
            });
            driver->SetBlendMode(Blend::Solid);
            for (Buffer* picture : {atlas, top})
            {
                picture->Enable();
                picture->SetColor(0, 0, 0, 0);
                picture->Clear(Buffer::Color | Buffer::Depth);
            }
            driver->SetColor(1, 1, 1, 1);
            // Visible only while its pictures are taken; the Hide below keeps it out of later
            // renders of this world.
            model->Show();

            // Copies the camera's three G-buffer layers into a cell of the picture.
            auto copy = [&](Buffer* picture, float x, float y) {
                // This leaves the picture as the current buffer, so view must be enabled again
                // before the next render.
                picture->Enable();
                if (copybillboardshader) driver->SetShader(copybillboardshader);
                Buffer* gbuffer = camera->gbuffer;
                for (int layer = 0; layer < 3; ++layer)
                {
                    Texture* texture = gbuffer ? gbuffer->GetColorTexture(layer) : nullptr;
                    if (texture) texture->Bind(layer);
                }
                driver->DrawRect(x, y, float(ViewSize), float(ViewSize));
                driver->SetShader(nullptr);
            };

            // The sphere's diameter fills a cell at any angle: r = 4 gives d = 8 and a zoom of 64.
            // The floor avoids dividing by zero for a model without extent.
            float d = std::max(2 * r, 1e-6f);
            for (int i = 0; i < BillboardViews; ++i)
            {
                view->Enable();
                // Sixteen steps of 22.5 degrees make the full turn. The rotation comes before
                // Move, which backs the camera away along its own axis.
                camera->SetRotation(0, float(i) * -22.5f, 0, false);
                camera->SetClearColor(0, 0, 0, 0);
                camera->SetZoom(float(ViewSize) / d);
                camera->SetPosition(aabb.center, false);
                camera->Move(0, 0, -r - 1, false);
                billboardworld->Render();
                // Cells fill row by row: view 6 lands in column 2, row 1, at (1024, 512).
                copy(atlas, float((i % 4) * ViewSize), float((i / 4) * ViewSize));
            }
            view->Release();

            // From above, the picture spanning the model's wider side.
            float s = std::max(std::max(aabb.size.z, aabb.size.x), 1e-6f);
            view = Buffer::Create(ViewSize, ViewSize, 3, true, 0);
            // If this second buffer fails, top keeps its cleared pixels and is still stored below.
            if (view)
            {
                view->Enable();
                camera->SetRotation(90, 0, 0, false);
                camera->SetClearColor(0, 0, 0, 0);
                camera->SetZoom(float(ViewSize) / s);
                camera->SetPosition(aabb.center, false);
                camera->Move(0, 0, -r - 1, false);
                billboardworld->Render();
                copy(top, 0, 0);
                view->Release();
            }

            model->Hide();
        }
        for (int layer = 0; layer < 3; ++layer)
        {
            // DrawInstances binds its texture units in this same slot order, so the two must
            // change together.
            billboardtextures[layer].Set(top->GetColorTexture(layer));
            billboardtextures[3 + layer].Set(atlas->GetColorTexture(layer));
        }
        // The slots hold the textures by now, so the buffers can go.
        atlas->Release();
        top->Release();
    }
}
