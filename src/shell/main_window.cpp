#include "shell/main_window.h"

#include <QLabel>

namespace corvane {

MainWindow::MainWindow(QWidget* parent)
    : QWidget(parent, Qt::FramelessWindowHint)
{
    setFixedSize(762, 504);
    auto* closeLabel = new QLabel(QStringLiteral("X"), this);
    closeLabel->setObjectName(QStringLiteral("X"));
    closeLabel->setGeometry(726, 6, 28, 18);
    closeLabel->setAlignment(Qt::AlignCenter);
}

} // namespace corvane
