#pragma once

#include <filesystem>
#include <string_view>

#include <QString>

#include "common/file_read.h"
#include "common/write_result.h"

class QLineEdit;
class QWidget;

namespace corvane {

class Desktop;

// Helpers shared by the mail tab and the key tab.

// Told when a box holds a character GBK cannot store.
inline const QString kNotGbkMessage =
    QStringLiteral("输入的内容含有无法用GBK编码保存的字符，请换用其他字符。");

// The record file of this name in the current directory, as an absolute path; resolved once,
// when the window is created, so a later change of directory does not move the records.
struct RecordPath
{
    std::filesystem::path path;
    QString text; // for messages and the shell

    static RecordPath inCurrentDirectory(std::u8string_view fileName);
};

// A PIN box of a record panel: digits only (the form limits it to four), starting with the PIN
// of the settings, so that no copy of the program is tied to one built-in value. A validator
// and a setting are code, not layout: the form cannot hold them.
void setUpPinBox(QLineEdit* box);

// Shows a PIN panel with the focus in its PIN box and the PIN selected, so that typing replaces
// it.
void showPinPanel(QWidget* panel, QLineEdit* box);

// The codec's message for a key or mode out of range, with the error icon.
void showShiftParameterError(Desktop& desktop, QWidget* parent);

// What a failed read or write of a record file says, naming the file. A record file is never
// written through a symlink.
QString recordReadFailureText(ReadStatus status, const QString& path);
QString recordWriteFailureText(const WriteResult& result, const QString& path, bool existed);

} // namespace corvane
