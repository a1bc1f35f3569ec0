#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include <QString>
#include <QStringList>

namespace corvane {

// Paths pass between the windows (QString) and the core (file-system bytes) without loss.
// On Linux a file name is any bytes; those that are not UTF-8 are carried in the text as the
// code points U+DC80..U+DCFF, one per byte (a lone surrogate never comes from valid UTF-8),
// so fromFsPath and toFsPath are exact inverses and a name like "bad-\xFF\xFE.txt" reaches
// the core as it is on disk. Qt's own file dialogs and URLs decode such names lossily; see
// losslessPath.

// The file-system path of a path text as the windows show it, for the core's file operations.
std::filesystem::path toFsPath(const QString& path);

// The text of a file-system path, for the windows.
QString fromFsPath(const std::filesystem::path& path);

// A path that Qt reported (a dialog's answer, a local file URL) made exact again: where a
// part of it does not exist as written because Qt decoded a name that is not UTF-8, that part
// is replaced by the one entry of its folder that decodes to the same text. Paths that exist
// as written, and parts that match nothing or more than one entry, are kept as they are.
QString losslessPath(const QString& reported);

// The files or folders named on a command line (a file manager's action, "Open with"), made
// absolute against the current folder, for the windows. Each keeps its bytes, whatever they
// are; an empty name stays empty.
QStringList commandLinePaths(const std::vector<std::string>& names);

} // namespace corvane
