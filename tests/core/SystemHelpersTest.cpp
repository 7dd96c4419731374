// System helpers without a caller in the player.
#include "core/System.h"

#include <gtest/gtest.h>

#include <string>

using namespace Morvantis;

// The helpers that nothing in the player calls yet: memory, touch input, the pointer map and the
// error-raising function.
TEST(SystemHelpers, MemoryTouchPointersAndTheThrownError)
{
    char* block = static_cast<char*>(System::Allocate(8));
    ASSERT_NE(block, nullptr);
    System::FillMemory(block, 'a', 8);
    System::FillMemory(block, 'b', -1);
    System::CopyMemory(block + 4, "wxyz", 4);
    System::CopyMemory(block, "no", -5);
    EXPECT_EQ(std::string(block, 8), "aaaawxyz");
    System::Free(block);
    EXPECT_EQ(System::Allocate(-1), nullptr);

    for (int point : {-1, 0, 19, 20, 1000000})
    {
        EXPECT_FALSE(System::GetTouchDown(point)) << point;
        EXPECT_FALSE(System::GetTouchHit(point)) << point;
        EXPECT_EQ(System::GetTouchX(point), 0.0f) << point;
        EXPECT_EQ(System::GetTouchY(point), 0.0f) << point;
    }
    EXPECT_EQ(System::CountTouches(), 0);

    int a = 0, b = 0;
    System::SetPointer("one", &a);
    System::SetPointer("one", &b);
    EXPECT_EQ(System::pointers.at("one"), &b);

    try
    {
        System::ThrowError();
        ADD_FAILURE() << "nothing thrown";
    }
    catch (const char* text)
    {
        EXPECT_STREQ(text, "an error!");
    }
}
