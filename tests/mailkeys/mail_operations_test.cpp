/*
 * Tests the mail operations end to end on files in a TempFolder and on in-memory sinks.
 * makePublicKey and checkPasswordBytes must accept the same passwords, judged by GBK byte length.
 * A key from makePublicKey must seal with encryptMailFile and reopen with decryptFrameAFile, which
 * asks for the password through OperationHooks. Other tests map each failure to its Outcome and
 * check that nothing is left at the output path when an operation fails. They also check that new
 * files keep the input's mode and that a large decryption asks for its name only after the
 * password proves right. Keys made ahead are used only when they match the password typed.
 */
#include "mailkeys/mail_operations.h"

#include <sys/stat.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cipher/block_cipher.h"
#include "common/gbk.h"
#include "format/file_image.h"
#include "support/test_files.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;
using test::readBytes;
using test::TempFolder;
using test::writeBytes;

// Keygen and mail encryption share one rule: every key keygen makes at the limits opens mail
// encryption, and every password keygen refuses is one the key tab refuses too.
TEST(MailOperations, KeygenAndMailEncryptionAgreeAtTheLimits)
{
    // Typed UTF-8 text, and whether both keygen and the private password rule accept it.
    struct Case
    {
        const char* typed;
        bool accepted;
    };
    // Acceptance follows the GBK byte count, not the character count: eleven two-byte characters
    // pass at 22 bytes, while adding one ASCII character makes 23 and fails.
    const Case cases[] = {
        {"abcd", false},                     // 4 bytes
        {"abcde", true},                     // 5 bytes
        {"金钥a", true},                     // 5 bytes in 3 characters
        {"1234567890123456789012", true},    // 22 bytes
        {"12345678901234567890123", false},  // 23 bytes
        {"金金金金金金金金金金金", true},    // 11 characters, 22 bytes
        {"金金金金金金金金金金金a", false},  // 23 bytes
        {"金金金金金金金金金金金金", false}, // 12 characters, 24 bytes
    };
    // One plaintext letter serves every accepted case.
    const TempFolder folder;
    writeBytes(folder / "letter.txt", asBytes("a letter"));
    BlockCipher cipher;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        const std::optional<SecretBytes> password = utf8ToGbk(c.typed);
        // Every typed text here must convert to GBK; otherwise *password below would be empty.
        ASSERT_TRUE(password);
        const PublicKeyResult made = makePublicKey(*password);
        // Both checks are held to one expectation, so keygen and the key tab cannot drift apart at
        // either limit.
        EXPECT_EQ(made.check == PasswordCheck::Ok, c.accepted);
        EXPECT_EQ(checkPasswordBytes(*password, kPrivatePasswordRule) == PasswordCheck::Ok,
                  c.accepted);
        // A refused password has no key to encrypt with, so the round trip is skipped.
        if (!c.accepted)
            continue;
        OperationInput input;
        input.path = folder / "letter.txt";
        ByteSet written;
        // The sealed mail lands in memory through the sink; no output file is involved.
        MemorySink writtenSink(written);
        OperationOutput output;
        output.stream = &writtenSink;
        EXPECT_EQ(encryptMailFile(input, output, made.key, cipher).outcome, Outcome::Done);

        // The sealed bytes go in directly instead of through a path.
        OperationInput sealed;
        sealed.bytes = written;
        OperationHooks hooks;
        // Decryption asks the hook for the same GBK password that made the key, so the round trip
        // proves that key and password agree.
        hooks.password = [&password] {
            return password;
        };
        ByteSet opened;
        MemorySink openedSink(opened);
        // The same output is reused, repointed at a fresh sink so the opened text is kept apart
        // from the sealed bytes.
        output.stream = &openedSink;
        EXPECT_EQ(decryptFrameAFile(std::move(sealed), output, cipher, hooks).outcome,
                  Outcome::Done);
        EXPECT_EQ(opened, ByteSet(asBytes("a letter").begin(), asBytes("a letter").end()));
    }
}

// The outcomes a person meets, with nothing written where an operation fails, and new files
// no more readable than their input.
TEST(MailOperations, OutcomesOfFileOperations)
{
    const TempFolder folder;
    writeBytes(folder / "plain.txt", asBytes("plain"));
    ::chmod((folder / "plain.txt").c_str(), 0640);
    BlockCipher cipher;
    const SecretBytes password = toSecretBytes("pw-123");
    const auto fileInput = [&folder](const char* name) {
        OperationInput input;
        input.path = folder / name;
        return input;
    };
    const auto fileOutput = [&folder](const char* name) {
        OperationOutput output;
        output.path = folder / name;
        return output;
    };
    // Yields 0 for a missing file, so a mode check against 0640 fails instead of reading unset
    // fields.
    const auto modeOf = [&folder](const char* name) {
        struct stat status
        {
        };
        return ::stat((folder / name).c_str(), &status) == 0 ? status.st_mode & 0777U : 0U;
    };

    // The plain file was set to 0640, and the sealed copy must carry the same mode.
    ASSERT_EQ(
        encryptFrameAFile(fileInput("plain.txt"), fileOutput("sealed.cvd"), password, 1, cipher)
            .outcome,
        Outcome::Done);
    EXPECT_EQ(modeOf("sealed.cvd"), 0640U);
    // Flipping one bit near the end gives a file that must report Damaged, not WrongPassword or
    // NotOurs.
    ByteSet damaged = readBytes(folder / "sealed.cvd");
    damaged[damaged.size() - 2] ^= 1;
    writeBytes(folder / "damaged.cvd", damaged);

    // A choose callback that returns no path stands for the save dialog being closed.
    OperationOutput cancelled;
    cancelled.choose = [] {
        return std::optional<fs::path>();
    };
    struct EncryptCase
    {
        const char* name;
        const char* input;
        OperationOutput output;
        Outcome expected;
    };
    // Each case must fail before anything exists at "out": a missing input, an input that is
    // already sealed, an output below a regular file, and a cancelled dialog.
    const EncryptCase encryptions[] = {
        {"missing input", "absent.txt", fileOutput("out"), Outcome::ReadFailed},
        {"already encrypted", "sealed.cvd", fileOutput("out"), Outcome::AlreadyEncrypted},
        {"output through a file", "plain.txt", fileOutput("plain.txt/out"), Outcome::WriteFailed},
        {"save dialog closed", "plain.txt", cancelled, Outcome::Cancelled},
    };
    for (const EncryptCase& c : encryptions) {
        SCOPED_TRACE(c.name);
        const OperationResult result =
            encryptFrameAFile(fileInput(c.input), c.output, password, 1, cipher);
        EXPECT_EQ(result.outcome, c.expected);
        EXPECT_FALSE(result.targetExisted);
        // Checked inside the loop so that any one failing case that leaves a file is caught.
        EXPECT_FALSE(fs::exists(folder / "out"));
    }

    // Copies text into a ByteSet for comparison with readBytes.
    const auto bytesOf = [](std::string_view text) {
        const ByteView view = asBytes(text);
        return ByteSet(view.begin(), view.end());
    };
    struct DecryptCase
    {
        const char* name;
        const char* input;
        std::optional<SecretBytes> typed; // nullopt: the person gave no password
        Outcome expected;
    };
    // The right password comes last: each earlier case needs "out" absent, and the checks after
    // the loop read what it wrote.
    const DecryptCase decryptions[] = {
        {"not ours", "plain.txt", password, Outcome::NotOurs},
        {"wrong password", "sealed.cvd", toSecretBytes("other"), Outcome::WrongPassword},
        {"damaged", "damaged.cvd", password, Outcome::Damaged},
        {"no password", "sealed.cvd", std::nullopt, Outcome::Cancelled},
        {"right password", "sealed.cvd", password, Outcome::Done},
    };
    for (const DecryptCase& c : decryptions) {
        SCOPED_TRACE(c.name);
        OperationHooks hooks;
        hooks.password = [&c] {
            return c.typed;
        };
        const OperationResult result =
            decryptFrameAFile(fileInput(c.input), fileOutput("out"), cipher, hooks);
        EXPECT_EQ(result.outcome, c.expected);
        // "out" exists exactly when the outcome is Done, so a failed decryption writes nothing.
        EXPECT_EQ(fs::exists(folder / "out"), c.expected == Outcome::Done);
    }
    EXPECT_EQ(readBytes(folder / "out"), bytesOf("plain"));
    // The decrypted file takes the sealed file's 0640, which it in turn took from the plain input.
    EXPECT_EQ(modeOf("out"), 0640U);
}

// A decryption larger than anything the tabs hold in memory asks for the name first, once the
// password is known to be right, and writes into the chosen file as it goes; a wrong password
// is told before any name is asked.
TEST(MailOperations, DecryptionLargerThanWhatIsHeldAsksForTheNameFirst)
{
    const TempFolder folder;
    // 200000 bytes is far above the 1000 held below, so the output cannot stay in memory and must
    // go to a chosen file.
    const ByteSet content = test::patternBytes(200000, 3);
    writeBytes(folder / "plain.bin", content);
    BlockCipher cipher;
    const SecretBytes password = toSecretBytes("pw-123");
    OperationInput plain;
    plain.path = folder / "plain.bin";
    OperationOutput sealed;
    sealed.path = folder / "sealed.cvd";
    ASSERT_EQ(encryptFrameAFile(plain, sealed, password, 1, cipher).outcome, Outcome::Done);

    // The wrong password runs first, so "back.bin" cannot be left over from a successful run when
    // its absence is checked.
    for (const bool right : {false, true}) {
        SCOPED_TRACE(right);
        std::vector<std::string> events;
        OperationHooks hooks;
        hooks.password = [&] {
            return std::optional<SecretBytes>(right ? password : toSecretBytes("pw-999"));
        };
        // Only Layer steps are logged, so the events list shows whether the name was asked before
        // decryption began writing.
        hooks.step = [&events](OperationStep step) {
            if (step == OperationStep::Layer)
                events.push_back("layer");
        };
        OperationOutput output;
        output.largestHeld = 1000;
        // Logs the question and always picks "back.bin".
        output.choose = [&]() -> std::optional<fs::path> {
            events.push_back("asked");
            return folder / "back.bin";
        };
        OperationInput input;
        input.path = folder / "sealed.cvd";
        const OperationResult result = decryptFrameAFile(input, output, cipher, hooks);
        if (right) {
            EXPECT_EQ(result.outcome, Outcome::Done);
            // The name is asked once, and before the layer step, so the password was checked
            // before anything was written.
            EXPECT_EQ(events, (std::vector<std::string>{"asked", "layer"}));
            EXPECT_EQ(readBytes(folder / "back.bin"), content);
        } else {
            EXPECT_EQ(result.outcome, Outcome::WrongPassword);
            // A wrong password is reported without asking a name or starting a layer.
            EXPECT_TRUE(events.empty());
            EXPECT_FALSE(fs::exists(folder / "back.bin"));
        }
    }
}

// Keys a window made ahead serve the decryption when they hold the password it is then given,
// leaving no hash for it; keys of another password of the same length are not used, so the
// password typed decides: the right one opens the file, a wrong one is told as such.
TEST(MailOperations, DecryptionTakesKeysMadeAheadOnlyForTheirPassword)
{
    const TempFolder folder;
    writeBytes(folder / "plain.txt", asBytes("plain"));
    BlockCipher cipher;
    const SecretBytes password = toSecretBytes("ahead-1");
    OperationInput input;
    input.path = folder / "plain.txt";
    OperationOutput sealed;
    sealed.path = folder / "sealed.cvd";
    ASSERT_EQ(encryptFrameAFile(input, sealed, password, 1, cipher).outcome, Outcome::Done);

    struct Case
    {
        const char* typed;
        const char* keysFor;
        Outcome expected;
    };
    // Both passwords are seven bytes. Keys made for ahead-2 do not stop ahead-1 from opening the
    // file, and keys made for ahead-1 do not let ahead-2 open it.
    const Case cases[] = {
        {"ahead-1", "ahead-1", Outcome::Done},
        {"ahead-1", "ahead-2", Outcome::Done},
        {"ahead-2", "ahead-1", Outcome::WrongPassword},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.typed << " with keys for " << c.keysFor);
        // Clears the previous case's output so the absence check below holds.
        fs::remove(folder / "out");
        // Keys are derived from the sealed file for keysFor, and checkBlock is called so their
        // hashing is done before the decryption starts.
        PasswordKeys keys = frameADecryptionKeys(asBytes(c.keysFor), folder / "sealed.cvd");
        (void)keys.checkBlock();
        const std::uint64_t hashesAhead = keys.hashCount();
        OperationHooks hooks;
        hooks.keys = &keys;
        hooks.password = [&c] {
            return std::optional<SecretBytes>(toSecretBytes(c.typed));
        };
        OperationInput image;
        image.path = folder / "sealed.cvd";
        OperationOutput output;
        output.path = folder / "out";
        EXPECT_EQ(decryptFrameAFile(image, output, cipher, hooks).outcome, c.expected);
        // The keys object gains no hashes during decryption in any case: matching keys serve as
        // they are, and keys for another password are left alone.
        EXPECT_EQ(keys.hashCount(), hashesAhead);
        if (c.expected == Outcome::Done) {
            EXPECT_EQ(readBytes(folder / "out"), toByteSet("plain"));
        } else {
            EXPECT_FALSE(fs::exists(folder / "out"));
        }
    }
}

} // namespace
} // namespace corvane
