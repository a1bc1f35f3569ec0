#pragma once

#include <QColor>
#include <QPalette>
#include <QWidget>

namespace corvane {

// Text colour of a label or status line (the palette, so tests can read it back).
inline void setTextColour(QWidget* widget, const QColor& colour)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, colour);
    palette.setColor(QPalette::Text, colour);
    widget->setPalette(palette);
}

inline QColor textColour(const QWidget* widget)
{
    return widget->palette().color(QPalette::WindowText);
}

} // namespace corvane
