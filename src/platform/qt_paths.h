#pragma once

#include <filesystem>

#include <QFile>
#include <QString>

namespace corvane {

// The file-system path of a path text as the windows show it, for the core's file operations.
inline std::filesystem::path toFsPath(const QString& path)
{
#ifdef Q_OS_WIN
    return std::filesystem::path(path.toStdWString());
#else
    const QByteArray encoded = QFile::encodeName(path);
    return std::filesystem::path(std::string(encoded.constData(), encoded.size()));
#endif
}

} // namespace corvane
