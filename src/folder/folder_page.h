#pragma once

#include <QWidget>

#include "ui_folder_page.h"

namespace corvane {

// The folder tab's page (图片框6). Its controls, with their names, places, captions and initial
// states, come from folder_page.ui; FolderTab gives them their behaviour.
class FolderPage final : public QWidget
{
public:
    explicit FolderPage(QWidget* parent = nullptr);

    Ui::FolderPage ui;
};

} // namespace corvane
