#pragma once

#include <QColor>
#include <QPixmap>
#include <QSize>
#include <QSizeF>
#include <QString>

// The programs' own pictures, drawn at run time so that they stay sharp at any size and need
// no image files.
class QPainter;

namespace corvane::pictures {

// An empty canvas of the size (at least 1 x 1) to paint a picture on.
QPixmap transparentPixmap(QSize size);

// The program icon: a blue shield with a padlock.
QPixmap programIcon(QSize size);

// Paints the program icon into a box of the size at the painter's origin: the window's icon
// and the icon files of the package (PNG and SVG) come from this one drawing.
void paintProgramIcon(QPainter& painter, QSizeF size);

// The maker's logo: the icon beside the name.
QPixmap makerLogo(QSize size);

// The green arrow that points down at a status line when the user has to act.
QPixmap hintArrow(QSize size);

// A closed envelope (the record file of the mail tab).
QPixmap envelope(QSize size);

// A rounded button face with a caption; `pressed` draws it sunken.
QPixmap captionButton(QSize size, const QString& caption, const QColor& colour, bool pressed);

// The colours of the caption buttons that encrypt and those that decrypt.
inline QColor encryptColour()
{
    return QColor(0, 122, 214);
}
inline QColor decryptColour()
{
    return QColor(34, 150, 80);
}

} // namespace corvane::pictures
