#include "cli/parser_texts.h"

#include <charconv>
#include <sstream>
#include <string_view>

#include "common/printable.h"

namespace corvane::cli {
namespace {

// The command the arguments reached: the program, or its (sub)command chosen last.
const CLI::App* reachedCommand(const CLI::App* app)
{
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
    std::string path = command->get_name();
    for (const CLI::App* parent = command->get_parent(); parent; parent = parent->get_parent())
        path = parent->get_name() + " " + path;
    return path;
}

std::string commandNames(const CLI::App* command)
{
    std::string names;
    for (const CLI::App* sub : command->get_subcommands({})) {
        if (!names.empty())
            names += "、";
        names += sub->get_name();
    }
    return names;
}

bool startsWith(std::string_view text, std::string_view start)
{
    return text.substr(0, start.size()) == start;
}

bool endsWith(std::string_view text, std::string_view end)
{
    return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

// The text between two markers of a message (to its end when `after` is empty or absent).
std::string between(std::string_view text, std::string_view before, std::string_view after)
{
    std::size_t start = text.find(before);
    if (start == std::string_view::npos)
        return {};
    start += before.size();
    std::size_t end = after.empty() ? std::string_view::npos : text.find(after, start);
    return std::string(text.substr(start, end == std::string_view::npos ? end : end - start));
}

std::string upToColon(std::string_view text)
{
    return std::string(text.substr(0, text.find(':')));
}

// The kind of an error by its type: CLI11 names some errors after the command that raised them.
template <typename Kind> bool is(const CLI::Error& error)
{
    return dynamic_cast<const Kind*>(&error) != nullptr;
}

// CLI11's message (English) told again in Chinese, with the arguments it names.
std::string chineseText(const CLI::App* root, const CLI::App* reached, const CLI::Error& error)
{
    const std::string_view what = error.what();
    if (is<CLI::RequiredError>(error)) {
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
        const std::string extras = printable(between(what, ": ", ""));
        return (startsWith(extras, "-") ? "没有这个选项：" : "多余的参数：") + extras;
    }
    if (is<CLI::ArgumentMismatch>(error)) {
        const std::string option =
            startsWith(what, "Expected") ? between(what, " to ", ", got") : upToColon(what);
        return "选项 " + printable(option) + " 缺少值或值的个数不对";
    }
    if (is<CLI::ConversionError>(error)) {
        if (startsWith(what, "Could not convert: ")) {
            const std::string option = between(what, "Could not convert: ", " = ");
            return "选项 " + printable(option) + " 的值无法识别：" +
                   printable(between(what, " = ", ""));
        }
        if (startsWith(what, "The value ")) {
            return "选项 " + printable(between(what, " is not an allowed value for ", "")) +
                   " 的值无法识别：" + printable(between(what, "The value ", " is not"));
        }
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
    return "参数无法识别：" + printable(what);
}

} // namespace

ChineseFormatter::ChineseFormatter()
{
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
    column_width(34);
}

void ChineseFormatter::setGlobalOptions(const CLI::App* command,
                                        std::vector<const CLI::Option*> options)
{
    m_globals[command] = std::move(options);
}

std::string ChineseFormatter::make_help(const CLI::App* app, std::string name,
                                        CLI::AppFormatMode mode) const
{
    if (mode == CLI::AppFormatMode::Sub)
        return make_expanded(app);
    std::stringstream out;
    out << make_description(app);
    out << make_usage(app, name);
    out << make_positionals(app);
    out << make_groups(app, mode);
    if (const auto found = m_globals.find(app); found != m_globals.end()) {
        out << "\n全局选项（写在命令之前或之后都可以）:\n";
        for (const CLI::Option* option : found->second)
            out << make_option(option, false);
    }
    out << make_subcommands(app, mode);
    out << '\n' << make_footer(app);
    return out.str();
}

std::string ChineseFormatter::make_usage(const CLI::App* app, std::string name) const
{
    std::string out = get_label("Usage") + "：" + name;
    if (!app->get_options([](const CLI::Option* option) { return option->nonpositional(); })
             .empty())
        out += " [" + get_label("OPTIONS") + "]";
    for (const CLI::Option* option : app->get_options([](const CLI::Option* option) {
             return option->get_positional() && !option->get_group().empty();
         }))
        out += " " + make_option_usage(option);
    if (!app->get_subcommands({}).empty())
        out += " " + get_label("SUBCOMMAND");
    return out + "\n";
}

std::string failureMessage(const CLI::App* app, const CLI::Error& error)
{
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
            if (error != std::errc() || end != text.data() + text.size() || number < 0)
                return "不是文件描述符的编号（0 或更大的整数）：" + text;
            return {};
        },
        "");
}

} // namespace corvane::cli
