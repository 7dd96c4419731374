// Changes the working directory for a scope, then goes back.
#pragma once

#include "core/FileSystem.h"

#include <gtest/gtest.h>

class InFolder
{
public:
    explicit InFolder(const std::string& path) : previous(Morvantis::FileSystem::GetDir())
    {
        EXPECT_TRUE(Morvantis::FileSystem::SetDir(path));
    }
    ~InFolder() { Morvantis::FileSystem::SetDir(previous); }

private:
    std::string previous;
};
