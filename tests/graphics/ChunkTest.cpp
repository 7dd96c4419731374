// The model file's chunk tree: positions of the nodes, and trees that point past the stream.
#include "core/Bank.h"
#include "core/BankStream.h"
#include "graphics/Chunk.h"

#include <gtest/gtest.h>

#include <vector>

using namespace Morvantis;

namespace
{
    // Packs the ints as consecutive 4-byte values, with extrabytes of room after them for node
    // data. Callers release only the stream.
    BankStream* Ints(const std::vector<int>& ints, int extrabytes = 0)
    {
        Bank* bank = Bank::Create(int(ints.size() * 4) + extrabytes);
        bank->Clear();
        for (size_t n = 0; n < ints.size(); ++n) bank->PokeInt(int(n * 4), ints[n]);
        return BankStream::Create(bank, true);
    }
}

TEST(ChunkTest, NodesAndPositions)
{
    // A node is three ints, id, child count and data size, then its data: 12 header bytes plus 8
    // of data end at 20.
    BankStream* stream = Ints({1, 0, 8}, 8);
    Chunk root;
    EXPECT_TRUE(root.Read(stream));
    EXPECT_EQ(root.id, 1);
    EXPECT_EQ(root.datapos, 12);
    EXPECT_EQ(root.datasize, 8);
    EXPECT_TRUE(root.kids.empty());
    EXPECT_EQ(stream->GetPos(), 20);
    stream->Release();

    // Children follow their parent's data. The first child's header fills bytes 12 to 24 and its
    // data 24 to 28, so the second's header ends at 40.
    stream = Ints({1, 2, 0, 5, 0, 4, 0, 6, 0, 0});
    Chunk tree;
    EXPECT_TRUE(tree.Read(stream));
    EXPECT_EQ(tree.datapos, 12);
    ASSERT_EQ(tree.kids.size(), 2u);
    EXPECT_EQ(tree.kids[0]->id, 5);
    EXPECT_EQ(tree.kids[0]->datapos, 24);
    EXPECT_EQ(tree.kids[1]->id, 6);
    EXPECT_EQ(tree.kids[1]->datapos, 40);
    EXPECT_EQ(stream->GetPos(), 40);
    stream->Release();

    // A child count below zero reads as no children, not as an error.
    stream = Ints({1, -3, 0});
    Chunk negative;
    EXPECT_TRUE(negative.Read(stream));
    EXPECT_TRUE(negative.kids.empty());
    stream->Release();
}

TEST(ChunkTest, HostileTreesEndWithAnError)
{
    struct Case
    {
        const char* name;
        std::vector<int> ints;
    };
    const Case cases[] = {
        {"short header", {1, 0}},
        {"data past the end", {1, 0, 100}},
        {"negative size", {1, 0, -20}},
        {"too many children", {1, 2000000000, 0, 2, 0, 0}},
        {"second child cut", {1, 2, 0, 2, 1, 0, 3, 0, 0, 4, 0}},
        {"child data past the end", {1, 1, 0, 2, 0, 50}},
    };
    for (const Case& c : cases)
    {
        BankStream* stream = Ints(c.ints);
        Chunk root;
        EXPECT_FALSE(root.Read(stream)) << c.name;
        // Even a failed read must not leave the position past the end.
        EXPECT_LE(stream->GetPos(), stream->GetSize()) << c.name;
        stream->Release();
    }
    // A chain nested far deeper than any model.
    std::vector<int> chain;
    // Every count and size here fits the stream, 1001 headers of 12 bytes, so only the nesting
    // depth can make Read fail.
    for (int depth = 0; depth < 1000; ++depth) chain.insert(chain.end(), {depth, 1, 0});
    chain.insert(chain.end(), {7, 0, 0});
    BankStream* stream = Ints(chain);
    Chunk root;
    EXPECT_FALSE(root.Read(stream));
    stream->Release();
}
