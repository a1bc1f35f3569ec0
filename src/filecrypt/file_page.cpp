#include "filecrypt/file_page.h"

#include "ui_file_page.h"

#include "platform/pictures.h"

// Resources of a static library must be registered by name from outside any namespace.
static void registerFilePages()
{
    Q_INIT_RESOURCE(filecrypt_pages);
}

namespace corvane {

FilePage::FilePage(QWidget* parent)
    : QWidget(parent)
    , ui(std::make_unique<Ui::FilePage>())
{
    registerFilePages(); // the side panel's page, named in the form
    ui->setupUi(this);
    // Pictures are painted at run time (no image files), at the size the form gives each
    // control: a form can only name image files.
    ui->图形按钮1->setCaptionPictures(ui->图形按钮1->text(), pictures::encryptColour());
    ui->图形按钮2->setCaptionPictures(ui->图形按钮2->text(), pictures::decryptColour());
    ui->图片框提示1->setPixmap(pictures::hintArrow(ui->图片框提示1->size()));
    ui->图片框1->setPixmap(pictures::makerLogo(ui->图片框1->size()));
}

FilePage::~FilePage() = default;

} // namespace corvane
