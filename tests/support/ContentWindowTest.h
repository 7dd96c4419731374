// A GL test in a game folder that holds the engine's content, with a small window, its context
// and a world, all gone again after the test, and printing and HOME as they were.
#pragma once

#include "core/System.h"
#include "render/Context.h"
#include "render/GraphicsDriver.h"
#include "render/opengl/Window.h"
#include "scene/World.h"
#include "support/Harness.h"
#include "../core/InFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace MorvantisTest
{
    class ContentWindowTest : public ::testing::Test
    {
    protected:
        TempFolder game, home;
        InFolder* in = nullptr;
        Morvantis::Window* window = nullptr;
        Morvantis::Context* context = nullptr;
        Morvantis::World* world = nullptr;
        bool printenabled = Morvantis::System::printenabled;
        std::string oldhome = std::getenv("HOME") ? std::getenv("HOME") : "";

        // Quiet, in the game folder, a 64x48 window with the title given.
        void OpenWindow(const std::string& title)
        {
            setenv("HOME", home.Path().c_str(), 1);
            Morvantis::System::printenabled = false;
            CopyContent(game.Path());
            in = new InFolder(game.Path());
            Morvantis::GraphicsDriver::GetCurrent();
            window = Morvantis::Window::Create(title, 0, 0, 64, 48);
            context = window ? Morvantis::Context::Create(window) : nullptr;
            world = Morvantis::World::Create();
        }

        void TearDown() override
        {
            if (world) world->Release();
            if (window) window->Release();
            Morvantis::World::SetCurrent(nullptr);
            delete in;
            Morvantis::System::printenabled = printenabled;
            setenv("HOME", oldhome.c_str(), 1);
        }
    };
}
