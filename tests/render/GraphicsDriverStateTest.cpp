// The 2D drawing state every context shares, and the scissor rectangle counted from the top.
#include "render/GraphicsDriver.h"

#include <gtest/gtest.h>

#include <GL/glew.h>

#include <cmath>

using namespace Morvantis;

// Making a driver puts it in GraphicsDriver::current and releasing it leaves null there, not the
// driver that was current before. The test therefore saves the previous pointer and puts it back
// at the end, so that later code in this process finds its driver again.
TEST(GraphicsDriverState, ColourTransformAndSecondaryColour)
{
    GraphicsDriver* previous = GraphicsDriver::current;
    GraphicsDriver* driver = new GraphicsDriver;
    EXPECT_EQ(GraphicsDriver::current, driver);
    EXPECT_EQ(driver->color.w, 1.0f);
    driver->SetColor(1, 1, 1, 0.5f);
    // The three-argument call changes only red, green and blue: alpha stays at the 0.5 set just
    // before. The secondary colour keeps its 0.4 the same way.
    driver->SetColor(0.2f, 0.4f, 0.6f);
    EXPECT_EQ(driver->color.x, 0.2f);
    EXPECT_EQ(driver->color.w, 0.5f);
    driver->SetSecondaryColor(0.1f, 0.2f, 0.3f, 0.4f);
    driver->SetSecondaryColor(0.5f, 0.6f, 0.7f);
    EXPECT_EQ(driver->GetSecondaryColor().w, 0.4f);
    EXPECT_EQ(driver->GetSecondaryColor().x, 0.5f);
    driver->SetBlendMode(7);
    EXPECT_EQ(driver->blendmode, 7);

    driver->SetTranslation(32, 24);
    driver->SetScale(2, 3);
    driver->SetRotation(90);
    // A quarter turn about z, scaled, with the translation kept.
    EXPECT_NEAR(driver->drawmatrix.i.x, 0.0f, 1e-6f);
    // The absolute value accepts either direction of turn. After 90 degrees the x scale of 2 sits
    // in i.y and the y scale of 3 in j.x.
    EXPECT_NEAR(std::abs(driver->drawmatrix.i.y), 2.0f, 1e-6f);
    EXPECT_NEAR(std::abs(driver->drawmatrix.j.x), 3.0f, 1e-6f);
    EXPECT_EQ(driver->drawmatrix.t.x, 32.0f);
    EXPECT_EQ(driver->drawmatrix.t.y, 24.0f);
    EXPECT_EQ(driver->drawmatrix.k.z, 1.0f);
    driver->Release();
    EXPECT_EQ(GraphicsDriver::current, nullptr);
    GraphicsDriver::current = previous;
}

TEST(GraphicsDriverState, ScissorCountsFromTheTop)
{
    GraphicsDriver* driver = GraphicsDriver::GetCurrent();
    glViewport(0, 0, 800, 600);
    driver->SetScissor(10, 20, 100, 50);
    GLint box[4] = {0, 0, 0, 0};
    glGetIntegerv(GL_SCISSOR_BOX, box);
    EXPECT_TRUE(glIsEnabled(GL_SCISSOR_TEST));
    EXPECT_EQ(box[0], 10);
    // OpenGL counts the box from the bottom edge, so y becomes 600 - 20 - 50 = 530.
    EXPECT_EQ(box[1], 530);
    EXPECT_EQ(box[2], 100);
    EXPECT_EQ(box[3], 50);
    // A rectangle of no size turns the scissor test off.
    driver->SetScissor(0, 0, 0, 0);
    EXPECT_FALSE(glIsEnabled(GL_SCISSOR_TEST));
    EXPECT_TRUE(driver->IsAvailable());
    EXPECT_TRUE(driver->CanCreateContext());
    EXPECT_GE(driver->GetMaxTextureUnits(), 16);
    EXPECT_GE(driver->GetMaxColorAttachments(), 8);
    EXPECT_EQ(driver->GetReservedCount(), 0);
}
