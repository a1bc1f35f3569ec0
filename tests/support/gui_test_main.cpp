#include "support/gui_test_main.h"

#include <filesystem>
#include <memory>
#include <system_error>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

namespace corvane::test {
namespace {

class TemporaryFolderPerTest final : public ::testing::EmptyTestEventListener
{
public:
    void OnTestStart(const ::testing::TestInfo&) override
    {
        m_previous = QDir::currentPath();
        m_folder = std::make_unique<QTemporaryDir>();
        const QString work = m_folder->filePath(QStringLiteral("work"));
        const QString config = m_folder->filePath(QStringLiteral("config"));
        QDir().mkpath(work);
        QDir().mkpath(config);
        QDir::setCurrent(work);
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(config));
        // QSettings keeps the folder it found first; point it at this test's folder.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, config);
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, config);
    }

    void OnTestEnd(const ::testing::TestInfo&) override
    {
        QDir::setCurrent(m_previous);
        // Qt's recursive removal skips names that are not UTF-8 (tests make such files), so
        // the folder goes by its bytes.
        std::error_code error;
        std::filesystem::remove_all(QFile::encodeName(m_folder->path()).toStdString(), error);
        m_folder.reset();
    }

private:
    QString m_previous;
    std::unique_ptr<QTemporaryDir> m_folder;
};

} // namespace

int runGuiTests(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // CI runs without a login session; a private runtime folder keeps Qt from warning about it.
    const QTemporaryDir runtime;
    if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR") && runtime.isValid()) {
        QFile::setPermissions(runtime.path(),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
    }
    ::testing::InitGoogleMock(&argc, argv);
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("CorvaneTests"));
    QApplication::setApplicationName(QStringLiteral("gui_tests"));
    // Windows are closed by the tests; that must not end the application.
    QApplication::setQuitOnLastWindowClosed(false);
    ::testing::UnitTest::GetInstance()->listeners().Append(new TemporaryFolderPerTest);
    return RUN_ALL_TESTS();
}

} // namespace corvane::test
