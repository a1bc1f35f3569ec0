# bash completion for corvane-cli                                      -*- shell-script -*-
# Self-contained: works with or without the bash-completion package.

_corvane_cli_files()
{
    compopt -o filenames 2>/dev/null
    mapfile -t COMPREPLY < <(compgen -f -- "$1")
}

_corvane_cli_folders()
{
    compopt -o filenames 2>/dev/null
    mapfile -t COMPREPLY < <(compgen -d -- "$1")
}

_corvane_cli()
{
    local cur=${COMP_WORDS[COMP_CWORD]}
    local prev=
    ((COMP_CWORD > 0)) && prev=${COMP_WORDS[COMP_CWORD - 1]}
    local globals="--password-file --password-fd -q --quiet -f --force -h --help --version"
    local commands="encrypt decrypt keygen mail-encrypt mail-decrypt folder batch inspect"
    COMPREPLY=()

    # The command (and the direction of folder and batch) typed so far; option values skipped.
    local i word command= direction=
    for ((i = 1; i < COMP_CWORD; i++)); do
        word=${COMP_WORDS[i]}
        case $word in
        --password-file | --password-fd | -o | --output | -k | --key)
            ((i++))
            continue
            ;;
        -?*) continue ;;
        esac
        if [[ -z $command ]]; then
            command=$word
        elif [[ ($command == folder || $command == batch) && -z $direction ]]; then
            direction=$word
        fi
    done

    case $prev in
    --password-file | -k | --key)
        _corvane_cli_files "$cur"
        return
        ;;
    --password-fd) return ;;
    -o | --output)
        if [[ $command == folder || $command == batch ]]; then
            _corvane_cli_folders "$cur"
        else
            _corvane_cli_files "$cur"
        fi
        return
        ;;
    esac

    if [[ -z $command ]]; then
        if [[ $cur == -* ]]; then
            mapfile -t COMPREPLY < <(compgen -W "$globals" -- "$cur")
        else
            mapfile -t COMPREPLY < <(compgen -W "$commands" -- "$cur")
        fi
        return
    fi

    local options=
    case $command in
    encrypt | decrypt | mail-decrypt | keygen) options="-o --output" ;;
    mail-encrypt) options="-k --key -o --output" ;;
    inspect) options="--check-password" ;;
    folder | batch)
        if [[ -z $direction ]]; then
            mapfile -t COMPREPLY < <(compgen -W "encrypt decrypt" -- "$cur")
            return
        fi
        if [[ $command == folder ]]; then
            options="-o --output --fast"
        else
            options="-o --output --default-password"
        fi
        ;;
    *) return ;;
    esac

    if [[ $cur == -* ]]; then
        mapfile -t COMPREPLY < <(compgen -W "$options $globals" -- "$cur")
        return
    fi
    case $command in
    keygen) ;;
    folder | batch) _corvane_cli_folders "$cur" ;;
    *) _corvane_cli_files "$cur" ;;
    esac
}

complete -F _corvane_cli corvane-cli
