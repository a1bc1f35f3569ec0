#pragma once

#include <deque>
#include <functional>
#include <vector>

#include <QString>
#include <QStringList>
#include <QUrl>

#include "platform/desktop.h"

namespace corvane::test {

// A Desktop for window tests: it records every call and answers from a script. Unscripted
// file dialogs and folder browsers are cancelled; unscripted message boxes are answered OK.
// Shortcuts are resolved by the same reader as the real programs.
class FakeDesktop final : public Desktop
{
public:
    // --- the script ---
    void answerFileDialog(const QString& path)
    {
        m_fileAnswers.push_back({FileAnswer::Choose, path});
    }
    void acceptProposedName() { m_fileAnswers.push_back({FileAnswer::AcceptProposed, {}}); }
    void cancelFileDialog() { m_fileAnswers.push_back({FileAnswer::Cancel, {}}); }
    void answerFolder(const QString& folder) { m_folderAnswers.push_back(folder); }
    void answerMessage(MessageAnswer answer) { m_messageAnswers.push_back(answer); }

    // --- what was asked ---
    struct FileDialogCall
    {
        CommonFileDialog::Kind kind;
        QString proposedName;
        QString initialFolder;
    };
    struct MessageCall
    {
        QString text;
        QString title;
        MessageIcon icon;
        MessageButtons buttons;
    };
    std::vector<FileDialogCall> fileDialogs;
    QStringList folderTitles;
    std::vector<MessageCall> messages;
    QStringList clipboard;
    std::vector<QUrl> openedAddresses;
    QStringList openedPaths;
    QStringList startedPrograms;
    QStringList resolvedShortcuts;
    std::vector<int> pauses;
    QStringList log; // every call in order, e.g. "fileDialog", "message 输入的密码错误！"

    QStringList messageTexts() const;

    // --- answers of the outside world ---
    QString documentsFolder = QStringLiteral("/fake/documents");
    QString programFolder = QStringLiteral("/fake/program");
    QString searchPath; // where installed programs are looked for: none, unless a test says so
    bool programStarts = false;
    std::function<void(int milliseconds)> onPause; // runs inside every pause

    // --- Desktop ---
    bool showFileDialog(QWidget* parent, CommonFileDialog& dialog) override;
    QString browseForFolder(QWidget* parent, const QString& title) override;
    MessageAnswer showMessage(QWidget* parent, const QString& text, const QString& title,
                              MessageIcon icon, MessageButtons buttons) override;
    void setClipboardText(const QString& text) override;
    void openAddress(const QUrl& address) override;
    void openPath(const QString& path) override;
    bool startProgram(const QString& program) override;
    QString programDirectory() override;
    QString programSearchPath() override;
    QString specialFolder(SpecialFolder kind) override;
    QString resolveShortcut(const QString& path) override;
    void pause(int milliseconds) override;

private:
    struct FileAnswer
    {
        enum Action { Choose, AcceptProposed, Cancel } action;
        QString path;
    };
    std::deque<FileAnswer> m_fileAnswers;
    std::deque<QString> m_folderAnswers;
    std::deque<MessageAnswer> m_messageAnswers;
};

} // namespace corvane::test
