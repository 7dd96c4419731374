// The OpenAL driver's listener: every change of its matrix places the device's listener.
#pragma once

#include "entities/Listener.h"

namespace Morvantis
{
    class OpenALSoundDriver;

    class OpenALListener : public Listener
    {
    public:
        explicit OpenALListener(OpenALSoundDriver* driver);

        void UpdateMatrix() override;
        void SetMatrix(const Mat4& matrix, bool global = true) override;

    private:
        // Passes the global matrix on while this listener's driver is the current one.
        void Place();
    };
}
