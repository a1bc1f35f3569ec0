#pragma once

#include <functional>

#include <QColor>
#include <QObject>
#include <QString>

#include "common/password_strength.h"

class QLabel;
class QLineEdit;

namespace corvane {

// Keeps a label beside a password box telling, as the password is typed, how long it would
// hold for the kind of file about to be made ("强度：弱（约 5 秒可猜出）" in red, "一般" in
// orange, "强" in green); empty while the box is empty. While the box or its confirmation box
// is full, the label says so instead ("已到上限：最多22个字符"), since the box takes no more of
// what is typed. It only reads the boxes: no operation waits for it or changes because of it.
class StrengthLabel final : public QObject
{
    Q_OBJECT

public:
    using KindOf = std::function<ProtectedKind()>;

    // kindOf is asked at every change, so a page whose mode changes the kind stays right.
    StrengthLabel(QLineEdit* password, QLabel* label, KindOf kindOf, QObject* parent,
                  QLineEdit* confirmation = nullptr);

    // Shows the estimate for the box's text again (after a change of kind).
    void refresh();

    static QColor colourOf(StrengthLevel level);

    // "已到上限：最多22个字符".
    static QString limitText(int maxLength);

private:
    QLineEdit* const m_password;
    QLineEdit* const m_confirmation;
    QLabel* const m_label;
    const KindOf m_kindOf;
};

} // namespace corvane
