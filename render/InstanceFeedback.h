// A GPU buffer of instance numbers that a culling shader writes through transform feedback, with
// a query per graphics context counting what each capture kept. Drawing reads the numbers as an
// integer vertex attribute that advances once per instance. The driver makes it; vegetation layers
// keep one per camera and pass.
#pragma once

#include "core/Object.h"

namespace Morvantis
{
    class Context;

    class InstanceFeedback : public Object
    {
    public:
        int capacity = 0;   // numbers the buffer holds

        // A capture in the context: rasterisation off, the numbers written from the buffer's start
        // and counted by the context's query (made on first use). Draws in between are captured.
        virtual void BeginCapture(Context* context) = 0;
        virtual void EndCapture() = 0;
        // Whether a capture ran in the context; the count of its last one there (waiting for the
        // GPU), never above the capacity.
        virtual bool Captured(Context* context) = 0;
        virtual int GetCount(Context* context) = 0;
        // The numbers as the integer attribute of that index for the next instanced draws, and off.
        virtual void BindAttribute(int index) = 0;
        virtual void UnbindAttribute(int index) = 0;
    };
}
