#pragma once

#include <QWidget>

#include "ui_mail_page.h"

namespace corvane {

// The mail tab's page (外形框主界面1). Its controls, with their names, places, captions and
// initial states, come from mail_page.ui; MailTab gives them their behaviour.
class MailPage final : public QWidget
{
public:
    explicit MailPage(QWidget* parent = nullptr);

    Ui::MailPage ui;
};

} // namespace corvane
