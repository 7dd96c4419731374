// The OpenGL 4 driver's start on the real Mesa driver under Xvfb, its refusals on older GL
// versions (Mesa's version overrides) and without a display, and its version and vendor readings.
#include "render/opengl/OpenGL2GraphicsDriver.h"
#include "support/Harness.h"

#include <gtest/gtest.h>

using namespace Morvantis;
using namespace MorvantisTest;

namespace
{
    // Closes the output of a start refused for its GL or GLSL version; the tails in
    // OlderGLVersions end with it.
    const std::string Fatal = "Error: Failed to initialize graphics.  Please ensure your graphics hardware is "
                              "compatible and install new graphics drivers.\n";

    // Runs one scenario of the probe program in a process of its own, so a fatal start ends that
    // process with a status to check and not the test run. The temporary folder serves as both
    // working directory and HOME, and replaces a HOME given in env. It must outlive the run, hence
    // the local variable.
    RunResult Probe(const std::string& scenario, const std::map<std::string, std::string>& env = {})
    {
        TempFolder home;
        std::map<std::string, std::string> all = env;
        all["HOME"] = home.Path();
        return RunProgram({ProbePath("DriverProbe"), scenario}, home.Path(), all);
    }

    // Builds the start of the expected output. The text stops inside the device line, whose
    // remainder is not compared, so callers match it as a prefix.
    std::string Lines(const std::string& gl, const std::string& glsl)
    {
        return "Initializing OpenGL4 graphics driver...\nOpenGL version " + gl + "\nGLSL version " + glsl +
               "\nDevice: llvmpipe";
    }
}

TEST(GraphicsDriverStart, FirstUsePrintsTheDriverLinesOnce)
{
    RunResult r = Probe("driver-twice");
    EXPECT_EQ(r.status, 0) << r.output;
    // Searching backwards from position 0 can only match at the very start, so a result of 0 means
    // the output begins with these lines.
    EXPECT_EQ(r.output.rfind(Lines("450", "450"), 0), 0u) << r.output;
    EXPECT_NE(r.output.find(")\nsame 1 name OpenGL4 version 400\n"), std::string::npos) << r.output;
    // The first message stands at position 0, so a search from 1 finds only a repeated start.
    EXPECT_EQ(r.output.find("Initializing", 1), std::string::npos) << r.output;
}

TEST(GraphicsDriverStart, DriverState)
{
    RunResult r = Probe("driver-state");
    EXPECT_EQ(r.status, 0) << r.output;
    // llvmpipe's vendor text is "Mesa/X.org": no vendor of the table. The hidden windows leave
    // the current window alone.
    EXPECT_NE(r.output.find("background 1 failed 0 samples 1 maxtexture 1 extensions 1 vendor 0\n"
                            "buffers 1 1 anisotropy 1 occlusion 1 current 0\n"),
              std::string::npos)
        << r.output;
}

TEST(GraphicsDriverStart, ReleasedDriverIsMadeAgain)
{
    RunResult r = Probe("driver-again");
    EXPECT_EQ(r.status, 0) << r.output;
    // Skips the message at position 0: a match here is the second driver starting after the first
    // was released.
    size_t second = r.output.find("Initializing OpenGL4 graphics driver...", 1);
    EXPECT_NE(second, std::string::npos) << r.output;
    EXPECT_NE(r.output.find("different 1\ncurrent kept 1\n"), std::string::npos) << r.output;
}

// Each case overrides the versions Mesa reports, then checks the exit status, the opening lines
// and the closing text. The device details between them are left unchecked.
TEST(GraphicsDriverStart, OlderGLVersions)
{
    struct Case
    {
        std::string gl, glsl;
        int status;
        std::string tail;
    } cases[] = {
        {"3.3COMPAT", "330", 0, ")\nsame 1 name OpenGL4 version 400\n"},
        // GLSL 1.30 passes the background context's test, then fails the driver's own.
        {"3.3COMPAT", "130", 1,
         ")\nWarning: Running in experimental OpenGL 3.0 fallback for Intel graphics.\n"
         "Error: OpenGL4 graphics driver is not supported.\n" + Fatal},
        {"2.1", "120", 1,
         ")\nWarning: Running in experimental OpenGL 3.0 fallback for Intel graphics.\n"
         "Error: OpenGL4 graphics driver is not supported.\n" + Fatal},
    };
    for (const Case& c : cases)
    {
        RunResult r = Probe("driver-twice", {{"MESA_GL_VERSION_OVERRIDE", c.gl}, {"MESA_GLSL_VERSION_OVERRIDE", c.glsl}});
        // The driver prints the version as a number: 2.1 becomes 210 and 3.3COMPAT becomes 330.
        std::string gl = c.gl == "2.1" ? "210" : "330";
        EXPECT_EQ(r.status, c.status) << c.gl << " " << c.glsl << "\n" << r.output;
        EXPECT_EQ(r.output.rfind(Lines(gl, c.glsl), 0), 0u) << r.output;
        // Must come before substr: with output shorter than the tail the unsigned subtraction
        // would wrap and substr would throw.
        ASSERT_GE(r.output.size(), c.tail.size());
        EXPECT_EQ(r.output.substr(r.output.size() - c.tail.size()), c.tail) << r.output;
    }
}

TEST(GraphicsDriverStart, NoDisplayIsFatal)
{
    // The whole output is compared, so the failure must come before any version line is printed.
    RunResult r = Probe("driver-twice", {{"DISPLAY", ""}});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.output, "Initializing OpenGL4 graphics driver...\nError: Failed to open X display.\n");
}

// A single minor digit counts as tens, so 4.5 gives 450, while two digits are taken as they stand,
// so 1.30 gives 130 and 4.60 gives 460. Leading spaces, a third number and trailing text do not
// change the result.
TEST(GraphicsDriverVersion, VersionTexts)
{
    struct Case
    {
        const char* text;
        int version;
    } cases[] = {
        {"4.5.0 NVIDIA 390.77", 450},
        {"3.0 Mesa 10.1.3", 300},
        {"4.1 INTEL-18.8.4", 410},
        {"2.1", 210},
        {"1.30 NVIDIA via Cg compiler", 130},
        {"4.60", 460},
        {"4.6.0 NVIDIA 535.54", 460},
        {"  4.5 (Compatibility Profile) Mesa 22.3.6\n", 450},
    };
    for (const Case& c : cases) EXPECT_EQ(OpenGL2GraphicsDriver::ParseVersion(c.text), c.version) << c.text;
}

// Matching is case-sensitive: AMD gives 1 but amd gives 0, the code for a vendor outside the
// table. ATI and AMD share a code, and longer texts such as Intel's second one still match.
TEST(GraphicsDriverVersion, VendorTexts)
{
    struct Case
    {
        const char* text;
        int vendor;
    } cases[] = {
        {"ATI Technologies Inc.", 1},
        {"AMD", 1},
        {"amd", 0},
        {"NVIDIA Corporation", 2},
        {"Intel", 3},
        {"Intel Open Source Technology Center", 3},
        {"Mesa/X.org", 0},
        {"", 0},
    };
    for (const Case& c : cases) EXPECT_EQ(OpenGL2GraphicsDriver::VendorCode(c.text), c.vendor) << c.text;
}
