// The widget tree and the input step without drawing: layout and clipping, hit testing, hover,
// press and release, the sounds they play, the events the kinds post, and widgets that go away
// while the GUI tracks them. The game folder holds no interface sounds, so every attempt to play
// one prints the loader's error line, which the tests count.
#include "core/EventQueue.h"
#include "core/FileSystem.h"
#include "core/System.h"
#include "gui/Button.h"
#include "gui/ChoiceBox.h"
#include "gui/GUI.h"
#include "gui/Label.h"
#include "gui/Panel.h"
#include "gui/Slider.h"
#include "gui/TextButton.h"
#include "support/Harness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <functional>
#include <string>
#include <vector>

using namespace Morvantis;

namespace
{
    std::vector<std::string>& Printed()
    {
        static std::vector<std::string> lines;
        return lines;
    }
    void Capture(const char* text) { Printed().push_back(text); }

    // Records the mouse operations it receives.
    class Probe : public Widget
    {
    public:
        std::vector<std::string>* log;
        std::string name;
        Probe(std::vector<std::string>* log, const std::string& name) : log(log), name(name) {}
        void MouseEnter(int x, int y) override
        {
            log->push_back(name + " enter " + std::to_string(x) + " " + std::to_string(y));
            Widget::MouseEnter(x, y);
        }
        void MouseLeave(int x, int y) override { log->push_back(name + " leave " + std::to_string(x) + " " + std::to_string(y)); }
        void MouseMove(int x, int y) override { log->push_back(name + " move " + std::to_string(x) + " " + std::to_string(y)); }
        void MouseDown(int x, int y, int b) override
        {
            log->push_back(name + " down " + std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(b));
            Widget::MouseDown(x, y, b);
        }
        void MouseUp(int x, int y, int b) override
        {
            log->push_back(name + " up " + std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(b));
            Widget::MouseUp(x, y, b);
        }
    };

    class WidgetTree : public ::testing::Test
    {
    protected:
        MorvantisTest::TempFolder game;
        std::string previousdir;
        GUI* gui = nullptr;
        std::vector<std::string> log;

        void SetUp() override
        {
            previousdir = FileSystem::GetDir();
            FileSystem::SetDir(game.Path());
            EventQueue::Flush();
            Printed().clear();
            System::AddHook(1, reinterpret_cast<void*>(&Capture));
            gui = GUI::Create();
            gui->root->size = iVec2(320, 240);
            gui->root->UpdateLayout();
        }
        void TearDown() override
        {
            gui->Release();
            System::RemoveHook(1, reinterpret_cast<void*>(&Capture));
            FileSystem::SetDir(previousdir);
            EventQueue::Flush();
        }

        Probe* AddProbe(const std::string& name, int x, int y, int w, int h, Widget* parent = nullptr)
        {
            Probe* probe = new Probe(&log, name);
            Widget::Attach(probe, x, y, w, h, parent ? parent : gui->root);
            probe->LayoutTree();
            return probe;
        }
        int Sounds(const std::string& name)
        {
            int n = 0;
            for (const std::string& line : Printed()) n += line == "Error: Failed to load sound \"Sound/UI/" + name + ".wav\"";
            return n;
        }
        std::vector<Event> Events()
        {
            std::vector<Event> events;
            while (EventQueue::Peek()) events.push_back(EventQueue::Wait());
            return events;
        }
    };
}

TEST_F(WidgetTree, LayoutFollowsParentsAndClipsToThem)
{
    Panel* panel = Panel::Create(10, 20, 100, 50, gui->root);
    Widget* inside = Label::Create("a", 5, 5, 20, 10, panel);
    Widget* across = Label::Create("b", 90, 40, 40, 40, panel);
    EXPECT_EQ(inside->GetPosition(true).x, 15);
    EXPECT_EQ(inside->GetPosition(true).y, 25);
    EXPECT_EQ(inside->GetPosition(false).x, 5);
    EXPECT_EQ(across->clip.x, 100);
    EXPECT_EQ(across->clip.y, 60);
    EXPECT_EQ(across->clip.z, 110);
    EXPECT_EQ(across->clip.w, 70);
    // Moving the panel moves its children.
    panel->SetPosition(30, 30);
    EXPECT_EQ(inside->GetPosition(true).x, 35);
    EXPECT_EQ(inside->clip.y, 35);
    EXPECT_EQ(panel->color[0].w, 0.7f);
    EXPECT_EQ(panel->color[0].x, 0.0f);
    EXPECT_EQ(inside->color[0].x, 0.1f);
    // The newest child is last.
    EXPECT_EQ(panel->kids.back(), across);
}

TEST_F(WidgetTree, HitTestingOldestFirstEdgesInsideAndParentsFirst)
{
    Probe* older = AddProbe("older", 10, 10, 50, 30);
    Probe* younger = AddProbe("younger", 40, 20, 50, 30);
    Probe* parent = AddProbe("parent", 100, 100, 40, 40);
    Probe* child = AddProbe("child", 30, 30, 40, 40, parent);
    struct Case
    {
        int x, y;
        Widget* expected;
    } cases[] = {
        {50, 25, older},            // the overlap: the older sibling
        {61, 25, younger},
        {60, 40, older},            // the right and bottom edges hit
        {90, 50, younger},
        {91, 51, gui->root},
        {135, 135, child},          // the child's part inside its parent
        {150, 150, gui->root},      // its part outside the parent is not hit
        {-1, 5, nullptr},           // outside the root
    };
    for (const Case& c : cases) EXPECT_EQ(gui->root->GetWidgetAt(c.x, c.y), c.expected) << c.x << "," << c.y;
    // A hidden widget and its subtree are not hit: what lies behind is.
    older->Hide();
    EXPECT_EQ(gui->root->GetWidgetAt(50, 25), younger);
    parent->Hide();
    EXPECT_EQ(gui->root->GetWidgetAt(135, 135), gui->root);
}

// Sums at the ints' ends stop there, where wrapping would put a widget on the other side: global
// positions, clips, hits and the pointer relative to a far-off widget.
TEST_F(WidgetTree, SumsAtTheIntsEndsStopThere)
{
    const int M = INT_MAX, m = INT_MIN;
    struct Case
    {
        int parent[4], child[4];  // x, y, width, height
        int x, y;                 // the child's global position
        int clip[4];
    } cases[] = {
        {{M, M, 10, 10}, {M, M, M, M}, M, M, {M, M, 320, 240}},
        {{-M, 0, M, 100}, {m, 0, M, 10}, m, 0, {0, 0, -1, 10}},
        {{-M, -M, M, M}, {M, M, 20, 20}, 0, 0, {0, 0, 0, 0}},
        {{M, -M, m, M}, {m, M, M, m}, -1, 0, {M, 0, -1, m}},
    };
    for (const Case& c : cases)
    {
        Panel* parent = Panel::Create(c.parent[0], c.parent[1], c.parent[2], c.parent[3], gui->root);
        Widget* child = Label::Create("", c.child[0], c.child[1], c.child[2], c.child[3], parent);
        EXPECT_EQ(child->globalposition.x, c.x) << c.parent[0];
        EXPECT_EQ(child->globalposition.y, c.y) << c.parent[0];
        EXPECT_EQ(child->clip.x, c.clip[0]) << c.parent[0];
        EXPECT_EQ(child->clip.y, c.clip[1]) << c.parent[0];
        EXPECT_EQ(child->clip.z, c.clip[2]) << c.parent[0];
        EXPECT_EQ(child->clip.w, c.clip[3]) << c.parent[0];
        parent->Release();
    }
    // A child whose right edge lies past the ints is hit at its left edge.
    Panel* parent = Panel::Create(-M, -M, M, M, gui->root);
    Widget* child = Label::Create("", M, M, 20, 20, parent);
    EXPECT_EQ(gui->root->GetWidgetAt(0, 0), child);
    parent->Release();
    // The pointer relative to a widget reaching from the far left onto the root.
    AddProbe("far", -M, 0, M, 100);
    gui->Input(0, 50, 0);
    gui->Input(M, 50, 0);
    std::vector<std::string> expected = {"far enter 2147483647 50", "far leave 2147483647 50"};
    EXPECT_EQ(log, expected);
}

TEST_F(WidgetTree, HoverPressAndReleaseInOrderWithOneRolloverPerStep)
{
    AddProbe("a", 10, 10, 50, 30);
    Probe* b = AddProbe("b", 100, 10, 50, 30);
    Label::Create("label", 10, 100, 50, 30, gui->root);
    gui->Input(20, 15, 0);
    EXPECT_EQ(log, std::vector<std::string>{"a enter 10 5"});
    EXPECT_EQ(Sounds("rollover"), 1);
    gui->Input(21, 15, 0);
    gui->Input(110, 20, 0);
    std::vector<std::string> expected = {"a enter 10 5", "a move 11 5", "a leave 100 10", "b enter 10 10"};
    EXPECT_EQ(log, expected);
    EXPECT_EQ(Sounds("rollover"), 2);
    // Over a label or the root: no rollover.
    gui->Input(20, 110, 0);
    gui->Input(300, 200, 0);
    EXPECT_EQ(Sounds("rollover"), 2);
    // Press and release carry button 1; nothing moves, so nothing else is sent.
    log.clear();
    gui->Input(110, 20, 0);
    gui->Input(110, 20, 1);
    gui->Input(110, 20, 0);
    expected = {"b enter 10 10", "b down 10 10 1", "b up 10 10 1"};
    EXPECT_EQ(log, expected);
    EXPECT_EQ(gui->pressed, b);
    // A press and a move in one step: the hover first, then the press.
    log.clear();
    gui->Input(20, 15, 1);
    expected = {"b leave -80 5", "a enter 10 5", "a down 10 5 1"};
    EXPECT_EQ(log, expected);
    // The same button state again does nothing; a value of 2 presses but never drags.
    log.clear();
    gui->Input(20, 15, 1);
    gui->Input(20, 15, 0);
    gui->Input(22, 15, 2);
    gui->Input(30, 15, 2);
    expected = {"a up 10 5 1", "a move 12 5", "a down 12 5 1", "a move 20 5"};
    EXPECT_EQ(log, expected);
}

TEST_F(WidgetTree, ADragFollowsThePressedWidgetAndAReleaseOutsideCancels)
{
    Button* button = Button::Create("Go", 10, 10, 50, 30, gui->root);
    Probe* other = AddProbe("other", 100, 10, 50, 30);
    gui->Input(20, 20, 0);
    gui->Input(20, 20, 1);
    // Off the button onto another widget: the button leaves, the other gets nothing while dragging.
    gui->Input(110, 20, 1);
    EXPECT_EQ(gui->hovered, nullptr);
    EXPECT_TRUE(log.empty());
    gui->Input(110, 20, 0);
    EXPECT_TRUE(Events().empty());
    EXPECT_EQ(Sounds("click"), 0);
    EXPECT_EQ(gui->hovered, other);
    EXPECT_EQ(log, std::vector<std::string>{"other enter 10 10"});
    // Off and back on before the release: the click stands.
    gui->Input(20, 20, 0);
    gui->Input(20, 20, 1);
    gui->Input(110, 20, 1);
    gui->Input(30, 20, 1);
    gui->Input(30, 20, 0);
    std::vector<Event> events = Events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].source, button);
    EXPECT_EQ(events[0].x, 20);
}

TEST_F(WidgetTree, ButtonsPostOnReleaseTextButtonsOnPress)
{
    Button* button = Button::Create("OK", 10, 10, 80, 24, gui->root);
    TextButton* textbutton = TextButton::Create("Text", 10, 50, 80, 24, gui->root);
    EXPECT_EQ(button->GetClassName(), "Button");
    EXPECT_EQ(button->text, "OK");
    gui->Input(30, 20, 0);
    gui->Input(30, 20, 1);
    EXPECT_TRUE(Events().empty());
    EXPECT_TRUE(button->pressed);
    gui->Input(30, 20, 0);
    std::vector<Event> events = Events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].id, Event::WidgetAction);
    EXPECT_EQ(events[0].source, button);
    EXPECT_EQ(events[0].data, 0);
    EXPECT_EQ(events[0].x, 20);
    EXPECT_EQ(events[0].y, 10);
    EXPECT_EQ(events[0].z, 0);
    EXPECT_EQ(Sounds("click"), 1);
    EXPECT_FALSE(button->pressed);

    gui->Input(15, 55, 0);
    gui->Input(15, 55, 1);
    events = Events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].source, textbutton);
    EXPECT_EQ(events[0].x, 5);
    EXPECT_EQ(events[0].y, 5);
    EXPECT_EQ(Sounds("click"), 2);
    gui->Input(15, 55, 0);
    EXPECT_TRUE(Events().empty());
}

TEST_F(WidgetTree, SliderValuesPressDragAndDegenerateSliders)
{
    Slider* slider = Slider::Create(10, 10, 200, 20, gui->root);
    EXPECT_EQ(slider->GetRange().x, 0);
    EXPECT_EQ(slider->GetRange().y, 100);
    struct Case
    {
        int x, value;
    } presses[] = {{50, 25}, {200, 100}, {0, 0}, {199, 99}};
    for (const Case& c : presses)
    {
        gui->Input(10 + c.x, 15, 0);
        gui->Input(10 + c.x, 15, 1);
        EXPECT_EQ(slider->GetValue(), c.value) << c.x;
        gui->Input(10 + c.x, 15, 0);
    }
    // A drag carries the value past the ends.
    gui->Input(210, 15, 1);
    gui->Input(260, 15, 1);
    EXPECT_EQ(slider->GetValue(), 125);
    gui->Input(0, 15, 1);
    EXPECT_EQ(slider->GetValue(), -5);
    gui->Input(0, 15, 0);
    EXPECT_FALSE(slider->pressed);
    EXPECT_TRUE(Events().empty());
    // Bars: half full at 15 of 10..20; an empty range or a zero width divides by nothing.
    slider->SetRange(10, 20);
    slider->SetValue(15);
    EXPECT_FLOAT_EQ(slider->Fraction(), 0.5f);
    slider->SetRange(7, 7);
    EXPECT_EQ(slider->Fraction(), 0.0f);
    Slider* flat = Slider::Create(10, 100, 0, 20, gui->root);
    flat->SetRange(-5, 5);
    gui->Input(10, 110, 1);
    EXPECT_EQ(flat->GetValue(), -5);
    gui->Input(500, 110, 1);
    EXPECT_EQ(flat->GetValue(), -5);
    gui->Input(10, 110, 0);
    // A wide range dragged far stays within an int.
    Slider* wide = Slider::Create(10, 150, 10, 20, gui->root);
    wide->SetRange(-2000000000, 2000000000);
    gui->Input(20, 160, 1);
    EXPECT_EQ(wide->GetValue(), 2000000000);
    gui->Input(319, 160, 1);
    EXPECT_EQ(wide->GetValue(), 2147483647);
    gui->Input(319, 160, 0);
}

TEST_F(WidgetTree, ChoiceBoxStepsAndWraps)
{
    ChoiceBox* box = ChoiceBox::Create(10, 10, 100, 20, gui->root);
    // No items: clicks do nothing.
    gui->Input(100, 15, 0);
    gui->Input(100, 15, 1);
    gui->Input(100, 15, 0);
    EXPECT_TRUE(Events().empty());
    EXPECT_EQ(box->GetSelectedItem(), -1);
    EXPECT_EQ(Sounds("click"), 0);
    EXPECT_EQ(box->AddItem("one"), 0);
    EXPECT_EQ(box->AddItem("two"), 1);
    EXPECT_EQ(box->AddItem("three"), 2);
    struct Step
    {
        int x, selected;
    } steps[] = {{99, 0}, {99, 1}, {99, 2}, {100, 0}, {20, 2}, {20, 1}, {51, 2}, {50, 1}};
    for (const Step& s : steps)
    {
        gui->Input(10 + s.x, 15, 0);
        gui->Input(10 + s.x, 15, 1);
        gui->Input(10 + s.x, 15, 0);
        std::vector<Event> events = Events();
        ASSERT_EQ(events.size(), 1u) << s.x;
        EXPECT_EQ(events[0].data, s.selected);
        EXPECT_EQ(events[0].x, 0);
        EXPECT_EQ(box->GetSelectedItem(), s.selected);
    }
    // Leaving resets the direction; from no selection the left half picks the last item.
    gui->Input(300, 200, 0);
    EXPECT_EQ(box->direction, 0);
    box->SelectItem(-1);
    gui->Input(20, 15, 0);
    gui->Input(20, 15, 1);
    gui->Input(20, 15, 0);
    EXPECT_EQ(box->GetSelectedItem(), 2);
    Events();
    // One item: a click that changes nothing posts nothing.
    ChoiceBox* single = ChoiceBox::Create(10, 50, 100, 20, gui->root);
    single->AddItem("only");
    single->SelectItem(0);
    gui->Input(100, 55, 0);
    gui->Input(100, 55, 1);
    EXPECT_TRUE(Events().empty());
}

TEST_F(WidgetTree, ItemsColoursAndRanges)
{
    Widget* w = ChoiceBox::Create(0, 0, 10, 10, gui->root);
    EXPECT_EQ(w->GetItemText(0), "");
    EXPECT_EQ(w->AddItem("a"), 0);
    EXPECT_EQ(w->GetItemText(0), "a");
    EXPECT_EQ(w->GetItemText(99), "");
    EXPECT_EQ(w->GetItemText(-1), "");
    w->SelectItem(0);
    w->SelectItem(1);
    EXPECT_EQ(w->GetSelectedItem(), 0);
    w->SelectItem(-2);
    EXPECT_EQ(w->SelectedItem(), 0);
    w->SelectItem(-1);
    EXPECT_EQ(w->GetSelectedItem(), -1);
    w->SetColor(2, 1, 1, 1, 1);
    EXPECT_EQ(w->color[0].x, 0.1f);
    EXPECT_EQ(w->color[1].w, 0.6f);
    w->SetColor(1, 0.5f, 0.25f, 0, 1);
    EXPECT_EQ(w->color[1].y, 0.25f);
    w->SetValue(500);
    EXPECT_EQ(w->GetValue(), 500);
}

TEST_F(WidgetTree, AWidgetThatGoesAwayIsForgotten)
{
    Button* button = Button::Create("x", 10, 10, 50, 30, gui->root);
    gui->Input(20, 20, 0);
    gui->Input(20, 20, 1);
    ASSERT_EQ(gui->pressed, button);
    ASSERT_EQ(gui->hovered, button);
    button->Release();
    EXPECT_EQ(gui->pressed, nullptr);
    EXPECT_EQ(gui->hovered, nullptr);
    gui->Input(25, 20, 1);
    gui->Input(25, 20, 0);
    EXPECT_TRUE(Events().empty());

    // A panel released with its hovered child: the whole subtree goes, and is forgotten.
    Panel* panel = Panel::Create(100, 100, 50, 50, gui->root);
    Button* inner = Button::Create("y", 5, 5, 20, 20, panel);
    gui->Input(110, 110, 0);
    gui->Input(110, 110, 1);
    ASSERT_EQ(gui->pressed, inner);
    // A child another holder keeps lives on outside the tree.
    Slider* kept = Slider::Create(30, 30, 10, 10, panel);
    kept->AddRef();
    panel->Release();
    EXPECT_EQ(gui->pressed, nullptr);
    EXPECT_EQ(gui->hovered, nullptr);
    EXPECT_EQ(kept->parent, nullptr);
    EXPECT_EQ(kept->gui, nullptr);
    EXPECT_EQ(gui->root->kids.size(), 0u);
    gui->Input(110, 110, 0);
    // A widget made under it belongs to no GUI.
    Label* orphan = Label::Create("z", 0, 0, 5, 5, kept);
    EXPECT_EQ(orphan->gui, nullptr);
    EXPECT_EQ(orphan->GetPosition(true).x, 30);
    kept->Release();
}

TEST_F(WidgetTree, WidgetsWithoutAParentJoinTheDefaultGUI)
{
    Button* button = Button::Create("d", 1, 2, 3, 4);
    EXPECT_EQ(button->gui, GUI::GetDefault());
    EXPECT_EQ(button->parent, GUI::GetDefault()->root);
    EXPECT_EQ(GUI::GetDefault()->root->GetClassName(), "Object");
    EXPECT_EQ(Label::Create("l", 0, 0, 1, 1)->GetClassName(), "GUILabel");
    GUI::GetDefault()->root->kids.back()->Release();
    button->Release();
    EXPECT_TRUE(GUI::GetDefault()->root->kids.empty());
}

// Whatever a widget's making lays out, every position and clip reads as if the whole tree had been
// laid out from its root after each new widget, and only then: checked after each step against a
// model of those rules, through resizes of the root that no layout follows, moves, releases and
// changes of parent.
TEST_F(WidgetTree, EachNewWidgetLeavesTheTreeAsAWholeLayoutWould)
{
    struct Node
    {
        int parent;
        iVec2 position, size;
        bool alive;
        iVec2 global;
        iVec4 clip;
    };
    std::vector<Node> model = {{-1, iVec2(0, 0), gui->root->size, true, iVec2(0, 0), iVec4(0, 0, 320, 240)}};
    std::vector<Widget*> widgets = {gui->root};
    std::function<void(size_t)> layout = [&](size_t i) {
        Node& n = model[i];
        if (n.parent < 0)
        {
            n.global = n.position;
            n.clip = iVec4(n.global.x, n.global.y, n.global.x + n.size.x, n.global.y + n.size.y);
        }
        else
        {
            const Node& p = model[size_t(n.parent)];
            n.global = iVec2(n.position.x + p.global.x, n.position.y + p.global.y);
            n.clip = iVec4(std::max(n.global.x, p.clip.x), std::max(n.global.y, p.clip.y),
                           std::min(n.global.x + n.size.x, p.clip.z), std::min(n.global.y + n.size.y, p.clip.w));
        }
        // Children in the order they joined their parent.
        std::vector<size_t> kids;
        for (Widget* kid : widgets[i]->kids)
        {
            kids.push_back(size_t(std::find(widgets.begin(), widgets.end(), kid) - widgets.begin()));
        }
        for (size_t kid : kids) layout(kid);
    };
    // A released widget's memory may come back as a new one: it is forgotten here too.
    std::function<void(size_t)> release = [&](size_t i) {
        model[i].alive = false;
        widgets[i] = nullptr;
        for (size_t k = 0; k < model.size(); ++k)
        {
            if (model[k].alive && model[k].parent == int(i)) release(k);
        }
    };

    enum Operation { Make, Resize, Move, Release, Reparent };
    struct Step
    {
        Operation operation;
        int widget;  // Make: the parent; Resize: unused
        int x, y, width, height;  // Reparent: x is the new parent
    } steps[] = {
        {Make, 0, 10, 20, 100, 50},    // 1: a panel
        {Make, 1, 5, 5, 20, 10},       // 2: inside it
        {Make, 1, 90, 40, 40, 40},     // 3: across its corner
        {Resize, 0, 0, 0, 100, 60},    // the root shrinks, and nothing follows yet
        {Make, 0, 200, 100, 50, 50},   // 4: beyond the root; all follow
        {Move, 1, 30, 30, 0, 0},       // the panel and its children move
        {Resize, 0, 0, 0, 320, 240},   // the root grows back
        {Move, 2, 1, 1, 0, 0},         // moved within the panel's old clip
        {Make, 4, 10, 10, 10, 10},     // 5: in the far panel; all follow
        {Make, 0, 0, 0, 5, 5},         // 6
        {Release, 1, 0, 0, 0, 0},      // the first panel goes with its children
        {Make, 0, 7, 7, 5, 5},         // 7
        {Reparent, 5, 0, 0, 0, 0},     // widget 5 moves to the root, without a layout
        {Make, 4, 1, 1, 1, 1},         // 8: all follow
        {Resize, 0, 0, 0, 250, 120},
        {Move, 4, 230, 100, 0, 0},
        {Make, 8, 0, 0, 3, 3},         // 9
    };
    int number = 0;
    for (const Step& step : steps)
    {
        ++number;
        SCOPED_TRACE("step " + std::to_string(number));
        size_t w = size_t(step.widget);
        switch (step.operation)
        {
        case Make:
        {
            Widget* parent = widgets[w];
            widgets.push_back(number % 2 ? static_cast<Widget*>(Panel::Create(step.x, step.y, step.width, step.height, parent))
                                         : Label::Create("l", step.x, step.y, step.width, step.height, parent));
            model.push_back({step.widget, iVec2(step.x, step.y), iVec2(step.width, step.height), true, iVec2(), iVec4()});
            layout(0);
            break;
        }
        case Resize:
            // As an input step sizes the root to its context.
            gui->root->size = iVec2(step.width, step.height);
            model[0].size = gui->root->size;
            break;
        case Move:
            widgets[w]->SetPosition(step.x, step.y);
            model[w].position = iVec2(step.x, step.y);
            layout(w);
            break;
        case Release:
            widgets[w]->Release();
            release(w);
            break;
        case Reparent:
            widgets[w]->SetParent(widgets[size_t(step.x)]);
            model[w].parent = step.x;
            break;
        }
        for (size_t i = 0; i < model.size(); ++i)
        {
            if (!model[i].alive) continue;
            const Node& n = model[i];
            iVec2 global = widgets[i]->GetPosition(true);
            const iVec4& clip = widgets[i]->clip;
            EXPECT_TRUE(global.x == n.global.x && global.y == n.global.y) << "widget " << i;
            EXPECT_TRUE(clip.x == n.clip.x && clip.y == n.clip.y && clip.z == n.clip.z && clip.w == n.clip.w)
                << "widget " << i << ": " << clip.x << " " << clip.y << " " << clip.z << " " << clip.w << ", not "
                << n.clip.x << " " << n.clip.y << " " << n.clip.z << " " << n.clip.w;
        }
    }
    for (size_t i = 1; i < model.size(); ++i)
    {
        if (model[i].alive && model[i].parent == 0) widgets[i]->Release();
    }
}

// The pointer reaches a widget made a moment ago relative to where that making placed it.
TEST_F(WidgetTree, AWidgetJustMadeGetsThePointerRelativeToItsPlace)
{
    Panel* panel = Panel::Create(40, 30, 200, 150, gui->root);
    for (int i = 0; i < 20; ++i) Label::Create("", i, i, 4, 4, panel);
    Probe* probe = new Probe(&log, "new");
    Widget::Attach(probe, 50, 60, 20, 20, panel);
    gui->Input(95, 95, 0);
    EXPECT_EQ(gui->root->GetWidgetAt(95, 95), probe);
    std::vector<std::string> expected = {"new enter 5 5"};
    EXPECT_EQ(log, expected);
    panel->Release();
}
