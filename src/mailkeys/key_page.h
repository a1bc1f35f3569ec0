#pragma once

#include <QWidget>

#include "ui_key_page.h"

namespace corvane {

// The key tab's page (外形框主界面2). Its controls, with their names, places, captions and
// initial states, come from key_page.ui; KeyTab gives them their behaviour.
class KeyPage final : public QWidget
{
public:
    explicit KeyPage(QWidget* parent = nullptr);

    Ui::KeyPage ui;
};

} // namespace corvane
