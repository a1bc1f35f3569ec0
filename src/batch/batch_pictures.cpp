/*
 * Draws the batch tool's folder and start-button pictures onto transparent pixmaps the size of
 * their controls, one normal and one pressed form of each; both kinds share one padlock painter. A
 * pressed picture moves its contents a little: 2 pixels for a folder, 1 for a start button, whose
 * plate also turns darker. The file also paints a push button whose caption runs down one
 * character per line, over the style's usual button face.
 */
#include "batch/batch_pictures.h"

#include <QPainter>
#include <QPainterPath>
#include <QStyleOptionButton>
#include <QStylePainter>

#include "platform/pictures.h"

namespace corvane::batch_pictures {

namespace {

// A padlock whose body fills `body`; an open one has its shackle lifted to the side.
void drawPadlock(QPainter& painter, const QRectF& body, bool locked, const QColor& colour)
{
    // The shackle is 60% as wide as the body. An open one moves right by a third of its width and
    // rises by a quarter of the body height. Example: for a body 20 wide and 16 high, the shackle
    // is 12 wide and sits at cx-6 when locked, or at cx-2 and 4 higher when open.
    const qreal shackleWidth = body.width() * 0.6;
    const qreal shackleLeft =
        body.center().x() - shackleWidth / 2 + (locked ? 0 : shackleWidth / 3);
    const qreal lift = locked ? 0 : body.height() * 0.25;
    // The shackle's ellipse is centred at the body's top minus the lift, so its upper half arcs up
    // out of the body.
    const QRectF shackle(shackleLeft, body.top() - body.height() * 0.55 - lift, shackleWidth,
                         body.height() * 1.1);
    painter.setPen(
        QPen(colour.darker(140), qMax<qreal>(2.0, body.width() / 7), Qt::SolidLine, Qt::RoundCap));
    painter.setBrush(Qt::NoBrush);
    // Angles are given in sixteenths of a degree: 0 to 180*16 draws only the upper half of the
    // ellipse.
    painter.drawArc(shackle, 0, 180 * 16);
    const qreal legBottom = body.top() + 1;
    // The legs join the arc's ends to one pixel inside the body. When locked they are one pixel
    // long; when open the right leg spans the lift.
    const qreal legTop = shackle.center().y();
    painter.drawLine(QPointF(shackle.right(), legTop), QPointF(shackle.right(), legBottom));
    if (locked) {
        painter.drawLine(QPointF(shackle.left(), legTop), QPointF(shackle.left(), legBottom));
    }
    painter.setPen(QPen(colour.darker(150), 1));
    painter.setBrush(colour);
    painter.drawRoundedRect(body, body.width() / 8, body.width() / 8);
    painter.setBrush(colour.darker(170));
    painter.setPen(Qt::NoPen);
    // A keyhole: a round hole a sixth of the body wide, just above the centre, with a slot below
    // it reaching down by the same amount.
    const qreal hole = body.width() / 6;
    painter.drawEllipse(QPointF(body.center().x(), body.center().y() - hole / 3), hole / 2,
                        hole / 2);
    painter.drawRect(QRectF(body.center().x() - hole / 5, body.center().y(), hole / 2.5, hole));
}

} // namespace

QPixmap folder(QSize size, const QString& caption, bool locked, bool pressed)
{
    QPixmap pixmap = pictures::transparentPixmap(size);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal shift = pressed ? 2 : 0;
    const qreal w = size.width();
    const qreal h = size.height();

    // The folder takes the upper part, the caption a strip of 28 pixels at the bottom.
    const QRectF back(w * 0.1 + shift, h * 0.12 + shift, w * 0.8, h * 0.52);
    QPainterPath tab;
    tab.moveTo(back.left(), back.top() + 8);
    tab.lineTo(back.left(), back.top() - 6);
    tab.lineTo(back.left() + back.width() * 0.38, back.top() - 6);
    tab.lineTo(back.left() + back.width() * 0.46, back.top() + 2);
    tab.lineTo(back.right(), back.top() + 2);
    tab.lineTo(back.right(), back.top() + 8);
    const QColor paper = locked ? QColor(0x5B, 0x8D, 0xD6) : QColor(0xF2, 0xB8, 0x3C);
    painter.setPen(QPen(paper.darker(150), 1.2));
    painter.setBrush(paper.darker(115));
    painter.drawPath(tab);
    painter.drawRoundedRect(back, 4, 4);
    // The front starts 18% down the back, so the back's upper strip and the tab stay visible
    // behind it.
    const QRectF front = back.adjusted(0, back.height() * 0.18, 0, 0);
    QLinearGradient shade(front.topLeft(), front.bottomLeft());
    shade.setColorAt(0, paper.lighter(120));
    shade.setColorAt(1, paper);
    painter.setBrush(shade);
    painter.drawRoundedRect(front, 4, 4);
    // Only the locked folder carries a padlock, 26% of the front's width, centred on the front.
    if (locked) {
        const qreal side = front.width() * 0.26;
        drawPadlock(painter,
                    QRectF(front.center().x() - side / 2, front.center().y() - side * 0.2, side,
                           side * 0.8),
                    true, QColor(0xE8, 0xC5, 0x4A));
    }

    QFont font = painter.font();
    font.setPixelSize(14);
    font.setBold(true);
    painter.setFont(font);
    painter.setPen(pressed ? QColor(0x20, 0x40, 0x80) : QColor(0x30, 0x30, 0x30));
    // A strip 28 pixels tall ending 6 pixels above the bottom. With h = 120 it runs from 86 to
    // 114.
    painter.drawText(QRectF(shift, h - 34 + shift, w, 28), Qt::AlignCenter, caption);
    return pixmap;
}

QPixmap action(QSize size, const QString& caption, bool locked, bool pressed)
{
    QPixmap pixmap = pictures::transparentPixmap(size);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor plate = locked ? QColor(0x2E, 0x7D, 0x32) : QColor(0x1E, 0x63, 0xB5);
    // The half-pixel inset keeps the 1-pixel border inside the pixmap, on pixel centres.
    const QRectF frame = QRectF(QPointF(0, 0), QSizeF(size)).adjusted(0.5, 0.5, -0.5, -0.5);
    QLinearGradient shade(frame.topLeft(), frame.bottomLeft());
    shade.setColorAt(0, pressed ? plate.darker(120) : plate.lighter(135));
    shade.setColorAt(1, pressed ? plate.darker(105) : plate);
    painter.setPen(QPen(plate.darker(160), 1));
    painter.setBrush(shade);
    painter.drawRoundedRect(frame, 5, 5);

    // The padlock is 38% of the height wide and starts 14% in and 48% down. For 120×40 that gives
    // a side of 15.2 at x 16.8, y 19.2, with a body 12.16 high.
    const qreal side = size.height() * 0.38;
    const qreal left = size.width() * 0.14 + (pressed ? 1 : 0);
    drawPadlock(painter, QRectF(left, size.height() * 0.48 + (pressed ? 1 : 0), side, side * 0.8),
                locked, QColor(0xF5, 0xD7, 0x6E));

    QFont font = painter.font();
    font.setPixelSize(14);
    font.setBold(true);
    painter.setFont(font);
    painter.setPen(Qt::white);
    // The caption starts 2 pixels right of the padlock and drops 1 pixel with it when pressed.
    painter.drawText(frame.adjusted(left + side + 2, pressed ? 1 : 0, 0, pressed ? 1 : 0),
                     Qt::AlignVCenter | Qt::AlignLeft, caption);
    return pixmap;
}

} // namespace corvane::batch_pictures

namespace corvane {

// The style draws the frame from an option whose text is cleared, so the caption is not drawn
// twice. The characters are then joined by newlines and centred, in the disabled colour while the
// button is disabled.
void VerticalTextButton::paintEvent(QPaintEvent*)
{
    QStylePainter painter(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    option.text.clear();
    painter.drawControl(QStyle::CE_PushButton, option);
    QStringList lines;
    for (const QChar character : text()) {
        lines << QString(character);
    }
    painter.setPen(
        palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::ButtonText));
    const int shift = isDown() ? 1 : 0;
    painter.drawText(rect().translated(shift, shift), Qt::AlignCenter, lines.join(u'\n'));
}

} // namespace corvane
