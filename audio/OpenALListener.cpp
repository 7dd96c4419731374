// The OpenAL driver's listener: every change of its matrix places the device's listener.
#include "audio/OpenALListener.h"

#include "audio/OpenALSoundDriver.h"

namespace Morvantis
{
    OpenALListener::OpenALListener(OpenALSoundDriver* owner) { driver = owner; }

    void OpenALListener::UpdateMatrix()
    {
        Entity::UpdateMatrix();
        Place();
    }

    void OpenALListener::SetMatrix(const Mat4& matrix, bool global)
    {
        Entity::SetMatrix(matrix, global);
        Place();
    }

    void OpenALListener::Place()
    {
        // A driver that is gone or no longer current has no device to place.
        OpenALSoundDriver* current = dynamic_cast<OpenALSoundDriver*>(SoundDriver::current);
        if (current == nullptr || current != driver) return;
        current->SetListenerMatrix(mat);
    }
}
