// What a call sets for its length (a current object, a mode, a deferral) is set back when the call
// ends, by a return or by a throw. A Lua error's longjmp passes these by as it passes every
// destructor: a scope that holds one must not raise a Lua error (app/ScriptBoundary.h).
#pragma once

#include <utility>

namespace Morvantis
{
    // Runs the function at the end of the scope.
    template <typename Function>
    class SetBack
    {
    public:
        explicit SetBack(Function undo) : undo(std::move(undo)) {}
        ~SetBack() { undo(); }
        SetBack(const SetBack&) = delete;
        SetBack& operator=(const SetBack&) = delete;

    private:
        Function undo;
    };

    // A variable holds the value for the length of the scope, and its old one again after.
    template <typename T>
    class SetFor
    {
    public:
        SetFor(T& variable, T value) : variable(variable), old(variable) { variable = std::move(value); }
        ~SetFor() { variable = std::move(old); }
        SetFor(const SetFor&) = delete;
        SetFor& operator=(const SetFor&) = delete;

    private:
        T& variable;
        T old;
    };
}
