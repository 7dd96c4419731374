// Fuzzes the ".phy" shape reader: any bytes give a shape or an "Error: " line, and what a shape
// that was read writes out reads back as the same kind.
#include "core/Bank.h"
#include "core/BankStream.h"
#include "core/System.h"
#include "physics/NewtonDynamicsPhysicsDriver.h"
#include "physics/Shape.h"

#include <cstdint>
#include <cstring>

using namespace Morvantis;

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    SetPrintEnabled(false);
    PhysicsDriver::SetCurrent(NewtonDynamicsPhysicsDriver::Create());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Shape* shape = PhysicsDriver::GetCurrent()->CreateShape();
    Bank* bank = Bank::Create(int(size));
    if (size > 0) memcpy(bank->buf, data, size);
    BankStream* stream = BankStream::Create(bank, true);
    bool read = shape->Read(stream);
    stream->Release();
    if (read && shape->kind >= Shape::BoxKind && shape->kind <= Shape::PolyMeshKind && shape->CountCollisions() > 0)
    {
        Bank* out = Bank::Create(0);
        BankStream* writer = BankStream::Create(out, true);
        writer->AddRef();
        shape->Write(writer);
        writer->Seek(0);
        Shape* again = PhysicsDriver::GetCurrent()->CreateShape();
        if (!again->Read(writer)) __builtin_trap();
        if (again->kind != shape->kind) __builtin_trap();
        again->Release();
        writer->Release();
    }
    shape->Release();
    return 0;
}
