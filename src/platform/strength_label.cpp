/*
 * Watches the password box, and the confirmation box when one is given, through textChanged. On
 * each change it recomputes the label's text and colour from scratch. The constructor calls
 * refresh once, so the label is right before anything is typed.
 */
#include "platform/strength_label.h"

#include <sodium.h>

#include <QByteArray>
#include <QLabel>
#include <QLineEdit>

#include "platform/widget_style.h"

namespace corvane {

StrengthLabel::StrengthLabel(QLineEdit* password, QLabel* label, KindOf kindOf, QObject* parent,
                             QLineEdit* confirmation)
    : QObject(parent)
    , m_password(password)
    , m_confirmation(confirmation)
    , m_label(label)
    , m_kindOf(std::move(kindOf))
{
    connect(m_password, &QLineEdit::textChanged, this, &StrengthLabel::refresh);
    if (m_confirmation != nullptr)
        connect(m_confirmation, &QLineEdit::textChanged, this, &StrengthLabel::refresh);
    refresh();
}

QString StrengthLabel::limitText(int maxLength)
{
    return QStringLiteral("已到上限：最多%1个字符").arg(maxLength);
}

QColor StrengthLabel::colourOf(StrengthLevel level)
{
    switch (level) {
    case StrengthLevel::Weak:
        return QColor(0xD0, 0x00, 0x00);
    case StrengthLevel::Fair:
        return QColor(0xE0, 0x80, 0x00);
    case StrengthLevel::Strong:
        // Strong breaks out to the final return, which also gives green for any value the switch
        // does not list.
        break;
    }
    return QColor(0x00, 0x80, 0x00);
}

void StrengthLabel::refresh()
{
    // A full box drops what is typed next without a sound: say so before anything else.
    for (const QLineEdit* box : {m_password, m_confirmation}) {
        if (box != nullptr && box->text().size() >= box->maxLength()) {
            m_label->setText(limitText(box->maxLength()));
            setTextColour(m_label, colourOf(StrengthLevel::Fair));
            return;
        }
    }
    const QString typed = m_password->text();
    if (typed.isEmpty()) {
        m_label->clear();
        return;
    }
    // The estimate reads the text as typed; the GBK rules are the operation's to apply.
    QByteArray utf8 = typed.toUtf8();
    const PasswordStrength strength =
        estimatePasswordStrength(std::string_view(utf8.constData(), utf8.size()), m_kindOf());
    // Wipes this UTF-8 copy as soon as the estimate has read it, so the buffer does not keep the
    // password after the estimate.
    sodium_memzero(utf8.data(), static_cast<std::size_t>(utf8.size()));
    m_label->setText(QString::fromStdString(strengthText(strength)));
    setTextColour(m_label, colourOf(strength.level));
}

} // namespace corvane
