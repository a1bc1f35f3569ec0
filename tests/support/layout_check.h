#pragma once

#include <ostream>
#include <span>

#include <QRect>

class QWidget;

namespace corvane::test {

// A control's initial state, as its form sets it (flags, or-ed).
enum ControlState : unsigned {
    Shown = 0,
    Hidden = 1,    // hidden until a handler shows it
    Disabled = 2,  // disabled until a handler enables it
    Checked = 4,   // a checked radio button
    ReadOnly = 8,  // a read-only edit box
    Masked = 16,   // a password box: typed text shows as "*"
    Pictured = 32, // a label that shows a picture (painted when the window is made)
    Blue = 64,     // text in the blue of the status lines and links, (0, 136, 255)
};

// Where one control of a window's layout sits: its parent (by name) and its geometry relative
// to that parent. A label laid out without a size takes the size of its text: its size is
// then not part of the layout (kTextSized). Checked with LayoutCheck::Full, also its caption
// (a label's or button's text, a group box's title, an edit box's text, a web view's page;
// in a long text "…" stands for any text between the parts given, so "a…b…" is a text that
// starts with a and holds b later), its initial state and an edit box's limit of characters.
// Every control of a kind keeps the rules of its kind as well: a progress bar counts from 0 to
// 100, a web view follows no link and shows a page.
struct Placement
{
    const char* name;
    const char* parent;
    QRect geometry;
    const char* caption = "";
    unsigned state = Shown;
    int maxLength = 0; // of an edit box; 0: the form sets none (Qt's 32767)
};

enum class LayoutCheck {
    Places, // name, parent and geometry
    Full,   // and caption and initial state
};

// A width and height of -1: only the position is fixed.
inline constexpr QSize kTextSized(-1, -1);
inline QRect at(int x, int y, QSize size = kTextSized)
{
    return {QPoint(x, y), size};
}

// Checks every control in root's subtree against the table, both ways: each control of the
// table is where the table puts it, and each control of the subtree is in the table, so that
// no control can be added or moved without the table saying where it belongs. Qt's own inner
// widgets (named "qt_...", and the insides of edit boxes, views, buttons, tab strips and menu
// bars) are not controls of the layout; subtrees of `skip` are left out as well.
void expectLayout(QWidget* root, std::span<const Placement> table,
                  std::span<QWidget* const> skip = {}, LayoutCheck check = LayoutCheck::Places);

} // namespace corvane::test

// Readable geometries in test failures.
inline void PrintTo(const QRect& rect, std::ostream* out)
{
    *out << "(" << rect.x() << ", " << rect.y() << ") " << rect.width() << " x " << rect.height();
}
inline void PrintTo(const QPoint& point, std::ostream* out)
{
    *out << "(" << point.x() << ", " << point.y() << ")";
}
