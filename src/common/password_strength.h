#pragma once

#include <string>
#include <string_view>

namespace corvane {

// How long a password would hold against someone who has a copy of the file and guesses on
// one processor core. The kinds of file differ in what a wrong guess costs: the file and mail
// tabs' inner layer is keyed by the password itself (a key set-up per guess), folder and batch
// files cost a full password hash (3 passes over 64 MiB) per guess.
enum class ProtectedKind {
    FileTab,
    Mail,
    FolderStandard,
    FolderFast,
    Batch,
};

// Guesses per second of one core (CPU time), measured by bench/password_guess_bench.cpp on an
// x86-64 core with AES instructions; rerun it and update these when a reader changes:
//   passwordGuessFileTab: the block cipher keyed by the guess over the inner layer's last block
//                         (4.18 M/s);
//   passwordGuessFolder:  the check block's password hash, Argon2id 3 passes over 64 MiB
//                         (4.95/s).
inline constexpr double kFileTabGuessesPerSecond = 4.2e6; // passwordGuessFileTab
inline constexpr double kFolderGuessesPerSecond = 5.0;    // passwordGuessFolder

double guessesPerSecond(ProtectedKind kind);

enum class StrengthLevel {
    Weak,   // guessed within a day
    Fair,   // within a century
    Strong, // longer
};

struct PasswordStrength
{
    double guessesLog2 = 0; // log2 of the guesses a search that tries likely passwords first needs
    double seconds = 0;     // the expected time: half of those guesses, at the kind's rate
    StrengthLevel level = StrengthLevel::Weak;
};

// log2 of the guesses for a typed password (UTF-8). Runs of ASCII (full-width letters, digits
// and signs count as their ASCII forms) are judged by zxcvbn: words, names, keyboard runs,
// dates, repeats. Other characters count as drawn at random from their class: a Chinese
// character from the ~7000 in common use, any other from the ~1000 other characters GBK holds;
// a character repeating the one before it adds only the length of the run. Bytes that are not
// UTF-8 count as other characters.
double passwordGuessesLog2(std::string_view utf8);

PasswordStrength estimatePasswordStrength(std::string_view utf8, ProtectedKind kind);

StrengthLevel strengthLevelForSeconds(double seconds);

// "约 5 秒", "约 3 小时", "约 20 万年", "不到 1 秒", "一万亿年以上".
std::string guessTimeText(double seconds);

// What the windows show and the command line warns with: "强度：弱（约 5 秒可猜出）".
std::string strengthText(const PasswordStrength& strength);

} // namespace corvane
