#pragma once

#include <ostream>
#include <span>

#include <QRect>
#include <QStringList>

class QWidget;

namespace corvane::test {

// Where one control of a window's layout sits: its parent (by name) and its geometry relative
// to that parent. A label laid out without a size takes the size of its text: its size is
// then not part of the layout (kTextSized).
struct Placement
{
    const char* name;
    const char* parent;
    QRect geometry;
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
                  std::span<QWidget* const> skip = {});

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
