#pragma once

class QKeyEvent;
class QWidget;

namespace corvane {

// Return, or Enter on the keypad, with no modifier other than the keypad's own.
bool isEnterKey(const QKeyEvent* event);

// Lets Enter press whichever push button below root has the focus, as Space does. Qt gives
// Enter to buttons only inside dialogs, but a person who has tabbed to a button expects either
// key to press it. Picture buttons take Enter by themselves.
void pressButtonsWithEnter(QWidget& root);

} // namespace corvane
