#include "shell/help_page.h"

#include "ui_help_page.h"

#include "platform/maker_page.h"

namespace corvane {

HelpPage::HelpPage(QWidget* parent)
    : QWidget(parent)
    , ui(std::make_unique<Ui::HelpPage>())
{
    ui->setupUi(this);
    // The address is one constant of the program, also opened by the logos: not a form text.
    ui->超级链接框1->setText(QStringLiteral("Corvane加密软件系列  ") +
                             QLatin1String(kMakerPageAddress));
}

HelpPage::~HelpPage() = default;

} // namespace corvane
