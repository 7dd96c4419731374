// Fuzzes the ".phy" shape reader: any bytes give a shape or an "Error: " line, and what a shape
// that was read writes out reads back.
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
    // Bullet allocates its per-thread state once, on first use: before fuzzing, not in an input.
    PhysicsDriver* driver = PhysicsDriver::GetCurrent();
    for (Shape* shape : {Shape::Box(), Shape::Cylinder(), Shape::Cone(), Shape::Sphere(),
                         driver->CreateConvexHullFromPoints({0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1}),
                         driver->CreatePolyMeshFromArrays({0, 0, 0, 1, 0, 0, 0, 0, 1}, {0, 1, 2})})
    {
        if (shape) shape->Release();
    }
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
        shape->Write(writer);
        writer->Seek(0);
        Shape* again = PhysicsDriver::GetCurrent()->CreateShape();
        // Mixed entries keep only the last kind, so kinds may differ; what was written always reads.
        if (!again->Read(writer)) __builtin_trap();
        again->Release();
        writer->Release();
    }
    shape->Release();
    return 0;
}
