// corvane-cli keygen: a public key from a private password.

#include <iostream>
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
    const std::optional<SecretBytes> password =
        askPassword(options, kPrivatePasswordRule, true, prompt);
    if (!password)
        return kUsage;
    PublicKeyResult made = makePublicKey(*password);
    if (made.check != PasswordCheck::Ok)
        return fail(kUsage, passwordCheckText(made.check, kPrivatePasswordRule));
    // Through std::cout, which "-o FILE" points at a buffer; a failed flush (a full disk, a
    // closed pipe) is told and exits 4.
    std::cout << asText(made.key) << '\n';
    wipe(made.key);
    return standardOutputFlushed(kDone);
}

} // namespace corvane::cli
