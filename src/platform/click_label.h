#pragma once

#include <QLabel>

namespace corvane {

// A label or picture box that acts on a left-button press, as the window's logos, links and
// close labels do. Other presses pass on to the parent (so the title strip still drags).
class ClickLabel : public QLabel
{
    Q_OBJECT

public:
    explicit ClickLabel(QWidget* parent = nullptr);
    explicit ClickLabel(const QString& text, QWidget* parent = nullptr);

signals:
    void pressed();

protected:
    void mousePressEvent(QMouseEvent* event) override;
};

} // namespace corvane
