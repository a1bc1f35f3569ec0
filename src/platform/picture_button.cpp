#include "platform/picture_button.h"

#include <QPainter>

#include "platform/pictures.h"

namespace corvane {

PictureButton::PictureButton(QWidget* parent)
    : QAbstractButton(parent)
{
    setCursor(Qt::PointingHandCursor);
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
    return m_normal.isNull() ? QSize(120, 40) : m_normal.deviceIndependentSize().toSize();
}

void PictureButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QPixmap& picture = isDown() ? m_pressed : m_normal;
    painter.drawPixmap(rect(), picture);
    if (hasFocus()) {
        painter.setPen(QPen(palette().color(QPalette::Highlight), 1, Qt::DotLine));
        painter.drawRect(rect().adjusted(2, 2, -3, -3));
    }
}

} // namespace corvane
