#include "folder/folder_page.h"

#include "ui_folder_page.h"

#include "platform/pictures.h"

// Resources of a static library must be registered by name from outside any namespace.
static void registerFolderPages()
{
    Q_INIT_RESOURCE(folder_pages);
}

namespace corvane {

FolderPage::FolderPage(QWidget* parent)
    : QWidget(parent)
    , ui(std::make_unique<Ui::FolderPage>())
{
    registerFolderPages(); // the two side panels' pages, named in the form
    ui->setupUi(this);
    // Pictures are painted at run time (no image files), at the size the form gives each
    // control: a form can only name image files.
    ui->图形按钮3->setCaptionPictures(ui->图形按钮3->text(), pictures::encryptColour());
    ui->图形按钮4->setCaptionPictures(ui->图形按钮4->text(), pictures::decryptColour());
    ui->图片框8->setPixmap(pictures::makerLogo(ui->图片框8->size()));
    ui->图片框7->setPixmap(pictures::makerLogo(ui->图片框7->size()));
}

FolderPage::~FolderPage() = default;

} // namespace corvane
