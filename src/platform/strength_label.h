#pragma once

#include <functional>

#include <QColor>
#include <QObject>

#include "common/password_strength.h"

class QLabel;
class QLineEdit;

namespace corvane {

// Keeps a label beside a password box telling, as the password is typed, how long it would
// hold for the kind of file about to be made ("强度：弱（约 5 秒可猜出）" in red, "一般" in
// orange, "强" in green); empty while the box is empty. It only reads the box: no operation
// waits for it or changes because of it.
class StrengthLabel final : public QObject
{
    Q_OBJECT

public:
    using KindOf = std::function<ProtectedKind()>;

    // kindOf is asked at every change, so a page whose mode changes the kind stays right.
    StrengthLabel(QLineEdit* password, QLabel* label, KindOf kindOf, QObject* parent);

    // Shows the estimate for the box's text again (after a change of kind).
    void refresh();

    static QColor colourOf(StrengthLevel level);

private:
    QLineEdit* const m_password;
    QLabel* const m_label;
    const KindOf m_kindOf;
};

} // namespace corvane
