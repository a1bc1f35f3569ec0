// corvane-cli keygen: a public key from a private password.

#include <string>

#include "cli/cli_common.h"
#include "cli/commands.h"
#include "common/outcome.h"
#include "mailkeys/mail_operations.h"

namespace corvane::cli {

int keygenCommand(const Options& options)
{
    const std::string prompt = "私钥密码（" + passwordRuleText(kPrivatePasswordRule) + "）：";
    // The rule is the key tab's: a key made here is one that mail encryption accepts.
    std::optional<ByteSet> password = askPassword(options, kPrivatePasswordRule, true, prompt);
    if (!password)
        return kUsage;
    const WipeOnExit wiper{*password};
    PublicKeyResult made = makePublicKey(*password);
    if (made.check != PasswordCheck::Ok)
        return fail(kUsage, passwordCheckText(made.check, kPrivatePasswordRule));
    made.key.push_back('\n');
    const WriteResult written = writeToStandardOutput(made.key);
    if (written.status != WriteStatus::Ok)
        return fail(kReadWriteFailure,
                    "无法写入标准输出（" + writeErrorCause(written.error) + "），公钥没有输出。");
    return kDone;
}

} // namespace corvane::cli
