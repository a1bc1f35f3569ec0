#pragma once

#include <QWidget>

#include "ui_file_page.h"

namespace corvane {

// The file tab's page (外形框主界面). Its controls, with their names, places, captions and
// initial states, come from file_page.ui; FileTab gives them their behaviour.
class FilePage final : public QWidget
{
public:
    explicit FilePage(QWidget* parent = nullptr);

    Ui::FilePage ui;
};

} // namespace corvane
