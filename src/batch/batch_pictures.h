#pragma once

#include <QPixmap>
#include <QPushButton>
#include <QSize>
#include <QString>

namespace corvane::batch_pictures {

// The batch tool's pictures are drawn by the program itself at the size of their control, so
// they stay sharp on any screen and no picture file has to ship beside the program.

// A folder with its caption underneath; a closed padlock on it for the encrypted-files folder.
QPixmap folder(QSize size, const QString& caption, bool locked, bool pressed);

// A start button: a padlock (closed or open) and a short caption on a coloured plate.
QPixmap action(QSize size, const QString& caption, bool locked, bool pressed);

} // namespace corvane::batch_pictures

namespace corvane {

// A push button too narrow for its caption on one line: the characters stand one under the
// other. text() stays the caption as it is.
class VerticalTextButton : public QPushButton
{
    Q_OBJECT

public:
    using QPushButton::QPushButton;

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace corvane
