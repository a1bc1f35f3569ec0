/*
 * A QAbstractButton painted from two pixmaps, chosen by whether it is down, with a two-line frame
 * when it has focus. setCaptionPictures draws both pixmaps through captionButton at the current
 * size, so it belongs after the button has its final size; on a later resize, drawPixmap stretches
 * them to the new rect. Enter and Return click it once per press.
 */
#include "platform/picture_button.h"

#include <QKeyEvent>
#include <QPainter>

#include "platform/enter_key.h"
#include "platform/pictures.h"

namespace corvane {

PictureButton::PictureButton(QWidget* parent)
    : QAbstractButton(parent)
{
    setCursor(Qt::PointingHandCursor);
    // StrongFocus lets both Tab and a click give it focus, so the Enter handling and the frame can
    // work.
    setFocusPolicy(Qt::StrongFocus);
}

void PictureButton::setPictures(const QPixmap& normal, const QPixmap& pressed)
{
    m_normal = normal;
    m_pressed = pressed;
    updateGeometry();
    update();
}

void PictureButton::setCaptionPictures(const QString& caption, const QColor& colour)
{
    setText(caption);
    setAccessibleName(caption);
    setPictures(pictures::captionButton(size(), caption, colour, false),
                pictures::captionButton(size(), caption, colour, true));
}

QSize PictureButton::sizeHint() const
{
    // The hint follows the normal picture in device-independent pixels, so a 240x80 pixmap at
    // ratio 2 asks for 120x40. With no picture set, it asks for 120x40 as well.
    return m_normal.isNull() ? QSize(120, 40) : m_normal.deviceIndependentSize().toSize();
}

void PictureButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QPixmap& picture = isDown() ? m_pressed : m_normal;
    painter.drawPixmap(rect(), picture);
    if (hasFocus()) {
        // A dark frame with a light line inside it: one of the two stands out on any picture.
        painter.setPen(QPen(QColor(0, 0, 0), 2));
        // The 2-pixel pen is centred one pixel in, so it covers the outermost two pixels without
        // being clipped.
        painter.drawRect(QRectF(rect()).adjusted(1, 1, -1, -1));
        painter.setPen(QPen(QColor(255, 255, 255), 1, Qt::DashLine));
        painter.drawRect(rect().adjusted(2, 2, -3, -3));
    }
}

void PictureButton::keyPressEvent(QKeyEvent* event)
{
    if (isEnterKey(event)) {
        event->accept();
        // A repeated key is accepted without a click, so holding Enter clicks once.
        if (!event->isAutoRepeat())
            click();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

} // namespace corvane
