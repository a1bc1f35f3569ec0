#pragma once

#include <QDialog>

namespace corvane {

// The batch tool's help text.
class BatchHelpWindow final : public QDialog
{
    Q_OBJECT

public:
    explicit BatchHelpWindow(QWidget* parent = nullptr);

    static QString helpText();
};

} // namespace corvane
