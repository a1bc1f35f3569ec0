/*
 * Makes a label that shows a pointing-hand cursor and emits pressed() on a left-button press;
 * other buttons go to QLabel's own handling.
 */
#include "platform/click_label.h"

#include <QMouseEvent>

namespace corvane {

ClickLabel::ClickLabel(QWidget* parent)
    : QLabel(parent)
{
    setCursor(Qt::PointingHandCursor);
}

ClickLabel::ClickLabel(const QString& text, QWidget* parent)
    : QLabel(text, parent)
{
    setCursor(Qt::PointingHandCursor);
}

void ClickLabel::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QLabel::mousePressEvent(event);
        return;
    }
    // Accepting keeps the press from reaching the parent, so a click does not also start a
    // title-strip drag.
    event->accept();
    emit pressed();
}

} // namespace corvane
