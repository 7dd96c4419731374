// One node of a model file's chunk tree: id, where its data lies and its children. Reading walks
// the headers once and seeks past every chunk's data.
#pragma once

#include <vector>

namespace Morvantis
{
    class Stream;

    class Chunk
    {
    public:
        // Model files come from downloads: deeper trees than this are refused.
        static const int MaxDepth = 64;

        int id = 0;
        int datapos = 0;
        int datasize = 0;
        int countkids = 0;
        std::vector<Chunk*> kids;

        Chunk() {}
        Chunk(const Chunk&) = delete;
        Chunk& operator=(const Chunk&) = delete;
        virtual ~Chunk();

        // Reads this chunk and its subtree from the stream's position. A header, data block or
        // child list that runs past the end of the stream, or nesting deeper than MaxDepth, ends
        // the read with an "Error: " line; the result is then false and the tree holds what was
        // read whole.
        bool Read(Stream* stream, int depth = 0);
    };
}
