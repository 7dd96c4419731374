// One node of a model file's chunk tree.
#include "graphics/Chunk.h"

#include "core/Stream.h"
#include "core/System.h"

#include <memory>

namespace Morvantis
{
    Chunk::~Chunk()
    {
        for (Chunk* kid : kids) delete kid;
    }

    bool Chunk::Read(Stream* stream, int depth)
    {
        if (depth > MaxDepth)
        {
            System::Print("Error: Model chunks are nested too deeply.");
            return false;
        }
        if (stream->GetSize() - stream->GetPos() < 12)
        {
            System::Print("Error: Model chunk header runs past the end of the file.");
            return false;
        }
        id = stream->ReadInt();
        int kidcount = stream->ReadInt();
        int size = stream->ReadInt();
        int position = int(stream->GetPos());
        int64_t end = int64_t(position) + int64_t(size);
        // Sizes and counts are kept only once they fit, so a refused node never points outside.
        if (size < 0 || end > stream->GetSize())
        {
            System::Print("Error: Model chunk data runs past the end of the file.");
            return false;
        }
        datapos = position;
        datasize = size;
        stream->Seek(int(end));
        // Every child needs at least its 12-byte header.
        if (kidcount > 0 && int64_t(kidcount) * 12 > stream->GetSize() - end)
        {
            System::Print("Error: Model chunk children run past the end of the file.");
            return false;
        }
        countkids = kidcount;
        for (int n = 0; n < countkids; ++n)
        {
            // Held until the list has it: memory running out on the way loses no chunk.
            std::unique_ptr<Chunk> kid(new Chunk);
            if (!kid->Read(stream, depth + 1)) return false;
            kids.push_back(kid.get());
            kid.release();
        }
        return true;
    }
}
