/*
 * Draws the programs' pictures with QPainter onto transparent pixmaps at whatever size is asked.
 * Shapes are given as fractions of the target width and height, so one drawing serves every size.
 * drawShield is shared by the icon and the logo, and paintProgramIcon paints the icon with any
 * painter; programIcon uses it to fill a pixmap.
 */
#include "platform/pictures.h"

#include <QFont>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

namespace corvane::pictures {

QPixmap transparentPixmap(QSize size)
{
    // A null pixmap cannot be painted on, so each side is at least 1: a 0x16 request becomes 1x16.
    QPixmap pixmap(size.expandedTo(QSize(1, 1)));
    pixmap.fill(Qt::transparent);
    return pixmap;
}

namespace {

// The outline starts at the top middle, drops straight to 18% of the height at each side, then two
// cubic curves meet at the bottom middle.
void drawShield(QPainter& painter, const QRectF& box)
{
    const qreal w = box.width();
    const qreal h = box.height();
    QPainterPath shield;
    shield.moveTo(box.left() + w * 0.5, box.top());
    shield.lineTo(box.right(), box.top() + h * 0.18);
    shield.cubicTo(box.right(), box.top() + h * 0.62, box.left() + w * 0.78, box.top() + h * 0.86,
                   box.left() + w * 0.5, box.bottom());
    shield.cubicTo(box.left() + w * 0.22, box.top() + h * 0.86, box.left(), box.top() + h * 0.62,
                   box.left(), box.top() + h * 0.18);
    shield.closeSubpath();
    QLinearGradient fill(box.topLeft(), box.bottomRight());
    fill.setColorAt(0, QColor(64, 170, 255));
    fill.setColorAt(1, QColor(0, 88, 190));
    // The outline widens with the box, never thinner than 1: a 48-wide box gets a 2-pixel pen.
    painter.setPen(QPen(QColor(0, 60, 140), qMax<qreal>(1, w / 24)));
    painter.setBrush(fill);
    painter.drawPath(shield);

    // The padlock: a shackle over a body.
    const QRectF body(box.left() + w * 0.3, box.top() + h * 0.44, w * 0.4, h * 0.3);
    painter.setPen(QPen(Qt::white, qMax<qreal>(1.2, w / 12), Qt::SolidLine, Qt::RoundCap));
    painter.setBrush(Qt::NoBrush);
    // Angles are in sixteenths of a degree, so this draws the upper half of the ellipse. Its
    // centre lies at 0.44 of the height, where the body's top starts, so the shackle's ends meet
    // the body.
    painter.drawArc(QRectF(box.left() + w * 0.36, box.top() + h * 0.24, w * 0.28, h * 0.4), 0,
                    180 * 16);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::white);
    painter.drawRoundedRect(body, w * 0.05, w * 0.05);
    painter.setBrush(QColor(0, 88, 190));
    // The keyhole is drawn in the shield's dark blue, just above the body's centre.
    painter.drawEllipse(QPointF(body.center().x(), body.center().y() - h * 0.02), w * 0.05,
                        w * 0.05);
}

} // namespace

void paintProgramIcon(QPainter& painter, QSizeF size)
{
    painter.setRenderHint(QPainter::Antialiasing);
    // The box is inset by 1.5 on each side. Up to 72 wide, the pen is at most 3, and half of it
    // lies outside the path, so the outline stays on the canvas.
    drawShield(painter, QRectF(QPointF(0, 0), size).adjusted(1.5, 1.5, -1.5, -1.5));
}

QPixmap programIcon(QSize size)
{
    QPixmap pixmap = transparentPixmap(size);
    QPainter painter(&pixmap);
    paintProgramIcon(painter, size);
    return pixmap;
}

QPixmap makerLogo(QSize size)
{
    QPixmap pixmap = transparentPixmap(size);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    const qreal h = size.height();
    // For h 40, the shield spans x 4 to 32, and the name starts at 0.85 h, which is 34.
    drawShield(painter, QRectF(4, h * 0.1, h * 0.7, h * 0.8));

    QFont nameFont = painter.font();
    nameFont.setBold(true);
    nameFont.setPixelSize(qMax(8, static_cast<int>(h * 0.42)));
    painter.setFont(nameFont);
    painter.setPen(QColor(0, 88, 190));
    // The name ends at 0.62 h and the second line starts at 0.64 h, so the two lines never
    // overlap.
    const QRectF textBox(h * 0.85, 0, size.width() - h * 0.85, h * 0.62);
    painter.drawText(textBox, Qt::AlignLeft | Qt::AlignBottom, QStringLiteral("Corvane"));

    QFont lineFont = painter.font();
    lineFont.setBold(false);
    lineFont.setPixelSize(qMax(7, static_cast<int>(h * 0.22)));
    painter.setFont(lineFont);
    painter.setPen(QColor(90, 110, 130));
    painter.drawText(QRectF(h * 0.87, h * 0.64, size.width() - h * 0.87, h * 0.34),
                     Qt::AlignLeft | Qt::AlignTop, QStringLiteral("加密软件系列"));
    return pixmap;
}

QPixmap hintArrow(QSize size)
{
    QPixmap pixmap = transparentPixmap(size);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal w = size.width();
    const qreal h = size.height();
    const qreal shaft = w * 0.36;
    // The head is 30% of the height but no taller than 0.9 of the width: a 20x100 picture gets an
    // 18-high head and a 7.2-wide shaft.
    const qreal headHeight = qMin(h * 0.3, w * 0.9);
    QPainterPath arrow;
    // Points run from 1 to size minus 1, so the 1-pixel outline is not clipped at the canvas edge.
    arrow.moveTo(w / 2 - shaft / 2, 1);
    arrow.lineTo(w / 2 + shaft / 2, 1);
    arrow.lineTo(w / 2 + shaft / 2, h - headHeight);
    arrow.lineTo(w - 1, h - headHeight);
    arrow.lineTo(w / 2, h - 1);
    arrow.lineTo(1, h - headHeight);
    arrow.lineTo(w / 2 - shaft / 2, h - headHeight);
    arrow.closeSubpath();
    QLinearGradient fill(0, 0, 0, h);
    fill.setColorAt(0, QColor(150, 230, 120));
    fill.setColorAt(1, QColor(30, 160, 40));
    painter.setPen(QPen(QColor(20, 120, 30), 1));
    painter.setBrush(fill);
    painter.drawPath(arrow);
    return pixmap;
}

QPixmap envelope(QSize size)
{
    QPixmap pixmap = transparentPixmap(size);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF body = QRectF(QPointF(0, 0), size).adjusted(2, 4, -2, -4);
    painter.setPen(QPen(QColor(160, 110, 30), 1.4));
    painter.setBrush(QColor(255, 236, 180));
    painter.drawRoundedRect(body, 2, 2);
    QPainterPath flap;
    flap.moveTo(body.topLeft());
    // The flap's tip and the red seal share one point, 58% of the way down the body.
    flap.lineTo(body.center().x(), body.top() + body.height() * 0.58);
    flap.lineTo(body.topRight());
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(flap);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(210, 40, 40));
    painter.drawEllipse(QPointF(body.center().x(), body.top() + body.height() * 0.58),
                        body.height() * 0.12, body.height() * 0.12);
    return pixmap;
}

QPixmap captionButton(QSize size, const QString& caption, const QColor& colour, bool pressed)
{
    QPixmap pixmap = transparentPixmap(size);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    const QRectF face = QRectF(QPointF(0, 0), size).adjusted(1, 1, -1, -1);
    // For a 40-high button, the face is 38 high and the corner radius 9.5.
    const qreal radius = face.height() * 0.25;

    QLinearGradient fill(face.topLeft(), face.bottomLeft());
    // Pressed swaps the gradient ends and softens the light end, so the top is darker than the
    // bottom and the face looks sunken.
    const QColor light = colour.lighter(pressed ? 110 : 150);
    const QColor dark = colour.darker(pressed ? 130 : 105);
    fill.setColorAt(0, pressed ? dark : light);
    fill.setColorAt(1, pressed ? light : dark);
    painter.setPen(QPen(colour.darker(160), 1));
    painter.setBrush(fill);
    painter.drawRoundedRect(face, radius, radius);

    if (!pressed) { // a gloss on the upper half
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(255, 255, 255, 60));
        // The gloss is inset 2 pixels, and its bottom edge sits at the face's middle.
        painter.drawRoundedRect(face.adjusted(2, 2, -2, -face.height() / 2), radius, radius);
    }

    QFont font = painter.font();
    font.setBold(true);
    // The font is 40% of the face height and at least 9 pixels: a 38-high face gets 15.
    font.setPixelSize(qMax(9, static_cast<int>(face.height() * 0.4)));
    painter.setFont(font);
    // When pressed, the caption moves one pixel right and down. A translucent black copy one pixel
    // further on shadows the white text.
    const QPointF shift = pressed ? QPointF(1, 1) : QPointF(0, 0);
    painter.setPen(QColor(0, 0, 0, 70));
    painter.drawText(face.translated(shift + QPointF(1, 1)), Qt::AlignCenter, caption);
    painter.setPen(Qt::white);
    painter.drawText(face.translated(shift), Qt::AlignCenter, caption);
    return pixmap;
}

} // namespace corvane::pictures
