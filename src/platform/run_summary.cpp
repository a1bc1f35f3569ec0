/*
 * Builds the closing line of a folder or batch run. It states the number of files done, then, when
 * any were skipped, their total and each reason with a nonzero count, joined by full-width commas.
 */
#include "platform/run_summary.h"

#include <QStringList>

namespace corvane {

QString runSummaryText(bool encrypting, std::size_t done, std::span<const SkipCount> skips)
{
    std::size_t skipped = 0;
    QStringList reasons;
    for (const SkipCount& skip : skips) {
        if (skip.count > 0) {
            skipped += skip.count;
            reasons << QStringLiteral("%1：%2").arg(skip.reason).arg(skip.count);
        }
    }
    QString text =
        (encrypting ? QStringLiteral("已加密%1个文件") : QStringLiteral("已解密%1个文件"))
            .arg(done);
    if (skipped > 0) {
        text +=
            QStringLiteral("，跳过%1个（%2）").arg(skipped).arg(reasons.join(QStringLiteral("，")));
    }
    return text + QStringLiteral("。");
}

} // namespace corvane
