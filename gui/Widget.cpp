// The widget tree: layout, clipping, hit testing and the operations every kind shares.
#include "gui/Widget.h"

#include "graphics/Font.h"
#include "graphics/Texture.h"
#include "gui/GUI.h"
#include "math/Math.h"
#include "render/Blend.h"
#include "render/Context.h"
#include "render/GraphicsDriver.h"

#include <algorithm>
#include <climits>

namespace Morvantis
{
    namespace
    {
        // The scissor as the GUI last set it: a scissor change costs the driver a flush, so
        // siblings drawn under the same clip share one. Unknown at the start of each GUI::Draw.
        struct Scissor
        {
            bool known = false;
            bool on = false;
            int x = 0, y = 0, width = 0, height = 0;
        };
        Scissor scissor;
    }

    Font* Widget::drawfont = nullptr;

    Widget::Widget(bool withfont)
    {
        color[0] = Vec4(0.1f, 0.1f, 0.1f, 0.9f);
        color[1] = Vec4(1.0f, 1.0f, 1.0f, 0.6f);
        // Fonts belong to a graphics driver: without one the widget draws with the context's.
        if (withfont && GraphicsDriver::current != nullptr) font.Adopt(Font::Load("Fonts/Arial.ttf", 13, Font::Smooth, Font::English));
    }

    Widget::~Widget()
    {
        Detach();
        if (parent != nullptr) parent->kids.erase(link);
        parent = nullptr;
        std::list<Widget*> children;
        children.swap(kids);
        for (Widget* kid : children)
        {
            kid->parent = nullptr;
            // A child held elsewhere (an event, a reference a script added) lives on outside every
            // tree. The tree's hold is the kid's creation reference, which the script that made it
            // shares: given back by the script already, it is not released again.
            kid->Detach();
            kid->ReleaseCreationReference();
        }
        items.clear();
    }

    void Widget::Detach()
    {
        if (gui != nullptr)
        {
            if (gui->hovered == this) gui->hovered = nullptr;
            if (gui->pressed == this) gui->pressed = nullptr;
        }
        gui = nullptr;
        for (Widget* kid : kids) kid->Detach();
    }

    void Widget::Hide() { hidden = true; }

    void Widget::Show() { hidden = false; }

    int Widget::GetSelectedItem() { return selecteditem; }

    std::string Widget::GetItemText(int index)
    {
        if (index < 0 || index >= int(items.size())) return "";
        return items[size_t(index)].text;
    }

    void Widget::SetFont(Font* newfont)
    {
        font.Set(newfont);
    }

    void Widget::SelectItem(int index)
    {
        if (index < -1 || index >= int(items.size())) return;
        selecteditem = index;
    }

    int Widget::AddItem(const std::string& itemtext)
    {
        items.push_back(WidgetItem(itemtext));
        return int(items.size()) - 1;
    }

    int Widget::SelectedItem() { return selecteditem; }

    void Widget::SetValue(int newvalue) { value = newvalue; }

    int Widget::GetValue() { return value; }

    void Widget::SetColor(int index, float r, float g, float b, float a)
    {
        if (index == 0 || index == 1) color[index] = Vec4(r, g, b, a);
    }

    void Widget::SetPosition(int x, int y)
    {
        position = iVec2(x, y);
        UpdateLayout();
    }

    void Widget::UpdateLayout()
    {
        // The root's layout is the whole tree's: what a new widget's layout may rely on.
        if (gui != nullptr && gui->root == this)
        {
            gui->layoutposition = position;
            gui->layoutsize = size;
        }
        if (parent != nullptr)
        {
            globalposition = iVec2(Math::ClampToInt(int64_t(position.x) + parent->globalposition.x),
                                   Math::ClampToInt(int64_t(position.y) + parent->globalposition.y));
            iVec4 r = Rectangle();
            clip.x = std::max(r.x, parent->clip.x);
            clip.y = std::max(r.y, parent->clip.y);
            clip.z = std::min(r.z, parent->clip.z);
            clip.w = std::min(r.w, parent->clip.w);
        }
        else
        {
            globalposition = position;
            clip = Rectangle();
        }
        for (Widget* kid : kids) kid->UpdateLayout();
    }

    iVec2 Widget::GetPosition(bool global) { return global ? globalposition : position; }

    int Widget::GetWidth() { return size.x; }

    int Widget::GetHeight() { return size.y; }

    bool Widget::Contains(int x, int y)
    {
        return x >= position.x && x <= int64_t(position.x) + size.x && y >= position.y && y <= int64_t(position.y) + size.y;
    }

    void Widget::SetParent(Widget* newparent)
    {
        if (newparent == parent) return;
        // The new entry first: memory running out leaves the widget where it was.
        std::list<Widget*>::iterator newlink;
        if (newparent != nullptr) newlink = newparent->kids.insert(newparent->kids.end(), this);
        // A move, rather than a new widget's first parent: no layout runs here, and the GUI the
        // widget names may no longer be its tree's, so their new widgets lay out whole trees again.
        if (parent != nullptr || (newparent != nullptr && newparent->gui != gui))
        {
            for (Widget* involved : {this, parent, newparent})
            {
                if (involved != nullptr && involved->gui != nullptr) involved->gui->reparented = true;
            }
        }
        if (parent != nullptr) parent->kids.erase(link);
        parent = newparent;
        if (parent != nullptr) link = newlink;
    }

    Widget* Widget::GetWidgetAt(int x, int y)
    {
        if (!Contains(x, y)) return nullptr;
        int rx = Math::ClampToInt(int64_t(x) - position.x), ry = Math::ClampToInt(int64_t(y) - position.y);
        // The oldest child wins where siblings overlap.
        for (Widget* kid : kids)
        {
            if (kid->hidden || !kid->Contains(rx, ry)) continue;
            return kid->GetWidgetAt(rx, ry);
        }
        return this;
    }

    void Widget::SetText(const std::string& newtext) { text = newtext; }

    void Widget::MouseMove(int, int) {}

    void Widget::MouseDown(int, int, int) { pressed = true; }

    void Widget::MouseEnter(int, int)
    {
        if (gui == nullptr || gui->root == this) return;
        gui->PlayRollover();
    }

    void Widget::MouseLeave(int, int) {}

    void Widget::MouseUp(int, int, int) { pressed = false; }

    void Widget::Draw(Context* context) { DrawChildren(context); }

    void Widget::DrawChildren(Context* context)
    {
        if (clip.z <= clip.x || clip.w <= clip.y) return;
        // Each child is cut to this widget's clip. A child whose drawing stays inside the clip is
        // drawn without the scissor test, which the driver pays for on every draw.
        for (Widget* kid : kids)
        {
            if (kid->hidden) continue;
            iVec4 b = kid->DrawnBounds(context);
            bool inside = b.z <= b.x || b.w <= b.y || (b.x >= clip.x && b.y >= clip.y && b.z <= clip.z && b.w <= clip.w);
            if (inside) SetScissor(0, 0, 0, 0);
            else ScissorTo(clip);
            kid->Draw(context);
        }
        SetScissor(0, 0, 0, 0);
    }

    iVec4 Widget::DrawnBounds(Context*) { return iVec4(0, 0, 0, 0); }

    iVec4 Widget::TextBounds(Font* f, const std::string& s, float x, float y)
    {
        if (s.empty()) return iVec4(0, 0, 0, 0);
        int tw = f != nullptr ? f->GetTextWidth(s) : 0, th = f != nullptr ? f->GetHeight() : 0;
        // Unknown metrics: assume the text reaches anywhere.
        if (f == nullptr) return iVec4(INT_MIN / 2, INT_MIN / 2, INT_MAX / 2, INT_MAX / 2);
        const int margin = 2;
        int64_t left = Math::ClampToInt(double(x)), top = Math::ClampToInt(double(y));
        return iVec4(Math::ClampToInt(left - margin), Math::ClampToInt(top - margin), Math::ClampToInt(left + tw + margin),
                     Math::ClampToInt(top + th + margin));
    }

    iVec4 Widget::Union(const iVec4& a, const iVec4& b)
    {
        if (a.z <= a.x || a.w <= a.y) return b;
        if (b.z <= b.x || b.w <= b.y) return a;
        return iVec4(std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.z, b.z), std::max(a.w, b.w));
    }

    iVec4 Widget::Rectangle()
    {
        return iVec4(globalposition.x, globalposition.y, Math::ClampToInt(int64_t(globalposition.x) + size.x),
                     Math::ClampToInt(int64_t(globalposition.y) + size.y));
    }

    Widget::DrawState Widget::Save(Context* context)
    {
        // Held while the widget draws: making its own font current drops the context's reference.
        Font* current = context->GetFont();
        if (current != nullptr) current->AddRef();
        return DrawState{context->GetColor(), current, context->GetBlendMode()};
    }

    void Widget::Restore(Context* context, const DrawState& state)
    {
        context->SetColor(state.color);
        context->SetFont(state.font);
        if (state.font != nullptr) state.font->Release();
        context->SetBlendMode(state.blend);
    }

    void Widget::BlendBy(Context* context, const Vec4& c) { context->SetBlendMode(c.w < 1.0f ? Blend::Alpha : Blend::Solid); }

    Font* Widget::TextFont(Context* context)
    {
        if (font != nullptr) return font;
        return drawfont != nullptr ? drawfont : context->GetFont();
    }

    void Widget::SetScissor(int x, int y, int width, int height)
    {
        // The driver takes rows from the top of the target and turns them for GL; all zero turns the test off.
        bool off = x == 0 && y == 0 && width == 0 && height == 0;
        if (scissor.known && (off ? !scissor.on
                                  : scissor.on && scissor.x == x && scissor.y == y && scissor.width == width && scissor.height == height))
            return;
        if (GraphicsDriver::current != nullptr) GraphicsDriver::current->SetScissor(x, y, width, height);
        scissor = Scissor{true, !off, x, y, width, height};
    }

    void Widget::ScissorTo(const iVec4& rectangle)
    {
        // No target reaches half the ints' range: edges held within it keep the width and height
        // (and the driver's turn of the rows) within the ints, and cut the same pixels.
        const int64_t far = INT_MAX / 2;
        int64_t x0 = std::clamp<int64_t>(rectangle.x, -far, far), y0 = std::clamp<int64_t>(rectangle.y, -far, far);
        int64_t x1 = std::clamp<int64_t>(rectangle.z, -far, far), y1 = std::clamp<int64_t>(rectangle.w, -far, far);
        SetScissor(int(x0), int(y0), int(x1 - x0), int(y1 - y0));
    }

    void Widget::ForgetScissor() { scissor.known = false; }

    void Widget::SetRange(int newminimum, int newmaximum)
    {
        minimum = newminimum;
        maximum = newmaximum;
    }

    iVec2 Widget::GetRange() { return iVec2(minimum, maximum); }

    bool Widget::Hovered() { return gui != nullptr && gui->hovered == this; }

    void Widget::Attach(Widget* widget, int x, int y, int width, int height, Widget* newparent)
    {
        if (newparent == nullptr) newparent = GUI::GetDefault()->root;
        widget->gui = newparent->gui;
        widget->position = iVec2(x, y);
        widget->size = iVec2(width, height);
        widget->SetParent(newparent);
        try
        {
            // In a tree laid out as a whole layout would leave it, the new widget's own layout, from
            // its parent's, is all that a layout of the whole tree would change.
            if (widget->gui != nullptr && widget->gui->LaidOut()) widget->UpdateLayout();
            else widget->LayoutTree();
        }
        catch (...)
        {
            // Memory ran out laying the tree out: the widget leaves it again.
            widget->SetParent(nullptr);
            throw;
        }
    }

    void Widget::LayoutTree()
    {
        if (gui != nullptr)
        {
            gui->root->UpdateLayout();
            return;
        }
        // Outside every GUI: the top of its own tree.
        Widget* top = this;
        while (top->parent != nullptr) top = top->parent;
        top->UpdateLayout();
    }
}
