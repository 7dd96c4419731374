// SHA-256 against the standard's test vectors, fed whole and in pieces across block boundaries.
#include "core/Sha256.h"

#include <gtest/gtest.h>

#include <string>

using namespace Morvantis;

TEST(Sha256Test, StandardVectors)
{
    struct Case
    {
        std::string message, digest;
    };
    const Case cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(Sha256::Hex(c.message), c.digest) << c.message.size();
        for (size_t piece : {1, 55, 63, 64, 65, 1000})
        {
            Sha256 hash;
            for (size_t at = 0; at < c.message.size(); at += piece) hash.Update(c.message.substr(at, piece));
            EXPECT_EQ(hash.HexDigest(), c.digest) << c.message.size() << " in pieces of " << piece;
        }
    }
}
