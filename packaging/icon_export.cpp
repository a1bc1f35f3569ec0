// Writes the program icon as the package's icon files: PNGs of the hicolor sizes and one SVG,
// painted by the same code that paints the window's icon.
// Usage: corvane_icon_export OUTPUT_FOLDER

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSvgGenerator>

#include <cstdio>

#include "platform/pictures.h"

int main(int argc, char* argv[])
{
    if (argc != 2) {
        std::fputs("usage: corvane_icon_export OUTPUT_FOLDER\n", stderr);
        return 1;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QDir output(QString::fromLocal8Bit(argv[1]));
    bool ok = output.mkpath(QStringLiteral("."));

    for (const int size : {16, 24, 32, 48, 64, 128, 256}) {
        QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        corvane::pictures::paintProgramIcon(painter, QSizeF(size, size));
        painter.end();
        ok = image.save(output.filePath(QStringLiteral("corvane-%1.png").arg(size))) && ok;
    }

    constexpr int kSvgSize = 256;
    QSvgGenerator svg;
    svg.setFileName(output.filePath(QStringLiteral("corvane.svg")));
    svg.setSize(QSize(kSvgSize, kSvgSize));
    svg.setViewBox(QRect(0, 0, kSvgSize, kSvgSize));
    svg.setTitle(QStringLiteral("Corvane"));
    QPainter painter;
    ok = painter.begin(&svg) && ok;
    corvane::pictures::paintProgramIcon(painter, QSizeF(kSvgSize, kSvgSize));
    painter.end();
    return ok ? 0 : 1;
}
