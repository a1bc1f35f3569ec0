#pragma once

#include <filesystem>
#include <memory>

#include <QDialog>

#include "platform/busy_guard.h"

namespace corvane {

namespace Ui {
class DefaultPasswordWindow;
}

class Desktop;

// Sets the batch tool's default password: the old one (empty at first), the new one twice.
class DefaultPasswordWindow final : public QDialog
{
    Q_OBJECT

public:
    DefaultPasswordWindow(Desktop& desktop, std::filesystem::path file, QWidget* parent = nullptr);
    ~DefaultPasswordWindow() override;

private:
    void saveClicked();

    Desktop& m_desktop;
    const std::filesystem::path m_file;
    BusyFlag m_busy;
    const std::unique_ptr<Ui::DefaultPasswordWindow> m_ui;
};

} // namespace corvane
