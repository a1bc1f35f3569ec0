#pragma once

#include <filesystem>

#include <QDialog>

class QLineEdit;

namespace corvane {

class Desktop;

// Sets the batch tool's default password: the old one (empty at first), the new one twice.
class DefaultPasswordWindow final : public QDialog
{
    Q_OBJECT

public:
    DefaultPasswordWindow(Desktop& desktop, std::filesystem::path file, QWidget* parent = nullptr);

private:
    void saveClicked();

    Desktop& m_desktop;
    const std::filesystem::path m_file;
    QLineEdit* m_oldPassword = nullptr;
    QLineEdit* m_newPassword = nullptr;
    QLineEdit* m_confirmation = nullptr;
};

} // namespace corvane
