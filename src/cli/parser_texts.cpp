/*
 * Turns CLI11's parse errors into Chinese messages and lays out its help text in Chinese, with
 * columns aligned by terminal width. failureMessage finds the deepest command the arguments chose.
 * It rebuilds the error from its type and pieces of CLI11's English message, then points to that
 * command's --help. ChineseFormatter's constructor swaps CLI11's labels, and make_help puts
 * together the description, usage, positionals, option groups, any global options registered for
 * that command, the subcommands and the footer. Every two-column line goes through helpLine, which
 * pads by displayWidth rather than by bytes.
 */
#include "cli/parser_texts.h"

#include <algorithm>
#include <charconv>
#include <sstream>
#include <string_view>

#include "common/printable.h"

namespace corvane::cli {
namespace {

// The command the arguments reached: the program, or its (sub)command chosen last.
const CLI::App* reachedCommand(const CLI::App* app)
{
    // Each level follows the first chosen subcommand until a level has none, so the deepest
    // command on the chosen path is returned.
    while (true) {
        const std::vector<CLI::App*> chosen = app->get_subcommands();
        if (chosen.empty())
            return app;
        app = chosen.front();
    }
}

// "corvane-cli folder encrypt"
std::string commandPath(const CLI::App* command)
{
    // Walks from the command up to the root and prepends each parent, so the program name ends up
    // first.
    std::string path = command->get_name();
    for (const CLI::App* parent = command->get_parent(); parent; parent = parent->get_parent())
        path = parent->get_name() + " " + path;
    return path;
}

std::string commandNames(const CLI::App* command)
{
    std::string names;
    // An empty filter lists every defined subcommand, chosen or not. Names are joined with the
    // Chinese enumeration comma.
    for (const CLI::App* sub : command->get_subcommands({})) {
        if (!names.empty())
            names += "、";
        names += sub->get_name();
    }
    return names;
}

bool startsWith(std::string_view text, std::string_view start)
{
    // substr clamps to the text, so a start longer than the text just fails to compare equal.
    return text.substr(0, start.size()) == start;
}

bool endsWith(std::string_view text, std::string_view end)
{
    // The size check comes first because text.size() - end.size() would wrap around when end is
    // longer.
    return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

// The text between two markers of a message (to its end when `after` is empty or absent).
std::string between(std::string_view text, std::string_view before, std::string_view after)
{
    // A missing `before` gives an empty string. An empty `before` is found at 0, so the result
    // runs from the text's start; between("a requires b", "", " requires") gives "a".
    std::size_t start = text.find(before);
    if (start == std::string_view::npos)
        return {};
    start += before.size();
    std::size_t end = after.empty() ? std::string_view::npos : text.find(after, start);
    return std::string(text.substr(start, end == std::string_view::npos ? end : end - start));
}

std::string upToColon(std::string_view text)
{
    // With no colon, find returns npos and the whole text is kept.
    return std::string(text.substr(0, text.find(':')));
}

// The kind of an error by its type: CLI11 names some errors after the command that raised them.
template <typename Kind> bool is(const CLI::Error& error)
{
    // dynamic_cast also matches types derived from Kind, so the order of the checks below decides
    // which branch a derived error takes.
    return dynamic_cast<const Kind*>(&error) != nullptr;
}

// CLI11's message (English) told again in Chinese, with the arguments it names.
std::string chineseText(const CLI::App* root, const CLI::App* reached, const CLI::Error& error)
{
    const std::string_view what = error.what();
    if (is<CLI::RequiredError>(error)) {
        // Both messages mean a command was expected. remaining(true) gathers leftover words from
        // every level, and the first one not starting with '-' is reported as the unknown command.
        if (what == "A subcommand is required" || startsWith(what, "Requires at least")) {
            // A word that names no command is left over where the command should be.
            for (const std::string& left : root->remaining(true)) {
                if (!startsWith(left, "-")) {
                    return "没有这个命令：" + printable(left) + "（可用的命令：" +
                           commandNames(reached) + "）";
                }
            }
            return "缺少命令（可用的命令：" + commandNames(reached) + "）";
        }
        if (endsWith(what, " is required"))
            return "缺少 " + printable(what.substr(0, what.size() - 12));
        return "缺少必需的参数";
    }
    if (is<CLI::ExtrasError>(error)) {
        // Takes everything after the first ": ". A leftover starting with '-' is called an unknown
        // option, anything else an extra argument.
        const std::string extras = printable(between(what, ": ", ""));
        return (startsWith(extras, "-") ? "没有这个选项：" : "多余的参数：") + extras;
    }
    if (is<CLI::ArgumentMismatch>(error)) {
        // Handles two message shapes: "Expected … to NAME, got …", where the name sits between "
        // to " and ", got", and "NAME: …", where it comes before the colon.
        const std::string option =
            startsWith(what, "Expected") ? between(what, " to ", ", got") : upToColon(what);
        return "选项 " + printable(option) + " 缺少值或值的个数不对";
    }
    if (is<CLI::ConversionError>(error)) {
        if (startsWith(what, "Could not convert: ")) {
            // The message reads "Could not convert: NAME = VALUE", and the name and value are cut
            // out around " = ".
            const std::string option = between(what, "Could not convert: ", " = ");
            return "选项 " + printable(option) + " 的值无法识别：" +
                   printable(between(what, " = ", ""));
        }
        if (startsWith(what, "The value ")) {
            return "选项 " + printable(between(what, " is not an allowed value for ", "")) +
                   " 的值无法识别：" + printable(between(what, "The value ", " is not"));
        }
        // Any other conversion error is taken to name, before its colon, an option that was given
        // a value it does not accept.
        return "选项 " + printable(upToColon(what)) + " 不接受值";
    }
    if (is<CLI::ValidationError>(error)) // our validators speak Chinese
        return printable(upToColon(what)) + "：" + printable(between(what, ": ", ""));
    if (is<CLI::RequiresError>(error))
        return printable(between(what, "", " requires")) + " 需要与 " +
               printable(between(what, " requires ", "")) + " 一起使用";
    if (is<CLI::ExcludesError>(error))
        return printable(between(what, "", " excludes")) + " 与 " +
               printable(between(what, " excludes ", "")) + " 不能同时使用";
    // Any error type not handled above keeps CLI11's own text.
    return "参数无法识别：" + printable(what);
}

// "  name    description": the description starts in column `width` (counted as a terminal
// shows it), or on the next line when the name reaches it; its further lines start there too.
std::string helpLine(const std::string& name, const std::string& description, std::size_t width)
{
    std::string line = "  " + name;
    // Example at width 34: "  --input" shows 9 columns, so 25 spaces follow. A name of 34 columns
    // or more moves the description to a new line indented by 34.
    const std::size_t shown = displayWidth(line);
    if (description.empty())
        return line + "\n";
    if (shown >= width)
        line += "\n" + std::string(width, ' ');
    else
        line += std::string(width - shown, ' ');
    // Each newline inside the description is followed by the indent, so continuation lines line up
    // under the first.
    for (const char c : description) {
        line += c;
        if (c == '\n')
            line += std::string(width, ' ');
    }
    return line + "\n";
}

} // namespace

std::size_t displayWidth(std::string_view text)
{
    std::size_t width = 0;
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        // The lead byte gives the sequence length. The mask keeps its payload bits: 0x1F for 2
        // bytes, 0x0F for 3, 0x07 for 4.
        const std::size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
        char32_t point = length == 1 ? lead : lead & (0x3F >> (length - 1));
        // Continuation bytes add their low six bits. A sequence cut off at the end stops at the
        // text's size, and i then moves past the end, ending the loop. Example: E4 B8 AD decodes
        // to 0x4E2D, which falls in 0x2E80–0xA4CF and counts 2.
        for (std::size_t k = 1; k < length && i + k < text.size(); ++k)
            point = (point << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        i += length;
        // The East Asian wide and full-width ranges.
        const bool wide =
            (point >= 0x1100 && point <= 0x115F) ||
            (point >= 0x2E80 && point <= 0xA4CF && point != 0x303F) ||
            (point >= 0xAC00 && point <= 0xD7A3) || (point >= 0xF900 && point <= 0xFAFF) ||
            (point >= 0xFE30 && point <= 0xFE4F) || (point >= 0xFF00 && point <= 0xFF60) ||
            (point >= 0xFFE0 && point <= 0xFFE6) || (point >= 0x20000 && point <= 0x3FFFD);
        width += wide ? 2 : 1;
    }
    return width;
}

ChineseFormatter::ChineseFormatter()
{
    // Each label replaces the English word CLI11's base formatter would print.
    label("Usage", "用法");
    label("OPTIONS", "选项");
    label("SUBCOMMAND", "命令");
    label("SUBCOMMANDS", "命令");
    label("Positionals", "参数");
    label("REQUIRED", "（必需）");
    label("TEXT", "文本");
    label("INT", "整数");
    label("Env", "环境变量");
    label("Needs", "需要");
    label("Excludes", "不能与");
    // Descriptions start in column 34 of every help line.
    column_width(34);
}

void ChineseFormatter::setGlobalOptions(const CLI::App* command,
                                        std::vector<const CLI::Option*> options)
{
    // Replaces any earlier list for this command. Only the pointers are kept, so the command and
    // its options must outlive the formatter.
    m_globals[command] = std::move(options);
}

std::string ChineseFormatter::make_help(const CLI::App* app, std::string name,
                                        CLI::AppFormatMode mode) const
{
    // In Sub mode the base formatter's expanded section is used instead of a full page.
    if (mode == CLI::AppFormatMode::Sub)
        return make_expanded(app);
    std::stringstream out;
    out << make_description(app);
    out << make_usage(app, name);
    out << make_positionals(app);
    out << optionGroups(app, mode);
    // Only commands registered through setGlobalOptions get this section.
    if (const auto found = m_globals.find(app); found != m_globals.end())
        out << make_group("全局选项（写在命令之前或之后都可以）", false, found->second);
    out << make_subcommands(app, mode);
    // The blank line is added only when a footer exists.
    if (const std::string footer = make_footer(app); !footer.empty())
        out << '\n' << footer;
    return out.str();
}

std::string ChineseFormatter::make_group(std::string group, bool isPositional,
                                         std::vector<const CLI::Option*> options) const
{
    // Each help part ends with "\n", so the leading newline leaves exactly one blank line before
    // the heading.
    std::string out = "\n" + group + "：\n";
    for (const CLI::Option* option : options)
        out += make_option(option, isPositional);
    return out;
}

std::string ChineseFormatter::optionGroups(const CLI::App* app, CLI::AppFormatMode mode) const
{
    std::string out;
    for (const std::string& group : app->get_groups()) {
        // Options in the empty group stay accepted but are never listed.
        if (group.empty())
            continue; // hidden: earlier spellings
        const std::vector<const CLI::Option*> options =
            app->get_options([app, mode, &group](const CLI::Option* option) {
                // Positionals are left out here because make_positionals lists them. In Sub mode
                // the help option is left out too.
                return option->get_group() == group && option->nonpositional() &&
                       (mode != CLI::AppFormatMode::Sub || app->get_help_ptr() != option);
            });
        if (!options.empty())
            out += make_group(group, false, options);
    }
    return out;
}

std::string ChineseFormatter::make_subcommands(const CLI::App* app, CLI::AppFormatMode) const
{
    std::vector<std::string> groups; // in the order they are first met
    // Nameless or ungrouped subcommands are skipped, so they appear in no heading.
    for (const CLI::App* command : app->get_subcommands({})) {
        if (!command->get_name().empty() && !command->get_group().empty() &&
            std::find(groups.begin(), groups.end(), command->get_group()) == groups.end())
            groups.push_back(command->get_group());
    }
    std::string out;
    for (const std::string& group : groups) {
        out += "\n" + group + "：\n";
        // Each group makes another pass over all subcommands, keeping their defined order within
        // the group.
        for (const CLI::App* command : app->get_subcommands({})) {
            if (!command->get_name().empty() && command->get_group() == group)
                out += make_subcommand(command);
        }
    }
    return out;
}

std::string ChineseFormatter::make_subcommand(const CLI::App* command) const
{
    // get_column_width() returns the 34 set in the constructor.
    return helpLine(command->get_name(), command->get_description(), get_column_width());
}

std::string ChineseFormatter::make_option(const CLI::Option* option, bool isPositional) const
{
    return helpLine(make_option_name(option, isPositional) + make_option_opts(option),
                    make_option_desc(option), get_column_width());
}

std::string ChineseFormatter::make_option_name(const CLI::Option* option, bool isPositional) const
{
    // Positionals keep the base formatter's name.
    if (isPositional)
        return CLI::Formatter::make_option_name(option, true);
    std::string names;
    // Short names come before long ones, each with its own dashes, giving "-h, --help".
    for (const std::string& name : option->get_snames())
        names += (names.empty() ? "-" : ", -") + name;
    for (const std::string& name : option->get_lnames())
        names += (names.empty() ? "--" : ", --") + name;
    return names;
}

std::string ChineseFormatter::make_usage(const CLI::App* app, std::string name) const
{
    std::string out = get_label("Usage") + "：" + name;
    // A single "[选项]" stands for all non-positional options.
    if (!app->get_options([](const CLI::Option* option) { return option->nonpositional(); })
             .empty())
        out += " [" + get_label("OPTIONS") + "]";
    // Positionals in the empty group are hidden, so the usage line leaves them out.
    for (const CLI::Option* option : app->get_options([](const CLI::Option* option) {
             return option->get_positional() && !option->get_group().empty();
         }))
        out += " " + make_option_usage(option);
    // "命令" is added once when any subcommand is defined.
    if (!app->get_subcommands({}).empty())
        out += " " + get_label("SUBCOMMAND");
    return out + "\n";
}

std::string failureMessage(const CLI::App* app, const CLI::Error& error)
{
    // The same deepest command both names the commands offered and gives the --help path.
    const CLI::App* reached = reachedCommand(app);
    return "corvane-cli: " + chineseText(app, reached, error) + "\n用 " + commandPath(reached) +
           " --help 查看用法。\n";
}

CLI::Validator descriptorNumber()
{
    return CLI::Validator(
        [](std::string& text) -> std::string {
            int number = -1;
            const auto [end, error] =
                std::from_chars(text.data(), text.data() + text.size(), number);
            // from_chars must consume the whole text: "", "3x", "-1", "+3" and numbers too large
            // for int all get the message.
            if (error != std::errc() || end != text.data() + text.size() || number < 0)
                return "不是文件描述符的编号（0 或更大的整数）：" + text;
            // An empty string tells CLI11 the value passed.
            return {};
        },
        "");
}

} // namespace corvane::cli
