// Sounds in OpenAL buffers: the upload after each read and the buffer's renewal when emptied.
#include "audio/OpenALSound.h"

#include "audio/OpenALSoundDriver.h"
#include "core/Bank.h"

#include <AL/al.h>

namespace Morvantis
{
    OpenALSound::OpenALSound(OpenALSoundDriver* driver) : Sound(driver)
    {
        driver->Select();
        alGenBuffers(1, &buffer);
    }

    OpenALSound::~OpenALSound()
    {
        // The driver's destructor deletes its sounds' buffers and zeroes this field, so a sound
        // that outlives its driver makes no AL call here.
        if (buffer != 0)
        {
            if (OpenALSoundDriver* driver = dynamic_cast<OpenALSoundDriver*>(owner)) driver->Select();
            alDeleteBuffers(1, &buffer);
        }
        buffer = 0;
    }

    bool OpenALSound::Reload(int flags)
    {
        // The base call runs this class's FreeData, which renews the buffer, and then reads the
        // file into data; only after that is there something to upload.
        if (!Sound::Reload(flags)) return false;
        if (!Upload())
        {
            // The base version is enough: it drops the samples, and the renewed buffer has
            // received none yet.
            Sound::FreeData();
            return false;
        }
        return true;
    }

    void OpenALSound::FreeData()
    {
        OpenALSoundDriver* driver = dynamic_cast<OpenALSoundDriver*>(owner);
        if (buffer != 0 && driver != nullptr)
        {
            driver->Select();
            alDeleteBuffers(1, &buffer);
            buffer = 0;
            alGenBuffers(1, &buffer);
        }
        Sound::FreeData();
    }

    Asset* OpenALSound::Copy()
    {
        Asset* copy = Sound::Copy();
        if (OpenALSound* sound = dynamic_cast<OpenALSound*>(copy))
        {
            // The base copy fills in data and format without a Reload, so the new buffer is still
            // empty.
            if (sound->data != nullptr) sound->Upload();
        }
        return copy;
    }

    bool OpenALSound::Upload()
    {
        ALenum alformat;
        if (bits == 8 && channels == 1) alformat = AL_FORMAT_MONO8;
        else if (bits == 8 && channels == 2) alformat = AL_FORMAT_STEREO8;
        else if (bits == 16 && channels == 1) alformat = AL_FORMAT_MONO16;
        else if (bits == 16 && channels == 2) alformat = AL_FORMAT_STEREO16;
        else return false;
        OpenALSoundDriver* driver = dynamic_cast<OpenALSoundDriver*>(owner);
        // A missing driver, buffer or data is no failure: false is kept for an unsupported format.
        if (driver == nullptr || buffer == 0 || data == nullptr) return true;
        driver->Select();
        // Whole frames only: OpenAL refuses a block that ends inside a frame and would play nothing.
        int frame = bits / 8 * channels;
        // The format tests above keep frame at 1 or more. In 16-bit stereo a frame is 2 * 2 = 4
        // bytes, so 1003 bytes are cut to 1000.
        int size = data->GetSize() / frame * frame;
        alBufferData(buffer, alformat, size > 0 ? data->buf : nullptr, size, frequency);
        return true;
    }
}
