#pragma once

#include <QString>

class QWidget;

namespace corvane::test {

// Input as the window system reports a person's actions: queued for the widget's window and
// delivered whenever the program next processes events, exactly like a click or a key press
// on a real screen (not a direct call, and not a Qt event sent to the widget).
void queueClick(QWidget* widget);
void queueKeys(QWidget* widget, const QString& text);

} // namespace corvane::test
