#include "mailkeys/mail_page.h"

#include "ui_mail_page.h"

#include "mailkeys/mailkeys_ui.h"
#include "platform/pictures.h"

namespace corvane {

MailPage::MailPage(QWidget* parent)
    : QWidget(parent)
    , ui(std::make_unique<Ui::MailPage>())
{
    ui->setupUi(this);
    // Pictures are painted at run time (no image files), at the size the form gives each
    // control: a form can only name image files.
    ui->图形按钮密邮1->setCaptionPictures(ui->图形按钮密邮1->text(), pictures::encryptColour());
    ui->图形按钮密邮2->setCaptionPictures(ui->图形按钮密邮2->text(), pictures::decryptColour());
    ui->图片框提示2->setPixmap(pictures::hintArrow(ui->图片框提示2->size()));
    ui->图片框5->setPixmap(pictures::envelope(ui->图片框5->size()));
    setUpPinBox(ui->私钥编辑框11);
}

MailPage::~MailPage() = default;

} // namespace corvane
