#pragma once

#include <memory>

#include <QWidget>

namespace corvane {

namespace Ui {
class FilePage;
}

// The file tab's page (外形框主界面). Its controls, with their names, places, captions and
// initial states, come from file_page.ui; FileTab gives them their behaviour.
class FilePage final : public QWidget
{
public:
    explicit FilePage(QWidget* parent = nullptr);
    ~FilePage() override;

    // The form's controls; the handler includes "ui_file_page.h" to reach them.
    const std::unique_ptr<Ui::FilePage> ui;
};

} // namespace corvane
