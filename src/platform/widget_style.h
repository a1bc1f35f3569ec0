#pragma once

#include <QColor>
#include <QLineEdit>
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

// A password box: typed text shows as "*", at most maxLength characters. It takes no drops: a
// file dragged onto it must never become invisible password text.
inline void makePasswordBox(QLineEdit* box, int maxLength)
{
    box->setEchoMode(QLineEdit::Password);
    box->setAcceptDrops(false);
    box->setMaxLength(maxLength);
    box->setStyleSheet(QStringLiteral("QLineEdit { lineedit-password-character: 42; }"));
}

} // namespace corvane
