/*
 * Sorts a subcommand's arguments into positionals, option values and flags, using the lists in the
 * caller's OptionSpec, and stops at the first argument that breaks the rules. Each argument is
 * read once, left to right, and the number of positionals is checked at the end. Callers then look
 * up the result by name, with required_value turning an absent option into an error.
 */
#include "command_line.h"

#include <algorithm>

namespace varn::server {

namespace {

bool contains(const std::vector<std::string_view>& names, std::string_view name) {
    return std::ranges::find(names, name) != names.end();
}

} // namespace

// An empty optional means the option was not given. "--name=" counts as given and yields an empty
// string, which required_value accepts too.
std::optional<std::string> ParsedArgs::value(std::string_view name) const {
    const auto found = values.find(name);
    return found == values.end() ? std::nullopt : std::optional(found->second);
}

std::string ParsedArgs::value_or(std::string_view name, std::string fallback) const {
    return value(name).value_or(std::move(fallback));
}

std::expected<ParsedArgs, std::string> parse_args(std::span<const std::string> args, const OptionSpec& spec) {
    ParsedArgs parsed;
    for (std::size_t index = 0; index < args.size(); ++index) {
        const std::string& arg = args[index];
        // A bare "--" is kept as a positional and does not end the options; "-x" is a positional
        // as well.
        if (!arg.starts_with("--") || arg == "--") {
            parsed.positionals.push_back(arg);
            continue;
        }
        const auto equals = arg.find('=');
        // For "--channel=beta" the equals sign is at 9, so substr(2, 7) gives "channel" and the
        // value starts at 10.
        const std::string name = arg.substr(2, equals == std::string::npos ? std::string::npos : equals - 2);
        if (parsed.values.contains(name) || parsed.flags.contains(name)) {
            return std::unexpected("The option --" + name + " is given twice.");
        }
        // A flag written with a value, such as "--force=1", does not match here and ends as an
        // unknown option unless it is also a value option.
        if (contains(spec.flags, name) && equals == std::string::npos) {
            parsed.flags.insert(name);
        } else if (contains(spec.value_options, name)) {
            if (equals != std::string::npos) {
                parsed.values[name] = arg.substr(equals + 1);
            } else if (index + 1 < args.size()) {
                // The next argument is taken whatever it looks like, even if it starts with "--",
                // and the increment keeps the loop from reading it again.
                parsed.values[name] = args[++index];
            } else {
                return std::unexpected("The option --" + name + " needs a value.");
            }
        } else {
            return std::unexpected("Unknown option --" + name + ".");
        }
    }
    if (parsed.positionals.size() != spec.positionals) {
        return std::unexpected("Expected " + std::to_string(spec.positionals) + " argument" +
                               (spec.positionals == 1 ? "" : "s") + " besides the options, got " +
                               std::to_string(parsed.positionals.size()) + ".");
    }
    return parsed;
}

std::expected<std::string, std::string> required_value(const ParsedArgs& args, std::string_view name) {
    auto value = args.value(name);
    if (!value) {
        return std::unexpected("The option --" + std::string(name) + " is required.");
    }
    return *value;
}

} // namespace varn::server
