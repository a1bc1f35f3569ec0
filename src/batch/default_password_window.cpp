#include "batch/default_password_window.h"

#include <optional>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "batch/default_password.h"
#include "platform/desktop.h"
#include "platform/gbk_text.h"
#include "platform/widget_style.h"

namespace corvane {

namespace {

QLineEdit* passwordBox(QWidget* parent, const QString& name, const QRect& geometry)
{
    auto* box = new QLineEdit(parent);
    box->setObjectName(name);
    box->setGeometry(geometry);
    makePasswordBox(box, 15);
    return box;
}

void addLabel(QWidget* parent, const QString& name, const QRect& geometry, const QString& text)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(name);
    label->setGeometry(geometry);
}

void wipe(std::optional<ByteSet>& secret)
{
    if (secret) {
        corvane::wipe(*secret);
    }
}

QString messageFor(DefaultPasswordSave result)
{
    switch (result) {
    case DefaultPasswordSave::Saved:
        return QStringLiteral("默认密码已保存!");
    case DefaultPasswordSave::WrongOldPassword:
        return QStringLiteral("原始密码错误!");
    case DefaultPasswordSave::EmptyNewPassword:
        return QStringLiteral("初始密码栏不能为空!");
    case DefaultPasswordSave::UnrepresentableNew:
        return kPasswordNotGbkText;
    case DefaultPasswordSave::ConfirmationDiffers:
        return QStringLiteral("2次密码不一致!");
    case DefaultPasswordSave::Unreadable:
        return QStringLiteral("默认密码文件DA.qpwdx无法读取，默认密码没有更改。");
    case DefaultPasswordSave::WriteFailed:
        return QStringLiteral("默认密码保存失败，原来的默认密码没有更改。");
    }
    return {};
}

} // namespace

DefaultPasswordWindow::DefaultPasswordWindow(Desktop& desktop, std::filesystem::path file,
                                             QWidget* parent)
    : QDialog(parent, Qt::Tool | Qt::MSWindowsFixedSizeDialogHint)
    , m_desktop(desktop)
    , m_file(std::move(file))
{
    setObjectName(QStringLiteral("DefaultPasswordWindow"));
    setWindowTitle(QString());
    QFont windowFont = font();
    windowFont.setPixelSize(12);
    setFont(windowFont);

    addLabel(this, QStringLiteral("标签1"), QRect(8, 10, 152, 22),
             QStringLiteral("原默认密码:(初始为空)"));
    m_oldPassword = passwordBox(this, QStringLiteral("原密码"), QRect(8, 35, 150, 22));
    addLabel(this, QStringLiteral("标签2"), QRect(8, 72, 120, 22),
             QStringLiteral("输入新的默认密码:"));
    m_newPassword = passwordBox(this, QStringLiteral("密码框"), QRect(8, 96, 150, 22));
    addLabel(this, QStringLiteral("标签3"), QRect(8, 128, 120, 22), QStringLiteral("确认密码:"));
    m_confirmation = passwordBox(this, QStringLiteral("确认框"), QRect(8, 152, 150, 22));

    auto* save = new QPushButton(QStringLiteral("保存"), this);
    save->setObjectName(QStringLiteral("按钮1"));
    save->setGeometry(16, 192, 136, 24);
    save->setAutoDefault(false);
    connect(save, &QPushButton::clicked, this, &DefaultPasswordWindow::saveClicked);

    setFixedSize(174, 249);
}

void DefaultPasswordWindow::saveClicked()
{
    std::optional<ByteSet> oldPassword = gbkOfText(m_oldPassword->text());
    std::optional<ByteSet> newPassword = gbkOfText(m_newPassword->text());
    std::optional<ByteSet> confirmation = gbkOfText(m_confirmation->text());
    const DefaultPasswordSave result =
        saveDefaultPassword(m_file, oldPassword, newPassword, confirmation);
    wipe(oldPassword);
    wipe(newPassword);
    wipe(confirmation);
    // The window stays open and its boxes keep their texts whatever the outcome.
    m_desktop.showMessage(this, messageFor(result));
}

} // namespace corvane
