#include "mailkeys/mailkeys_ui.h"

#include <QDir>
#include <QLineEdit>
#include <QRegularExpressionValidator>
#include <QSettings>

#include "common/outcome.h"
#include "format/text_codecs.h"
#include "mailkeys/key_records.h"
#include "platform/desktop.h"
#include "platform/qt_paths.h"

namespace corvane {

RecordPath RecordPath::inCurrentDirectory(std::u8string_view fileName)
{
    const QString name = QString::fromUtf8(reinterpret_cast<const char*>(fileName.data()),
                                           static_cast<qsizetype>(fileName.size()));
    const QString text = QDir::current().absoluteFilePath(name);
    return {toFsPath(text), text};
}

void setUpPinBox(QLineEdit* box)
{
    static const QRegularExpression digits(QStringLiteral("^[0-9]{1,4}$"));
    box->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,4}")), box));
    const QString fallback = QString::fromLatin1(RECORD_PIN_DEFAULT);
    const QString pin =
        QSettings().value(QString::fromLatin1(RECORD_PIN_SETTING_KEY), fallback).toString();
    box->setText(digits.match(pin).hasMatch() ? pin : fallback);
}

void showShiftParameterError(Desktop& desktop, QWidget* parent)
{
    desktop.showMessage(parent,
                        QString::fromUtf8(SHIFT_PARAMETER_MESSAGE.data(),
                                          static_cast<qsizetype>(SHIFT_PARAMETER_MESSAGE.size())),
                        QString::fromUtf8(SHIFT_PARAMETER_TITLE.data(),
                                          static_cast<qsizetype>(SHIFT_PARAMETER_TITLE.size())),
                        MessageIcon::Error);
}

QString readFailureText(ReadStatus status, const QString& path)
{
    switch (status) {
    case ReadStatus::Missing:
        return QStringLiteral("文件不存在或已被移走：\n%1").arg(path);
    case ReadStatus::NotRegularFile:
        return QStringLiteral("这不是普通文件，无法读取：\n%1").arg(path);
    case ReadStatus::TooLarge:
        return QStringLiteral("文件太大，无法处理：\n%1").arg(path);
    case ReadStatus::Unreadable:
    case ReadStatus::Ok:
        break;
    }
    return QStringLiteral("无法读取文件：\n%1").arg(path);
}

QString writeFailureText(const WriteResult& result, const QString& path, bool targetExisted)
{
    if (result.status == WriteStatus::TargetNotRegular)
        return QStringLiteral("目标不是普通文件，无法保存：\n%1").arg(path);
    QString text = (targetExisted ? QStringLiteral("文件保存失败，原有文件未被改动：\n%1")
                                  : QStringLiteral("文件保存失败，没有写入任何文件：\n%1"))
                       .arg(path);
    // The cause in the program's own words, never the system's English.
    if (result.error != 0)
        text += QStringLiteral("\n") + QString::fromStdString(writeErrorCause(result.error));
    return text;
}

QString recordWriteFailureText(const WriteResult& result, const QString& path)
{
    if (result.status == WriteStatus::TargetNotRegular)
        return QStringLiteral("记录文件是符号链接或不是普通文件，为保护私钥密码没有写入：\n%1")
            .arg(path);
    return writeFailureText(result, path);
}

} // namespace corvane
