// Runs one named misuse of a surface or material that must end the process with a fatal error.
#include "graphics/Material.h"
#include "graphics/Surface.h"
#include "graphics/Texture.h"
#include "render/GraphicsDriver.h"

#include <functional>
#include <map>
#include <string>

using namespace Morvantis;

int main(int argc, char** argv)
{
    if (argc < 2) return 2;
    // The plain base driver becomes current before the surface and material are created, so both
    // are made with it in place.
    GraphicsDriver::SetCurrent(new GraphicsDriver);
    Surface* surface = Surface::Create();
    // Two vertices and no indices are what the cases rely on: vertex 0 and 1 exist, so 2 is the
    // first number past the end, and index 0 or triangle 0 has nothing behind it. Adding a vertex
    // here would make "addindice-count" and "vertex-position" valid calls.
    surface->AddVertex(0, 0, 0);
    surface->AddVertex(1, 0, 0);
    Material* material = new Material;
    std::map<std::string, std::function<void()>> cases = {
        {"addindice-negative", [&] { surface->AddIndice(-1); }},
        {"addindice-count", [&] { surface->AddIndice(2); }},
        {"vertex-position", [&] { surface->GetVertexPosition(2); }},
        {"vertex-color", [&] { surface->SetVertexColor(-1, 1, 0, 0, 1); }},
        {"triangle-vertex", [&] { surface->GetTriangleVertex(0, 0); }},
        {"setindice-none", [&] { surface->SetIndiceVertex(0, 0); }},
        {"boneweight", [&] { surface->SetVertexBoneWeight(5, 0, 1); }},
        {"texture-32", [&] { material->SetTexture(static_cast<Texture*>(nullptr), 32); }},
        {"texture-negative", [&] { material->GetTexture(-1); }},
    };
    auto found = cases.find(argv[1]);
    if (found == cases.end()) return 2;
    found->second();
    // Reached when the misuse returned, so 0 here means that nothing ended the process.
    return 0;
}
