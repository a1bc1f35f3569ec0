/*
 * Implements the small helpers the mail and key tabs share: fixing a record file's absolute path
 * once, filling and showing a PIN box, and turning codec and file failures into message text for
 * the user.
 */
#include "mailkeys/mailkeys_ui.h"

#include <QDir>
#include <QLineEdit>
#include <QRegularExpressionValidator>
#include <QSettings>
#include <QWidget>

#include "common/file_read.h"
#include "common/outcome.h"
#include "common/write_result.h"
#include "format/text_codecs.h"
#include "mailkeys/key_records.h"
#include "platform/desktop.h"
#include "platform/operation_report.h"
#include "platform/qt_paths.h"

namespace corvane {

RecordPath RecordPath::inCurrentDirectory(std::u8string_view fileName)
{
    // The view's bytes go to Qt as UTF-8 with an explicit length, so the name needs no terminating
    // null.
    const QString name = QString::fromUtf8(reinterpret_cast<const char*>(fileName.data()),
                                           static_cast<qsizetype>(fileName.size()));
    // The name is resolved against the directory that is current at this call, giving both the
    // filesystem path and the same path as text for messages.
    const QString text = QDir::current().absoluteFilePath(name);
    return {toFsPath(text), text};
}

void setUpPinBox(QLineEdit* box)
{
    static const QRegularExpression digits(QStringLiteral("^[0-9]{1,4}$"));
    // The validator allows zero to four digits so the box can be emptied while typing. The saved
    // setting is checked by the stricter pattern above, which needs one to four digits.
    box->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,4}")), box));
    const QString fallback = QString::fromLatin1(RECORD_PIN_DEFAULT);
    const QString pin =
        QSettings().value(QString::fromLatin1(RECORD_PIN_SETTING_KEY), fallback).toString();
    // A saved value that fails the check, such as "12345" or an empty string, is replaced by the
    // built-in default.
    box->setText(digits.match(pin).hasMatch() ? pin : fallback);
}

void showPinPanel(QWidget* panel, QLineEdit* box)
{
    panel->show();
    box->selectAll();
    box->setFocus();
}

void showShiftParameterError(Desktop& desktop, QWidget* parent)
{
    desktop.showMessage(parent,
                        QString::fromUtf8(kShiftParameterMessage.data(),
                                          static_cast<qsizetype>(kShiftParameterMessage.size())),
                        QString::fromUtf8(kShiftParameterTitle.data(),
                                          static_cast<qsizetype>(kShiftParameterTitle.size())),
                        MessageIcon::Error);
}

QString recordReadFailureText(ReadStatus status, const QString& path)
{
    return messageAboutFile(readFailureText(status, ReadPurpose::Other), path);
}

QString recordWriteFailureText(const WriteResult& result, const QString& path, bool existed)
{
    // A target that is a symlink or not a regular file gets its own message. Every other failure
    // uses the shared write text, which also depends on whether the file existed before.
    if (result.status == WriteStatus::TargetNotRegular)
        return QStringLiteral("记录文件是符号链接或不是普通文件，为保护私钥密码没有写入：\n%1")
            .arg(path);
    return messageAboutFile(writeFailureText(result, existed), path);
}

} // namespace corvane
