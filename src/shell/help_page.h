#pragma once

#include <memory>

#include <QWidget>

namespace corvane {

namespace Ui {
class HelpPage;
}

// The help page (帮助信息页). Its controls come from help_page.ui. It has no handler of its
// own: its one active control, the maker's link, is a window-level action, so the page lives
// here with the frame.
class HelpPage final : public QWidget
{
public:
    explicit HelpPage(QWidget* parent = nullptr);
    ~HelpPage() override;

    // The form's controls; the window includes "ui_help_page.h" to reach them.
    const std::unique_ptr<Ui::HelpPage> ui;
};

} // namespace corvane
