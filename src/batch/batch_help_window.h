#pragma once

#include <memory>

#include <QDialog>

namespace corvane {

namespace Ui {
class BatchHelpWindow;
}

// The batch tool's help text.
class BatchHelpWindow final : public QDialog
{
    Q_OBJECT

public:
    // perUserFolder: where an installed copy keeps its two folders, named in the text; empty
    // for a portable copy, whose folders are beside the program.
    explicit BatchHelpWindow(QWidget* parent = nullptr, const QString& perUserFolder = {});
    ~BatchHelpWindow() override;

    static QString helpText(const QString& perUserFolder = {});

private:
    const std::unique_ptr<Ui::BatchHelpWindow> m_ui;
};

} // namespace corvane
