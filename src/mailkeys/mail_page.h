#pragma once

#include <memory>

#include <QWidget>

namespace corvane {

namespace Ui {
class MailPage;
}

// The mail tab's page (外形框主界面1). Its controls, with their names, places, captions and
// initial states, come from mail_page.ui; MailTab gives them their behaviour.
class MailPage final : public QWidget
{
public:
    explicit MailPage(QWidget* parent = nullptr);
    ~MailPage() override;

    // The form's controls; the handler includes "ui_mail_page.h" to reach them.
    const std::unique_ptr<Ui::MailPage> ui;
};

} // namespace corvane
