#pragma once

#include <QString>

class QLabel;

namespace corvane::test {

// The strength label beside a confirmation box shows the level in its colour: "弱" in red,
// "一般" in orange, "强" in green, and "强度：<level>（" before the time; an empty level means
// an empty label.
void expectStrengthLabel(const QLabel* label, const QString& level);

} // namespace corvane::test
