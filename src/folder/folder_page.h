#pragma once

#include <memory>

#include <QWidget>

namespace corvane {

namespace Ui {
class FolderPage;
}

// The folder tab's page (图片框6). Its controls, with their names, places, captions and initial
// states, come from folder_page.ui; FolderTab gives them their behaviour.
class FolderPage final : public QWidget
{
public:
    explicit FolderPage(QWidget* parent = nullptr);
    ~FolderPage() override;

    // The form's controls; the handler includes "ui_folder_page.h" to reach them.
    const std::unique_ptr<Ui::FolderPage> ui;
};

} // namespace corvane
