// The shader check's helper: the player run with ShaderCheck::HelperArgument compiles, links and
// draws the program on its standard input on a GL context of its own, under the check's limits.
#pragma once

namespace Morvantis
{
    class OpenGL4ShaderCheck
    {
    public:
        // Never returns: ends the process with 0 when the program went through the compiler
        // (compiled or not), ShaderCheck::NoContextStatus when there was no GL to ask, and 1 for a
        // request it cannot read. A crash or a limit ends it by a signal.
        [[noreturn]] static void Run();
    };
}
