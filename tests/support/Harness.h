// Test helpers: temporary folders and child processes with captured output.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace MorvantisTest
{
    struct TgaFrame;

    // A folder under /tmp, removed with everything in it when the object goes.
    class TempFolder
    {
    public:
        TempFolder();
        ~TempFolder();
        TempFolder(const TempFolder&) = delete;
        TempFolder& operator=(const TempFolder&) = delete;

        const std::string& Path() const { return path; }
        // The path of a name inside the folder.
        std::string operator/(const std::string& name) const { return path + "/" + name; }

    private:
        std::string path;
    };

    struct RunResult
    {
        int status = -1;          // exit status, or 128 + signal number when killed
        int signal = 0;           // the signal that killed it; 0 when it exited
        bool timedout = false;
        std::string output;       // standard output and standard error, interleaved
    };

    // Signals sent to a program once its output holds a text (a line that it prints when ready; an
    // empty text is there from the start):
    // the first at that moment, each further one half a second after the one before.
    struct SignalsOnOutput
    {
        std::string text;
        std::vector<int> signals;
        // When not empty, the signals also wait for a child process of the program that has this
        // argument (one that the program starts after the text).
        std::string child = "";
        // Sent to the program's process group, as a terminal's Ctrl-C is: the program then starts
        // in a group of its own.
        bool group = false;
        // Sent to that child instead of the program: one that passes no signal on (unshare).
        bool tochild = false;
        // When not empty, the signals also wait for this path to exist (one that the program makes
        // while it works, such as a folder it lays out).
        std::string path = "";
    };

    // Whether the run's output holds the text.
    inline bool Has(const RunResult& r, const std::string& text) { return r.output.find(text) != std::string::npos; }

    // Runs argv[0] with the given arguments in cwd, the environment changed by env
    // (an empty value removes the variable), killed after timeoutseconds. SIGTERM, SIGINT and
    // SIGHUP start at their default actions, whatever the test program was started with.
    RunResult RunProgram(const std::vector<std::string>& argv, const std::string& cwd,
                         const std::map<std::string, std::string>& env = {}, int timeoutseconds = 60,
                         const std::string& input = "", const SignalsOnOutput& send = {});

    // Writes a file, making its folders; reads one whole ("" when missing).
    void WriteFile(const std::string& path, const std::string& content);
    std::string ReadFile(const std::string& path);
    bool FileExists(const std::string& path);

    // Path of the built player, and of a test program built from tests/probes/NAME.cpp.
    std::string PlayerPath();
    std::string ProbePath(const std::string& name);
    // The fault-injecting player (tests/probes/AllocationProbe.cpp) of the build under test: beside
    // another build's player where MORVANTIS_TEST_PLAYER names one (tools/sanitize.sh).
    std::string AllocationProbePath();
    // Whether the player under test carries the address sanitizer's runtime (whose shadow memory is
    // far past any address-space limit a test sets).
    bool SanitizedPlayer();
    std::string SourcePath(const std::string& relative);
    // Path of a file of the engine's content as the build lays it out (build/content), and a copy
    // of all of it into a game folder.
    std::string ContentPath(const std::string& relative);
    void CopyContent(const std::string& folder);

    // A game's own lines: what it printed after its "---" marker line (all of the output without
    // one), less the loaders' lines (components, script files, the default font a camera frame
    // loads whether the game folder holds it or not, the cube map every camera loads, the occlusion
    // shader of a camera's first frame).
    std::string ScriptOutputLines(const std::string& output);

    // A game folder and a home folder for one run of the player.
    class GameRun
    {
    public:
        TempFolder game;
        TempFolder home;

        // Writes Scripts/Main.lua (or another file) into the game folder.
        void Script(const std::string& source, const std::string& name = "Scripts/Main.lua");
        // Runs the player (or a copy named executablename) with the arguments, in the game folder,
        // sending it the signals once its output holds the text.
        RunResult Run(const std::vector<std::string>& args = {}, const std::string& executablename = "",
                      int timeoutseconds = 60, const std::map<std::string, std::string>& env = {},
                      const SignalsOnOutput& send = {});
        // Run with the signals and nothing else but the arguments and the environment.
        RunResult RunSignalled(const std::vector<std::string>& args, const SignalsOnOutput& send,
                               const std::map<std::string, std::string>& env = {});
        // The path of the n-th screenshot the game saved (screenshotN.tga in the home folder).
        std::string Screenshot(int n) const;
    };

    // A game of a 3D scene: the engine's content and a white material on the model shader
    // ("Materials/white.mat": a surface in it shows the entity's colour).
    class SceneRun : public GameRun
    {
    public:
        RunResult result;

        SceneRun();
        // Runs a Scripts/Main.lua that opens a 160x120 window of the title, `context` on it and
        // `world`, then goes on with the script's own lines; the result is kept in `result` too.
        const RunResult& RunScene(const std::string& script, const std::string& title = "Scene",
                                  const std::map<std::string, std::string>& env = {});
        // The n-th screenshot, read back (render/TgaFrame.h).
        TgaFrame Frame(int n) const;
        // Writes "Shaders/PostEffects/invert.shader": a post effect drawing the image's colour inverted.
        void InvertEffect();

        // A scene's first lines: half ambient light, `camera` at the origin and `box`, red, 3 units
        // ahead in the white material (`white` a pivot holding it).
        static inline const std::string RedBox = R"(
world:SetAmbientLight(0.5, 0.5, 0.5, 1)
local camera = Camera:Create()
local white = Pivot:Create()
white:SetMaterial('Materials/white.mat')
local box = Model:Box()
box:SetColor(1, 0, 0)
box:SetMaterial(white:GetMaterial())
box:SetPosition(0, 0, 3)
)";
        // A small green box up and to the left in the white material, at x = 80 - (2 / 6) * 60,
        // y = 60 - (1.5 / 6) * 60 (after RedBox, which makes `white`).
        static inline const std::string Marker = R"(local marker = Model:Box(0.5)
marker:SetColor(0, 1, 0)
marker:SetMaterial(white:GetMaterial())
marker:SetPosition(-2, 1.5, 6)
)";
    };
}
