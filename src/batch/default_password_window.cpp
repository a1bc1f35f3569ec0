/*
 * A tool dialog that sets the batch tool's default password. The constructor builds the form under
 * a 12-pixel font and connects the save button to saveClicked. saveClicked turns the three boxes
 * into GBK with gbkOfText, passes them to saveDefaultPassword for the file given at construction,
 * and shows the text messageFor picks for the outcome. The work runs through runHandler with the
 * window's BusyFlag.
 */
#include "batch/default_password_window.h"

#include <QLineEdit>
#include <QPushButton>

#include "batch/default_password.h"
#include "platform/busy_guard.h"
#include "platform/desktop.h"
#include "platform/gbk_text.h"
#include "ui_default_password_window.h"

namespace corvane {

namespace {

// Gives each save outcome the text shown to the user; UnrepresentableNew uses the shared
// kPasswordNotGbkText instead of a text of its own.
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
    // Every enumerator returns inside the switch, so this empty text is reached only for a value
    // outside the enumeration.
    return {};
}

} // namespace

DefaultPasswordWindow::DefaultPasswordWindow(Desktop& desktop, std::filesystem::path file,
                                             QWidget* parent)
    : QDialog(parent, Qt::Tool | Qt::MSWindowsFixedSizeDialogHint)
    , m_desktop(desktop)
    , m_file(std::move(file))
    , m_ui(std::make_unique<Ui::DefaultPasswordWindow>())
{
    // A form knows fonts by point size only; the window's text is set in pixels.
    QFont windowFont = font();
    windowFont.setPixelSize(12);
    setFont(windowFont);
    m_ui->setupUi(this);
    connect(m_ui->按钮1, &QPushButton::clicked, this, &DefaultPasswordWindow::saveClicked);
}

DefaultPasswordWindow::~DefaultPasswordWindow() = default;

void DefaultPasswordWindow::saveClicked()
{
    runHandler(m_busy, [this] {
        // gbkOfText gives nullopt for text GBK cannot hold, so each box reaches
        // saveDefaultPassword in the optional form its header describes; an empty old-password box
        // matches a missing or empty file.
        const DefaultPasswordSave result =
            saveDefaultPassword(m_file, gbkOfText(m_ui->原密码->text()),
                                gbkOfText(m_ui->密码框->text()), gbkOfText(m_ui->确认框->text()));
        // The window stays open and its boxes keep their texts whatever the outcome.
        m_desktop.showMessage(this, messageFor(result));
    });
}

} // namespace corvane
