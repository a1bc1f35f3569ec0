/*
 * Builds the batch tool's help dialog, a fixed-size tool window. The window font is set to 12
 * pixels before the generated form is set up, and the form's label is filled from helpText.
 * helpText adds a paragraph naming the per-user folder only when one is given.
 */
#include "batch/batch_help_window.h"

#include <QLabel>

#include "ui_batch_help_window.h"

namespace corvane {

BatchHelpWindow::BatchHelpWindow(QWidget* parent, const QString& perUserFolder)
    : QDialog(parent, Qt::Tool | Qt::MSWindowsFixedSizeDialogHint)
    , m_ui(std::make_unique<Ui::BatchHelpWindow>())
{
    // A form knows fonts by point size only; the window's text is set in pixels.
    QFont windowFont = font();
    // Set before setupUi, so the widgets the form creates start from a 12-pixel font.
    windowFont.setPixelSize(12);
    setFont(windowFont);
    m_ui->setupUi(this);
    // The text names where an installed copy keeps its folders: it is made at run time.
    m_ui->标签1->setText(helpText(perUserFolder));
}

// Defined here, where Ui::BatchHelpWindow is a complete type, so the unique_ptr can delete it.
BatchHelpWindow::~BatchHelpWindow() = default;

QString BatchHelpWindow::helpText(const QString& perUserFolder)
{
    // An empty folder (a portable copy) adds nothing, so the text ends with the default-password
    // paragraph. Otherwise two line breaks and a sentence with the folder filled in through %1 are
    // appended.
    const QString where =
        perUserFolder.isEmpty()
            ? QString()
            : QStringLiteral("\n\n本程序安装在系统文件夹中，“已解密文件”和“已加密文件”两个文件夹"
                             "放在您的个人文件夹里：%1。")
                  .arg(perUserFolder);
    // The adjacent literals are joined at compile time into one string, so where the source lines
    // split the text has no effect on it.
    return QStringLiteral(
               "免责声明：使用本软件造成的任何数据损失，作者不承担责任。正式使用前，请先用不重要的"
               "文件"
               "练习几遍，熟悉加密和解密的步骤，避免误操作。\n\n"
               "本便携安全版把加密和解密放在两个不同的文件夹里：加密结果写入“已加密文件”，解密结果"
               "写入"
               "“已解密文件”，原来的文件不会被覆盖，即使处理中途被打断，也不会损坏您的数据（便携版"
               "是在"
               "原文件上直接覆盖的）。因此本版本使用更强的双层加密，单个文件的上限提高到200M。强加"
               "密比较"
               "耗时，一次处理很多大文件时，程序可能较长时间没有响应，请耐心等待。\n\n"
               "加密：把平时使用的文件放入“已解密文件”文件夹（点击“已解密文件夹”图标打开），输入密"
               "码和"
               "确认密码，点击加密。加密后的文件在“已加密文件”文件夹中，名称不变。确认加密成功后，"
               "请手动"
               "删除“已解密文件”文件夹中的原文件。\n\n"
               "解密：需要使用文件时，输入密码（不需要确认密码），点击解密，解密后的文件出现在“已解"
               "密文件”"
               "文件夹中。用完后请删除这些解密后的文件，加密文件要保留好。修改过解密后的文件，请重"
               "新加密，"
               "用新的加密文件替换原来的加密文件。\n\n"
               "密码不对、不是加密文件或已损坏的文件会被跳过，不会写入任何内容；每次处理结束后，状"
               "态栏下方"
               "会显示完成和跳过的文件数目及原因。密码请牢记，遗失后任何人都无法解密。\n\n"
               "默认密码：在“设置”菜单的“默认密码设置”中保存一组默认密码后，点击“用默认密码加密”就"
               "不必"
               "输入密码。默认密码保存在启动程序时当前文件夹的DA."
               "qpwdx文件中，它只是经过编码，并没有加密，"
               "能读取这个文件的人都能还原出默认密码，请注意保管。删除DA."
               "qpwdx文件即可把默认密码恢复为空。") +
           where;
}

} // namespace corvane
