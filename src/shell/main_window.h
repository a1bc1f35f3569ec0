#pragma once

#include <QWidget>

namespace corvane {

class MainWindow final : public QWidget
{
    Q_OBJECT

public:
    explicit MainWindow(QWidget* parent = nullptr);
};

} // namespace corvane
