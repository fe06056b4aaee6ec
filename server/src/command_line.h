#pragma once

#include <expected>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace varn::server {

/// What a subcommand accepts: a fixed number of positional arguments, options that take a value
/// ("--name VALUE" or "--name=VALUE") and flags ("--name").
struct OptionSpec {
    std::size_t positionals = 0;
    std::vector<std::string_view> value_options;
    std::vector<std::string_view> flags;
};

struct ParsedArgs {
    std::vector<std::string> positionals;
    std::map<std::string, std::string, std::less<>> values;
    std::set<std::string, std::less<>> flags;

    std::optional<std::string> value(std::string_view name) const;
    std::string value_or(std::string_view name, std::string fallback) const;
    bool has_flag(std::string_view name) const { return flags.contains(name); }
};

/// Parses a subcommand's arguments (without the subcommand itself). Unknown options, an option
/// given twice, a missing value and a wrong number of positional arguments are errors.
[[nodiscard]] std::expected<ParsedArgs, std::string> parse_args(std::span<const std::string> args,
                                                                const OptionSpec& spec);

/// The value of a required option, or an error naming it.
[[nodiscard]] std::expected<std::string, std::string> required_value(const ParsedArgs& args,
                                                                     std::string_view name);

} // namespace varn::server
