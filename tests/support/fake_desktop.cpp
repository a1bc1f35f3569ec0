/*
 * FakeDesktop answers Desktop calls from queues that the script methods of its class fill, taking
 * the oldest answer first. Each call is recorded in a list of its own, and a tag is appended to
 * log so tests can check the order across kinds of calls. Folder, program and search-path
 * questions return the public fields a test sets; shortcuts go through the real resolver.
 */
#include "support/fake_desktop.h"

#include "platform/qt_desktop.h"

namespace corvane::test {

// Collects only the message texts, in the order the boxes were shown.
QStringList FakeDesktop::messageTexts() const
{
    QStringList texts;
    for (const MessageCall& message : messages)
        texts << message.text;
    return texts;
}

// The dialog is recorded before the answers are consulted, so even cancelled dialogs count. With
// no answer queued it returns false. AcceptProposed returns true and leaves dialog.fileName as the
// proposed name.
bool FakeDesktop::showFileDialog(QWidget*, CommonFileDialog& dialog)
{
    fileDialogs.push_back({dialog.kind, dialog.fileName, dialog.initialFolder});
    log << QStringLiteral("fileDialog");
    if (m_fileAnswers.empty())
        return false;
    const FileAnswer answer = m_fileAnswers.front();
    m_fileAnswers.pop_front();
    if (answer.action == FileAnswer::Cancel)
        return false;
    if (answer.action == FileAnswer::Choose)
        dialog.fileName = answer.path;
    return true;
}

// With no answer queued it returns an empty string.
QString FakeDesktop::browseForFolder(QWidget*, const QString& title)
{
    folderTitles << title;
    log << QStringLiteral("browseForFolder");
    if (m_folderAnswers.empty())
        return {};
    const QString answer = m_folderAnswers.front();
    m_folderAnswers.pop_front();
    return answer;
}

// With no answer queued it answers Ok.
MessageAnswer FakeDesktop::showMessage(QWidget*, const QString& text, const QString& title,
                                       MessageIcon icon, MessageButtons buttons)
{
    messages.push_back({text, title, icon, buttons});
    log << QStringLiteral("message ") + text;
    if (m_messageAnswers.empty())
        return MessageAnswer::Ok;
    const MessageAnswer answer = m_messageAnswers.front();
    m_messageAnswers.pop_front();
    return answer;
}

void FakeDesktop::setClipboardText(const QString& text)
{
    clipboard << text;
    log << QStringLiteral("clipboard");
}

void FakeDesktop::openAddress(const QUrl& address)
{
    openedAddresses.push_back(address);
    log << QStringLiteral("openAddress ") + address.toString();
}

void FakeDesktop::openPath(const QString& path)
{
    openedPaths << path;
    log << QStringLiteral("openPath ") + path;
}

bool FakeDesktop::startProgram(const QString& program)
{
    startedPrograms << program;
    log << QStringLiteral("startProgram ") + program;
    // Every program gets the same answer, taken from programStarts.
    return programStarts;
}

QString FakeDesktop::programDirectory()
{
    return programFolder;
}

QString FakeDesktop::programSearchPath()
{
    return searchPath;
}

// Every SpecialFolder kind returns documentsFolder.
QString FakeDesktop::specialFolder(SpecialFolder)
{
    return documentsFolder;
}

QString FakeDesktop::resolveShortcut(const QString& path)
{
    resolvedShortcuts << path;
    log << QStringLiteral("resolveShortcut ") + path;
    // Reads the link file at path with the same reader the programs use.
    return resolveShellLinkFile(path);
}

// onPause runs after the pause is recorded, so it already sees this pause in pauses.
void FakeDesktop::pause(int milliseconds)
{
    pauses.push_back(milliseconds);
    log << QStringLiteral("pause %1").arg(milliseconds);
    if (onPause)
        onPause(milliseconds);
}

} // namespace corvane::test
