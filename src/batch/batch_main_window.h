#pragma once

#include <filesystem>
#include <memory>
#include <optional>

#include <QMainWindow>
#include <QString>

#include "batch/batch_crypt.h"
#include "common/byte_set.h"
#include "common/secret_bytes.h"
#include "platform/busy_guard.h"

namespace corvane {

namespace Ui {
class BatchMainWindow;
}

class Desktop;

// The batch tool's one main window: it encrypts every file of the plain-files folder into the
// encrypted-files folder and decrypts them back, both folders beside the program file.
class BatchMainWindow final : public QMainWindow
{
    Q_OBJECT

public:
    // programFolder: the folder that holds the program file (injected so that tests never
    // write beside the binaries). The default-password file is taken from the current
    // directory at the time the window is made.
    // perUserFolders: the folder is the per-user one of an installed copy (~/vanfold), which
    // the window creates and names, because the program folder cannot take the two folders.
    BatchMainWindow(Desktop& desktop, const QString& programFolder, QWidget* parent = nullptr,
                    bool perUserFolders = false);
    ~BatchMainWindow() override;

    // The line under the status: "已加密3个，跳过2个（已是加密文件：1，大于200M：1）。"
    static QString summaryText(const RunResult& result, bool encrypting);

private:
    void preparePictureBox();
    void prepareFolders();

    void showDefaultPasswordWindow();
    void showHelpWindow();
    void openPlainFolder();
    void openEncryptedFolder();
    void openMakerPage();
    void openCharityPage();

    void encryptClicked();
    void encryptWithDefaultClicked();
    void decryptClicked();

    // Batch encryption from the checks on; password is what the run encrypts with (the boxes
    // show the same text).
    void runEncryption(const QString& password, const QString& confirmation);

    // What a run in either direction does once its password is checked: the question before
    // files in the output folder may be replaced (false when the user declines), the status
    // and progress while it runs, the run and its summary.
    bool runInWindow(ByteView password, bool encrypting);

    // The GBK bytes of a typed password, or nullopt (with the status line saying why).
    std::optional<SecretBytes> typedPassword(const QString& text);
    bool foldersReady();
    void setStatus(const QString& text);

    Desktop& m_desktop;
    const BatchFolders m_folders;
    const std::filesystem::path m_defaultPasswordFile;
    const QString m_perUserFolder; // empty for a portable copy
    BusyFlag m_busy;

    const std::unique_ptr<Ui::BatchMainWindow> m_ui;
};

} // namespace corvane
