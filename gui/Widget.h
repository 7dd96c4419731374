// The base of the GUI's widgets: a rectangle in a tree, laid out relative to its parent, clipped
// by it, hit-tested oldest child first and drawn oldest child first. Holds what every kind shares:
// text, value and range, two colours, a font, two textures and a list of items.
#pragma once

#include "core/Held.h"
#include "core/Object.h"
#include "gui/WidgetItem.h"
#include "math/Vec4.h"
#include "math/iVec2.h"
#include "math/iVec4.h"

#include <list>
#include <string>
#include <vector>

namespace Morvantis
{
    class Context;
    class Font;
    class GUI;
    class Texture;

    class Widget : public Object
    {
    public:
        std::string text;
        // Relative to the parent's global position.
        iVec2 position;
        iVec2 globalposition;
        iVec2 size;
        int value = 0;
        int minimum = 0;
        int maximum = 100;
        // Background (0) and foreground (1).
        Vec4 color[2];
        Widget* parent = nullptr;
        // Oldest first; the newest child is drawn last, on top.
        std::list<Widget*> kids;
        // This widget's entry in its parent's list.
        std::list<Widget*>::iterator link;
        Held<Font> font;
        // In context pixels (x0, y0, x1, y1); may be empty or inverted.
        iVec4 clip;
        // Null once the widget has been cut off its GUI's tree.
        GUI* gui = nullptr;
        bool pressed = false;
        Held<Texture> texture[2];
        int style = 0;
        std::vector<WidgetItem> items;
        int selecteditem = -1;
        bool hidden = false;

        // A GUI's root draws no text: it is made without a font.
        explicit Widget(bool withfont = true);
        virtual ~Widget();

        virtual void Hide();
        virtual void Show();
        virtual int GetSelectedItem();
        // "" for an index outside the items.
        virtual std::string GetItemText(int index);
        virtual void SetFont(Font* font);
        virtual void SelectItem(int index);
        virtual int AddItem(const std::string& text);
        virtual int SelectedItem();
        virtual void SetValue(int value);
        virtual int GetValue();
        virtual void SetColor(int index, float r, float g, float b, float a);
        virtual void SetPosition(int x, int y);
        virtual void UpdateLayout();
        virtual iVec2 GetPosition(bool global = false);
        virtual int GetWidth();
        virtual int GetHeight();
        // (x, y) relative to the parent's global position; edges included.
        virtual bool Contains(int x, int y);
        virtual void SetParent(Widget* parent);
        virtual Widget* GetWidgetAt(int x, int y);
        virtual void SetText(const std::string& text);
        // The mouse operations get the pointer relative to the widget's global position.
        virtual void MouseMove(int x, int y);
        virtual void MouseDown(int x, int y, int button);
        virtual void MouseEnter(int x, int y);
        virtual void MouseLeave(int x, int y);
        virtual void MouseUp(int x, int y, int button);
        // The base draws only the children.
        virtual void Draw(Context* context);
        // Each visible child, oldest first, cut to this widget's clip.
        virtual void DrawChildren(Context* context);
        virtual void SetRange(int minimum, int maximum);
        virtual iVec2 GetRange();

        // What the widget's own drawing can touch, in context pixels (x0, y0, x1, y1); empty for
        // a widget that draws only its children. A child inside its parent's clip needs no scissor.
        virtual iVec4 DrawnBounds(Context* context);
        // The bounds of a text drawn at (x, y), with a margin for glyphs reaching past their advance.
        static iVec4 TextBounds(Font* font, const std::string& text, float x, float y);
        static iVec4 Union(const iVec4& a, const iVec4& b);
        iVec4 Rectangle();

        // The context's font when GUI::Draw began: the font of widgets without their own.
        static Font* drawfont;
        // The context's colour, font and blend mode, saved by GUI::Draw and restored at its end.
        // Every kind sets what it draws with, so one save around the tree leaves the context as
        // a save around each widget would, without a state change per widget.
        struct DrawState
        {
            Vec4 color;
            Font* font;
            int blend;
        };
        static DrawState Save(Context* context);
        static void Restore(Context* context, const DrawState& state);
        // Alpha blending for a translucent colour, none for an opaque one.
        static void BlendBy(Context* context, const Vec4& color);
        // The widget's own font, or the context's when it has none.
        Font* TextFont(Context* context);
        static void SetScissor(int x, int y, int width, int height);
        // The scissor cut to a rectangle in context pixels (x0, y0, x1, y1), which must not be empty.
        static void ScissorTo(const iVec4& rectangle);
        // Drawing outside the GUI may have changed the scissor: the next SetScissor applies.
        static void ForgetScissor();

        // Whether the widget is its GUI's hovered widget.
        bool Hovered();
        // The last steps of every kind's Create: attached and laid out, or, where memory runs out,
        // attached to nothing. A null parent is the default GUI's root.
        static void Attach(Widget* widget, int x, int y, int width, int height, Widget* parent);
        // Lays out the whole tree the widget belongs to.
        void LayoutTree();
        // Cuts this subtree off its GUI, which forgets any of its widgets it was tracking.
        void Detach();
    };
}
