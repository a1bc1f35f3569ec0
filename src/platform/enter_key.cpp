/*
 * Lets Return and keypad Enter press a focused QPushButton. isEnterKey decides which key events
 * count, and pressButtonsWithEnter puts one shared filter, owned by the root, on each push button
 * found below the root at the time of the call.
 */
#include "platform/enter_key.h"

#include <QKeyEvent>
#include <QPushButton>

namespace corvane {
namespace {

class EnterPressesButton final : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::KeyPress)
            return false;
        auto* const key = static_cast<QKeyEvent*>(event);
        auto* const button = qobject_cast<QPushButton*>(watched);
        if (!button || !isEnterKey(key))
            return false;
        // Held down, the key presses the button once, as Space does.
        if (!key->isAutoRepeat() && button->isEnabled())
            button->click();
        // The key is consumed even when the button is disabled or the key repeats, so it never
        // reaches the button or its parent.
        return true;
    }
};

} // namespace

bool isEnterKey(const QKeyEvent* event)
{
    // Masking the keypad bit lets keypad Enter count, while Shift, Ctrl or Alt with either key
    // does not.
    return (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
           (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
}

void pressButtonsWithEnter(QWidget& root)
{
    auto* const filter = new EnterPressesButton(&root); // owned by root
    // Buttons added after this call get no filter.
    for (QPushButton* button : root.findChildren<QPushButton*>())
        button->installEventFilter(filter);
}

} // namespace corvane
