// corvane-cli keygen: a public key from a private password.

#include <cstdint>
#include <iostream>
#include <optional>
#include <string>
#include <utility>

#include "batch/batch_crypt.h"
#include "batch/batch_summary.h"
#include "batch/default_password.h"
#include "cipher/block_cipher.h"
#include "cli/cli_common.h"
#include "cli/commands.h"
#include "common/gbk.h"
#include "filecrypt/encrypted_frame.h"
#include "filecrypt/file_image.h"
#include "filecrypt/file_kinds.h"
#include "folder/folder_crypt.h"
#include "folder/folder_listing.h"
#include "folder/folder_summary.h"
#include "mailkeys/mail_image.h"
#include "mailkeys/text_codecs.h"

namespace corvane::cli {

int keygenCommand(const Options& options)
{
    std::optional<ByteSet> password =
        askPassword(options, kPrivatePasswordRule, true, "私钥密码（5到22位）：");
    if (!password)
        return kUsage;
    const WipeOnExit wiper{*password};
    const ByteSet key = derivePublicKey(*password);
    std::cout << asText(key) << std::endl;
    return kDone;
}

} // namespace corvane::cli
