#pragma once

#include <QDialog>

namespace corvane {

// The batch tool's help text.
class BatchHelpWindow final : public QDialog
{
    Q_OBJECT

public:
    // perUserFolder: where an installed copy keeps its two folders, named in the text; empty
    // for a portable copy, whose folders are beside the program.
    explicit BatchHelpWindow(QWidget* parent = nullptr, const QString& perUserFolder = {});

    static QString helpText(const QString& perUserFolder = {});
};

} // namespace corvane
