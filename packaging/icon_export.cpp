// Writes the package's icon files: the program icon and the icon of our encrypted files, each as
// PNGs of the hicolor sizes and one SVG. The program icon comes from the code that paints the
// window's icon; the file icon is a sheet of paper with that icon on it.
// Usage: corvane_icon_export OUTPUT_FOLDER

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QSvgGenerator>

#include <cstdio>
#include <functional>

#include "platform/pictures.h"

namespace {

using Painting = std::function<void(QPainter&, QSizeF)>;

// A page with a folded corner, the program's shield over its lower part: one picture for every
// kind of encrypted file, so a file manager shows at a glance which files are ours.
void paintEncryptedFileIcon(QPainter& painter, QSizeF size)
{
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal w = size.width();
    const qreal h = size.height();
    const qreal line = qMax<qreal>(1, w / 32);
    const QRectF page(w * 0.16, h * 0.04, w * 0.68, h * 0.92);
    const qreal fold = w * 0.2;

    QPainterPath sheet;
    sheet.moveTo(page.topLeft());
    sheet.lineTo(page.right() - fold, page.top());
    sheet.lineTo(page.right(), page.top() + fold);
    sheet.lineTo(page.bottomRight());
    sheet.lineTo(page.bottomLeft());
    sheet.closeSubpath();
    painter.setPen(QPen(QColor(120, 130, 145), line, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
    painter.setBrush(QColor(250, 251, 253));
    painter.drawPath(sheet);

    QPainterPath corner;
    corner.moveTo(page.right() - fold, page.top());
    corner.lineTo(page.right() - fold, page.top() + fold);
    corner.lineTo(page.right(), page.top() + fold);
    corner.closeSubpath();
    painter.setBrush(QColor(214, 220, 228));
    painter.drawPath(corner);

    // Lines of text above the shield, where the size leaves room for them.
    if (w >= 32) {
        painter.setPen(QPen(QColor(180, 188, 200), line));
        for (int row = 0; row < 3; ++row) {
            const qreal y = page.top() + fold * 0.55 + row * h * 0.08;
            const qreal right = row == 0 ? page.right() - fold * 1.15 : page.right() - w * 0.08;
            painter.drawLine(QPointF(page.left() + w * 0.08, y), QPointF(right, y));
        }
    }

    const qreal shield = w * 0.56;
    painter.save();
    painter.translate((w - shield) / 2, page.bottom() - shield - h * 0.04);
    corvane::pictures::paintProgramIcon(painter, QSizeF(shield, shield));
    painter.restore();
}

// name-SIZE.png for each hicolor size and name.svg; false when a file could not be written.
bool exportIcon(const QDir& output, const QString& name, const Painting& paint)
{
    bool ok = true;
    for (const int size : {16, 24, 32, 48, 64, 128, 256}) {
        QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        paint(painter, QSizeF(size, size));
        painter.end();
        ok = image.save(output.filePath(QStringLiteral("%1-%2.png").arg(name).arg(size))) && ok;
    }

    constexpr int kSvgSize = 256;
    QSvgGenerator svg;
    svg.setFileName(output.filePath(name + QStringLiteral(".svg")));
    svg.setSize(QSize(kSvgSize, kSvgSize));
    svg.setViewBox(QRect(0, 0, kSvgSize, kSvgSize));
    svg.setTitle(QStringLiteral("Corvane"));
    QPainter painter;
    ok = painter.begin(&svg) && ok;
    paint(painter, QSizeF(kSvgSize, kSvgSize));
    painter.end();
    return ok;
}

} // namespace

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
    ok = exportIcon(output, QStringLiteral("corvane"), &corvane::pictures::paintProgramIcon) && ok;
    ok = exportIcon(output, QStringLiteral("application-x-corvane-encrypted"),
                    &paintEncryptedFileIcon) &&
         ok;
    return ok ? 0 : 1;
}
