#include "mailkeys/key_page.h"

#include "ui_key_page.h"

#include "mailkeys/mailkeys_ui.h"
#include "platform/pictures.h"

namespace corvane {

KeyPage::KeyPage(QWidget* parent)
    : QWidget(parent)
    , ui(std::make_unique<Ui::KeyPage>())
{
    ui->setupUi(this);
    // The arrow is painted at run time (no image files), at the size the form gives it.
    ui->图片框提示3->setPixmap(pictures::hintArrow(ui->图片框提示3->size()));
    setUpPinBox(ui->私钥编辑框12);
}

KeyPage::~KeyPage() = default;

} // namespace corvane
