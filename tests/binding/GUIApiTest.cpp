// The GUI classes as scripts see them: the kinds' Create results, items, colours with the index
// last, positions, the Update overload chain and the argument errors.
#include "ScriptState.h"

#include "gui/Widget.h"

#include <gtest/gtest.h>
#include <lua.hpp>
#include <tolua++.h>

using namespace MorvantisTest;

TEST(GUIApi, CreateItemsColoursAndPositions)
{
    ScriptState s;
    ASSERT_EQ(s.Run("gui = GUI:Create() root = gui:GetRoot()"), "");
    EXPECT_EQ(s.Eval("gui:GetClassName(), root:GetClassName(), tolua.type(root)"), "GUI, Object, Widget");
    // A kind with a text hands it back; the others give the widget alone.
    ASSERT_EQ(s.Run("b, text = Button:Create('OK', 10, 10, 80, 24)"), "");
    EXPECT_EQ(s.Eval("tolua.type(b), text, b:GetClassName(), b:GetWidth(), b:GetHeight()"), "Button, OK, Button, 80, 24");
    EXPECT_EQ(s.Eval("select('#', Panel:Create(0, 0, 5, 5, root)), select('#', Slider:Create(0, 0, 5, 5, root, 3))"), "1, 1");
    ASSERT_EQ(s.Run("l = Label:Create('hi', 1, 2, 3, 4, root)"), "");
    EXPECT_EQ(s.Eval("tolua.type(l), l:GetClassName()"), "Label, GUILabel");
    EXPECT_EQ(s.Eval("Button.AlignLeft, Button.AlignRight"), "1, 2");
    ASSERT_EQ(s.Run("c = ChoiceBox:Create(0, 0, 100, 20, root)"), "");
    EXPECT_EQ(s.Eval("c:AddItem('first')"), "0, first");
    EXPECT_EQ(s.Eval("c:AddItem('second')"), "1, second");
    EXPECT_EQ(s.Eval("c:GetItemText(1), c:GetItemText(99), c:GetItemText(-1)"), "second, , ");
    ASSERT_EQ(s.Run("c:SelectItem(1)"), "");
    EXPECT_EQ(s.Eval("c:GetSelectedItem(), c:SelectedItem()"), "1, 1");
    EXPECT_EQ(s.Eval("select('#', b:SetText('new'))"), "0");
    // Colour first, index last: the background by default, the foreground with 1.
    ASSERT_EQ(s.Run("p = Panel:Create(5, 6, 50, 50, root) p:SetColor(0.5, 0.25, 0.125, 1) p:SetColor(1, 0, 0, 0.5, 1)"), "");
    lua_getglobal(s.L(), "p");
    auto* panel = static_cast<Morvantis::Widget*>(tolua_tousertype(s.L(), -1, nullptr));
    lua_pop(s.L(), 1);
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->color[0].x, 0.5f);
    EXPECT_EQ(panel->color[0].z, 0.125f);
    EXPECT_EQ(panel->color[1].x, 1.0f);
    EXPECT_EQ(panel->color[1].w, 0.5f);
    ASSERT_EQ(s.Run("k = Label:Create('k', 3, 4, 5, 5, p)"), "");
    EXPECT_EQ(s.Eval("k:GetPosition(true).x, k:GetPosition(true).y, k:GetPosition(false).x, k:GetPosition(false).y"),
              "8, 10, 3, 4");
    ASSERT_EQ(s.Run("b:SetValue(7)"), "");
    EXPECT_EQ(s.Eval("b:GetValue()"), "7");
    ASSERT_EQ(s.Run("gui:Release()"), "");
}

TEST(GUIApi, ArgumentErrors)
{
    ScriptState s;
    ASSERT_EQ(s.Run("gui = GUI:Create() b = Button:Create('x', 0, 0, 10, 10, gui:GetRoot())"), "");
    struct Case
    {
        const char* script;
        const char* error;
    } cases[] = {
        {"Button:Create('x', 1, 2)", "error in function 'Create'.\n     argument #5 is '[no object]'; 'number' expected.\n"},
        {"b:GetPosition()", "error in function 'GetPosition'.\n     argument #2 is '[no object]'; 'boolean' expected.\n"},
        // The five-number form falls back to the bare form, whose error ends the chain.
        {"gui:Update(1, 2, 3)", "error in function 'Update'.\n     argument #2 is 'number'; '[no object]' expected.\n"},
        {"Widget.GetValue(nil)", "invalid 'self' in function 'GetValue'"},
        // Nothing to draw into: an argument error, not a silent no-op.
        {"gui:Draw(nil)", "error in function 'Draw'.\n     argument #2 is 'nil'; 'Context' expected.\n"},
        {"gui:Draw()", "error in function 'Draw'.\n     argument #2 is '[no object]'; 'Context' expected.\n"},
        {"gui:Draw(b)", "error in function 'Draw'.\n     argument #2 is 'Button'; 'Context' expected.\n"},
    };
    for (const Case& c : cases) EXPECT_EQ(WithoutPosition(s.Run(c.script)), c.error) << c.script;
    EXPECT_EQ(s.Run("gui:Release()"), "");
}
