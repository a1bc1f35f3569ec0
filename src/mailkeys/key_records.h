#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

#include "common/byte_set.h"
#include "common/file_read.h"
#include "common/secret_bytes.h"
#include "common/write_result.h"

namespace corvane {

// Two record files keep pairs of private password and public key, GBK text with CR LF:
// - the encoded record, one line shiftEncode(R, PIN, mode 1), at most one pair;
// - the plain record, any number of pairs appended in clear text at the user's request.
// Both live in the current directory at start-up. Since both hold private passwords, every
// save gives them mode 0600 and refuses a record path that is a symlink (a link planted there
// would receive the passwords).
inline constexpr std::u8string_view ENCODED_RECORD_FILE_NAME = u8"密文公钥记录.txt";
inline constexpr std::u8string_view PLAIN_RECORD_FILE_NAME = u8"明文公钥记录.txt";
inline constexpr unsigned kRecordFileMode = 0600;

// Record files are small; anything larger than this is not one of ours and is not read.
inline constexpr std::uint64_t kLargestRecordFile = 16U * 1024U * 1024U;

// The PIN boxes start with this value unless the setting RECORD_PIN_SETTING_KEY holds another.
inline constexpr std::string_view RECORD_PIN_DEFAULT = "4826";
inline constexpr std::string_view RECORD_PIN_SETTING_KEY = "records/defaultPin";

// "我的密文公钥\r\n\r\n\r\n私钥：\r\n" + p + "\r\n\r\n\r\n公钥：\r\n" + k, in GBK.
SecretBytes encodedRecordText(ByteView privatePassword, ByteView publicKey);

// "\r\n私钥：\r\n" + p + "\r\n对应公钥：\r\n" + k + "\r\n", in GBK.
SecretBytes plainRecordText(ByteView privatePassword, ByteView publicKey);

// The integer value of a PIN box's text: leading zeros dropped, the empty text is 0. The box
// takes at most four digits; longer texts saturate rather than overflow.
std::int32_t pinValue(std::string_view digits);

// The whole content of the encoded record file: shiftEncode(R, pin, 1) and CR LF; nullopt
// when the codec refuses the PIN (0, or above 9999). Only the PIN stands between the line and
// the private password, so the line is a secret too.
std::optional<SecretBytes> encodedRecordFile(ByteView recordText, std::int32_t pin);

// The record file's lines joined with CR LF between them, the last line without its trailing
// spaces: for the one-line file the stored numbers alone.
ByteSet joinRecordLines(ByteView fileBytes);

// Reads a record file for the windows: Missing means "no record yet", not a failure.
inline FileContent readRecordFile(const std::filesystem::path& path)
{
    return readWholeFile(path, kLargestRecordFile, 0);
}

// True when a read record file holds a record: any text at all, even an empty line.
inline bool holdsEncodedRecord(const FileContent& file)
{
    return file.status == ReadStatus::Ok && !file.bytes.empty();
}

// Writes the encoded record file through the safe write, with kRecordFileMode; a symlink or
// any other non-regular file at the path is refused as TargetNotRegular.
WriteResult writeEncodedRecord(const std::filesystem::path& path, ByteView fileBytes);

// Appends a plain record: the existing content (empty for a missing file) and the record are
// written together through the safe write, so a failure leaves the file as it was (refused
// and mode as for the encoded record).
WriteResult appendPlainRecord(const std::filesystem::path& path, ByteView existing,
                              ByteView record);

} // namespace corvane
