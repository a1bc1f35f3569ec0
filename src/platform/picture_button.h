#pragma once

#include <QAbstractButton>
#include <QPixmap>

namespace corvane {

// A button drawn from two pictures: one at rest, one while it is held down. Its text (the
// caption painted into the pictures) is kept for accessibility and tests. Enter presses it as
// Space does, and a focused button wears a frame that shows on light and dark pictures alike.
class PictureButton : public QAbstractButton
{
    Q_OBJECT

public:
    explicit PictureButton(QWidget* parent = nullptr);

    void setPictures(const QPixmap& normal, const QPixmap& pressed);

    // Draws both pictures from a caption in the program's button style, at the button's size.
    void setCaptionPictures(const QString& caption, const QColor& colour);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QPixmap m_normal;
    QPixmap m_pressed;
};

} // namespace corvane
