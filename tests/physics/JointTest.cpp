// Joints: a hinge's defaults and clamped targets, a motor door, fixed joints holding, a kinematic
// drive reaching its target, sliders, and joints outliving an end.
#include "PhysicsWorld.h"

#include "entities/Joint.h"
#include "physics/NewtonDynamicsJoint.h"
#include "physics/Collision.h"

#include <cmath>

using namespace Morvantis;
using namespace MorvantisTest;

class Joints : public PhysicsWorld
{
};

TEST_F(Joints, HingeDefaultsAndClampedTargets)
{
    EXPECT_EQ(Joint::Hinge(0, 0, 0, 0, 1, 0, nullptr), nullptr);
    Entity* door = Box(Vec3(1, 2, 0.1f), Vec3(0.5f, 1, 0), Collision::Prop, 1);
    Joint* hinge = Joint::Hinge(0, 1, 0, 0, 1, 0, door);
    ASSERT_NE(hinge, nullptr);
    EXPECT_EQ(hinge->GetClassName(), "Joint");
    EXPECT_EQ(hinge->GetLimits().x, -180);
    EXPECT_EQ(hinge->GetLimits().y, 180);
    EXPECT_FALSE(hinge->LimitsEnabled());
    EXPECT_FALSE(hinge->MotorEnabled());
    EXPECT_EQ(hinge->GetMotorSpeed(), 10);
    hinge->SetLimits(-90, 90);
    hinge->EnableLimits();
    hinge->SetAngle(200);
    EXPECT_EQ(static_cast<NewtonDynamicsJoint*>(hinge)->targetAngle, 90);
    // Ball and fixed joints take no angle.
    Joint* ball = Joint::Ball(0, 3, 0, door);
    ball->SetAngle(30);
    EXPECT_EQ(static_cast<NewtonDynamicsJoint*>(ball)->targetAngle, 0);
    EXPECT_EQ(ball->GetAngle(), 0);
    ball->Release();
    hinge->Release();
    door->Release();
}

TEST_F(Joints, AMotorDoorReachesNinetyDegrees)
{
    Entity* door = Box(Vec3(1, 2, 0.1f), Vec3(0.5f, 1, 0), Collision::Prop, 1);
    door->SetGravityMode(false);
    Joint* hinge = Joint::Hinge(0, 1, 0, 0, 1, 0, door);
    hinge->SetMotorSpeed(90);
    hinge->EnableMotor();
    EXPECT_TRUE(hinge->MotorEnabled());
    hinge->SetAngle(90);
    RunSteps(30);
    // 90 degrees a second: half way after half a second.
    EXPECT_NEAR(std::fabs(hinge->GetAngle()), 45, 5);
    RunSteps(60);
    EXPECT_NEAR(hinge->GetAngle(), 90, 2);
    // The door turned about the hinge: its centre now lies off the x axis.
    Vec3 p = door->GetPosition(true);
    EXPECT_NEAR(std::fabs(p.z), 0.5f, 0.05f);
    EXPECT_NEAR(p.x, 0, 0.05f);
    hinge->DisableMotor();
    EXPECT_FALSE(hinge->MotorEnabled());
    hinge->Release();
    door->Release();
}

TEST_F(Joints, FixedJointsHold)
{
    Entity* parent = Box(Vec3(1, 1, 1), Vec3(0, 5, 0), Collision::Prop, 1);
    Entity* child = Box(Vec3(1, 1, 1), Vec3(1, 5, 0), Collision::Prop, 1);
    Entity* anchored = Box(Vec3(1, 1, 1), Vec3(5, 5, 0), Collision::Prop, 1);
    Joint* pair = Joint::Fixed(0.5f, 5, 0, child, parent);
    // A parentless fixed joint holds to the world.
    Joint* world = Joint::Fixed(5, 5, 0, anchored);
    parent->AddForce(0, 0, 30);
    RunSteps(60);
    // The pair may turn as one: the child keeps its place in the parent's space.
    Vec3 offset = Entity::TransformPoint(child->GetPosition(true), nullptr, parent);
    EXPECT_LT((offset - Vec3(1, 0, 0)).Length(), 0.01f);
    EXPECT_LT(parent->GetPosition(true).y, 0);
    EXPECT_LT((anchored->GetPosition(true) - Vec3(5, 5, 0)).Length(), 0.01f);
    // A joint whose entity dies stays inert until released.
    child->Release();
    RunSteps(2);
    EXPECT_EQ(pair->child, nullptr);
    pair->Release();
    world->Release();
    anchored->Release();
    parent->Release();
}

TEST_F(Joints, AKinematicDriveWithBlendOneReachesItsTarget)
{
    Entity* box = Box(Vec3(1, 1, 1), Vec3(0, 0, 0), Collision::Prop, 1);
    Joint* drive = Joint::Kinematic(0, 0, 0, box);
    Mat4 target;
    target.SetRotation(Quat(Vec3(0, 45, 0)));
    target.t = Vec4(2, 3, 1, 1);
    drive->SetTargetMatrix(target, 1);
    RunSteps(60);
    EXPECT_LT((box->GetPosition(true) - Vec3(2, 3, 1)).Length(), 0.02f);
    EXPECT_NEAR(std::fabs(box->GetRotation(true).y), 45, 1);
    // Other kinds ignore targets.
    Joint* ball = Joint::Ball(0, 0, 0, box);
    ball->SetTargetMatrix(Mat4(), 1);
    ball->Release();
    drive->Release();
    box->Release();
}

TEST_F(Joints, SlidersMoveAlongTheirPin)
{
    Entity* block = Box(Vec3(1, 1, 1), Vec3(0, 2, 0), Collision::Prop, 1);
    block->SetGravityMode(false);
    Joint* slider = Joint::Slider(0, 2, 0, 1, 0, 0, block);
    EXPECT_EQ(slider->GetMotorSpeed(), 10);
    slider->SetMotorSpeed(2);
    slider->EnableMotor();
    slider->SetAngle(1);
    RunSteps(90);
    // Within one step of travel (rate / 60) of the target.
    EXPECT_NEAR(slider->GetAngle(), 1, 2.0f / 60 + 1e-3f);
    EXPECT_NEAR(block->GetPosition(true).x, 1, 2.0f / 60 + 1e-3f);
    EXPECT_NEAR(block->GetPosition(true).y, 2, 0.02f);
    slider->Release();
    block->Release();
}

TEST_F(Joints, ALimitedBallSwingsWithinItsCone)
{
    // A weight hangs 2 below a ball held to the world and is pushed sideways hard, once free and
    // once within a 30 degree cone.
    for (bool limited : {false, true})
    {
        Entity* weight = Box(Vec3(0.5f, 0.5f, 0.5f), Vec3(0, 3, 0), Collision::Prop, 1);
        Joint* ball = Joint::Ball(0, 5, 0, weight);
        ASSERT_NE(ball, nullptr);
        ball->SetLimits(30, 10);
        if (limited) ball->EnableLimits();
        EXPECT_EQ(ball->LimitsEnabled(), limited);
        float widest = 0;
        for (int i = 0; i < 60; ++i)
        {
            weight->AddForce(60, 0, 0);
            RunSteps(1);
            Vec3 arm = weight->GetPosition(true) - Vec3(0, 5, 0);
            // The ball holds the distance either way.
            EXPECT_NEAR(arm.Length(), 2, 0.5f);
            widest = std::max(widest, std::atan2(std::fabs(arm.x), -arm.y) * 57.29578f);
        }
        // A steady push of 2.4 g would swing it out to 67 degrees; the cone holds it near 30.
        if (limited) EXPECT_LT(widest, 40);
        else EXPECT_GT(widest, 60);
        ball->DisableLimits();
        EXPECT_FALSE(ball->LimitsEnabled());
        ball->Release();
        weight->Release();
    }
}
