/*
 * Feeds synthetic input through QWindowSystemInterface's asynchronous queue, so nothing reaches
 * the widget until the event loop next runs, and it then arrives by the same routing as real
 * input. queueClick presses and releases the left button at the widget's centre; queueKeys sends a
 * press and a release for each character.
 */
#include "support/queued_input.h"

#include <QWidget>
#include <QWindow>
#include <qpa/qwindowsysteminterface.h>

namespace corvane::test {

void queueClick(QWidget* widget)
{
    QWindow* const window = widget->window()->windowHandle();
    // Events are addressed to the top-level window, so the position is mapped into that window's
    // coordinates.
    const QPoint at = widget->mapTo(widget->window(), widget->rect().center());
    const QPoint global = widget->mapToGlobal(widget->rect().center());
    using Queue = QWindowSystemInterface;
    Queue::handleMouseEvent<Queue::AsynchronousDelivery>(window, at, global, Qt::LeftButton,
                                                         Qt::LeftButton, QEvent::MouseButtonPress);
    Queue::handleMouseEvent<Queue::AsynchronousDelivery>(
        window, at, global, Qt::NoButton, Qt::LeftButton, QEvent::MouseButtonRelease);
}

void queueKeys(QWidget* widget, const QString& text)
{
    QWindow* const window = widget->window()->windowHandle();
    using Queue = QWindowSystemInterface;
    for (const QChar c : text) {
        // Key_unknown carries no key code; the receiver gets only the character's text.
        Queue::handleKeyEvent<Queue::AsynchronousDelivery>(
            window, QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
        Queue::handleKeyEvent<Queue::AsynchronousDelivery>(
            window, QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(c));
    }
}

} // namespace corvane::test
