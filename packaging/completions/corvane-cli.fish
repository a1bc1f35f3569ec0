# fish completion for corvane-cli

set -l commands encrypt decrypt keygen mail-encrypt mail-decrypt folder batch inspect

complete -c corvane-cli -f
complete -c corvane-cli -l password-file -r -F -d '从文件的第一行读取密码'
complete -c corvane-cli -l password-fd -x -d '从文件描述符读取一行密码'
complete -c corvane-cli -s q -l quiet -d '不显示进度和完成信息'
complete -c corvane-cli -s f -l force -d '覆盖已存在的输出'
complete -c corvane-cli -s h -l help -d '显示帮助'
complete -c corvane-cli -l version -d '显示版本'

complete -c corvane-cli -n "not __fish_seen_subcommand_from $commands" -a encrypt -d '用密码加密一个文件'
complete -c corvane-cli -n "not __fish_seen_subcommand_from $commands" -a decrypt -d '解密文件加密或邮件加密的文件'
complete -c corvane-cli -n "not __fish_seen_subcommand_from $commands" -a keygen -d '由私钥密码生成公钥'
complete -c corvane-cli -n "not __fish_seen_subcommand_from $commands" -a mail-encrypt -d '用对方的公钥加密一个文件'
complete -c corvane-cli -n "not __fish_seen_subcommand_from $commands" -a mail-decrypt -d '用私钥密码解密邮件加密的文件'
complete -c corvane-cli -n "not __fish_seen_subcommand_from $commands" -a folder -d '加密或解密文件夹中的每个文件'
complete -c corvane-cli -n "not __fish_seen_subcommand_from $commands" -a batch -d 'vanfold 的批量加密和解密'
complete -c corvane-cli -n "not __fish_seen_subcommand_from $commands" -a inspect -d '显示文件的类型、加密层和大小'

# Files for the commands that read one; folders for folder and batch runs.
complete -c corvane-cli -n "__fish_seen_subcommand_from encrypt decrypt mail-encrypt mail-decrypt inspect; and not __fish_seen_subcommand_from folder batch" -F
complete -c corvane-cli -n "__fish_seen_subcommand_from encrypt decrypt keygen mail-encrypt mail-decrypt; and not __fish_seen_subcommand_from folder batch" -s o -l output -r -F -d '输出文件（- 为标准输出）'
complete -c corvane-cli -n "__fish_seen_subcommand_from mail-encrypt" -s k -l key -r -F -d '公钥文件（- 为标准输入）'
complete -c corvane-cli -n "__fish_seen_subcommand_from inspect" -l check-password -d '再读一个密码，检查它是否正确'
complete -c corvane-cli -n "__fish_seen_subcommand_from folder batch; and not __fish_seen_subcommand_from encrypt decrypt" -a 'encrypt decrypt'
complete -c corvane-cli -n "__fish_seen_subcommand_from folder batch; and __fish_seen_subcommand_from encrypt decrypt" -a '(__fish_complete_directories)'
complete -c corvane-cli -n "__fish_seen_subcommand_from folder batch" -s o -l output -x -a '(__fish_complete_directories)' -d '输出文件夹'
complete -c corvane-cli -n "__fish_seen_subcommand_from folder" -l fast -d '急速模式：在原文件上只加密前5个字节'
complete -c corvane-cli -n "__fish_seen_subcommand_from batch" -l default-password -d '使用当前文件夹中的默认密码'
