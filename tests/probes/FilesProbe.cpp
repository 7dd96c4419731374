// Runs one named bank or stream misuse that must end the process with a fatal error.
#include "core/Bank.h"
#include "core/BankStream.h"
#include "core/FileSystem.h"
#include "core/Stream.h"

#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <string>

using namespace Morvantis;

// Building the table runs none of the misuses: each lambda waits until found->second(), so one
// process performs just the case it was asked for. Exit code 2 means the name was missing or
// unknown, while 0 after "survived" means the case returned instead of ending the process.
int main(int argc, char** argv)
{
    if (argc < 2) return 2;
    // Captured by reference in the cases that pass a negative length. The lambdas run inside main,
    // so the reference stays valid.
    char buffer[16];
    std::map<std::string, std::function<void()>> cases = {
        {"bank-negative-size", [] { Bank::Create(-1); }},
        {"bank-peek-empty", [] { Bank::Create(0)->PeekByte(0); }},
        {"bank-pokeint-end", [] { Bank::Create(8)->PokeInt(5, 1); }},
        {"bank-pokebyte-end", [] { Bank::Create(8)->PokeByte(8, 1); }},
        {"bank-pokestring-end", [] { Bank::Create(8)->PokeString(5, "abc"); }},
        {"bank-peekstring-negative", [] { Bank::Create(8)->PeekString(-1); }},
        {"bank-overflow-pos", [] { Bank::Create(8)->PeekInt(2147483647); }},
        {"bank-poke-negative-length", [&] { Bank::Create(8)->Poke(4, buffer, -8); }},
        {"bank-copyto-past-end", [] { Bank* a = Bank::Create(4); a->CopyTo(1, Bank::Create(8), 0, 4); }},
        {"bank-copyto-overflow", [] { Bank* a = Bank::Create(4); a->CopyTo(0, Bank::Create(8), 2147483647, 1); }},
        {"bank-uncompress-short", [] { Bank::Create(3)->Uncompress(); }},
        {"bank-uncompress-negative", [] { Bank* b = Bank::Create(8); b->Clear(); b->PokeInt(0, -5); b->Uncompress(); }},
        {"bank-resize-negative", [] { Bank::Create(4)->Resize(-1); }},
        {"bankstream-seek-past", [] { BankStream::Create(Bank::Create(10))->Seek(11); }},
        {"bankstream-seek-negative", [] { BankStream::Create(Bank::Create(10))->Seek(-1); }},
        {"bankstream-read-past", [] { BankStream* s = BankStream::Create(Bank::Create(2)); s->Seek(2); s->ReadUChar(); }},
        {"bankstream-read-negative", [&] { BankStream::Create(Bank::Create(2))->Read(buffer, -1); }},
        {"stream-read-negative", [&] { Stream s; s.Read(buffer, -1); }},
        {"stream-write-negative", [&] { Stream s; s.Write(buffer, -1); }},
        {"stream-read-twice-past-end", [] {
             // Needs six.bin to be present. The first read at position 6 is expected to come back,
             // since its resulting position is printed; the second is the one under test.
             Stream* s = FileSystem::ReadFile("six.bin");
             s->Seek(6);
             s->ReadUChar();
             std::printf("after first: pos %d\n", int(s->GetPos()));
             // Flushed by hand because an abrupt end of the process can discard buffered output,
             // and this line is the proof that the first read returned.
             std::fflush(stdout);
             s->ReadUChar();
         }},
    };
    // find leaves the map alone, whereas operator[] would insert an empty function for an unknown
    // name, and calling that throws.
    auto found = cases.find(argv[1]);
    if (found == cases.end()) return 2;
    found->second();
    std::printf("survived\n");
    return 0;
}
