#pragma once

#include <memory>

#include <QWidget>

namespace corvane {

namespace Ui {
class KeyPage;
}

// The key tab's page (外形框主界面2). Its controls, with their names, places, captions and
// initial states, come from key_page.ui; KeyTab gives them their behaviour.
class KeyPage final : public QWidget
{
public:
    explicit KeyPage(QWidget* parent = nullptr);
    ~KeyPage() override;

    // The form's controls; the handler includes "ui_key_page.h" to reach them.
    const std::unique_ptr<Ui::KeyPage> ui;
};

} // namespace corvane
