#pragma once

#include <cstdint>
#include <string>

#include <QString>
#include <QWidget>

#include "platform/busy_guard.h"
#include "platform/desktop.h"

namespace corvane {

class BlockCipher;

// What a tab handler works with, handed to it by the window that holds the tab.
//
// A tab handler is a QObject owned by the window and created once every page exists. It
// works on its own page's controls (the page's form) only; what another page should learn of
// it tells by a signal, which the window connects. Handlers run through runHandler() on
// `busy`, report through their controls and the Desktop, and never open dialogs or message
// boxes themselves.
struct TabContext
{
    QWidget& window; // the main window: parent of every dialog
    Desktop& desktop;
    BlockCipher& cipher;          // the program's one block cipher
    CommonFileDialog& fileDialog; // 通用对话框1, shared by every dialog of the window
    BusyFlag& busy;               // set while any handler of the window runs
};

// A text of the core as a status line shows it, ending with a full stop: "...加密。".
inline QString statusLineText(const std::string& text)
{
    return QString::fromStdString(text) + QStringLiteral("。");
}

// The text of the size labels 标签wj and 标签my: "文件大小：50M".
inline QString fileSizeText(std::int64_t megabytes)
{
    return QStringLiteral("文件大小：%1M").arg(megabytes);
}

} // namespace corvane
