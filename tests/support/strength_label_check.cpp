/*
 * Checks a password-strength label's text prefix and suffix, and its colour's hue and saturation.
 */
#include "support/strength_label_check.h"

#include <QLabel>

#include <gtest/gtest.h>

#include "platform/widget_style.h"

namespace corvane::test {

void expectStrengthLabel(const QLabel* label, const QString& level)
{
    ASSERT_NE(label, nullptr);
    // An empty level demands empty text and skips the colour checks.
    if (level.isEmpty()) {
        EXPECT_EQ(label->text(), QString());
        return;
    }
    EXPECT_TRUE(label->text().startsWith(QStringLiteral("强度：") + level + QStringLiteral("（")))
        << label->text().toStdString();
    EXPECT_TRUE(label->text().endsWith(QStringLiteral("猜出）"))) << label->text().toStdString();
    // Hues: red about 0, orange about 35, green about 120 degrees.
    const int expectedHue = level == QStringLiteral("弱")     ? 0
                            : level == QStringLiteral("一般") ? 35
                                                              : 120;
    const QColor colour = textColour(label);
    EXPECT_NEAR(colour.hsvHue(), expectedHue, 15) << level.toStdString();
    EXPECT_GT(colour.hsvSaturation(), 200) << level.toStdString();
}

} // namespace corvane::test
