/*
 * Turns the watch tool's arguments into options or a usage error. Flags set their fields directly,
 * while the two number options take the next argument and check it with parse_count. The first bad
 * argument ends parsing with its error, and later arguments are not read. A final check rejects
 * --once together with --scans, whatever their order.
 */
#include "watch_options.hpp"

#include <charconv>

namespace vantrel {
namespace {

// One day in milliseconds: 24 × 60 × 60 × 1000 = 86,400,000.
constexpr std::uint64_t MAX_INTERVAL_MS = 24ull * 60 * 60 * 1000;

std::optional<std::uint64_t> parse_count(std::string_view text, std::uint64_t min,
                                         std::uint64_t max) {
    // The first character must be a digit, so "+5", " 5" and "-1" fail before from_chars runs.
    if (text.empty() || text.front() < '0' || text.front() > '9') {
        return std::nullopt;  // no sign, no blanks
    }
    std::uint64_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Turns away overflow past UINT64_MAX, trailing text such as "10ms", and values outside
    // min..max.
    if (error != std::errc() || end != text.data() + text.size() || value < min || value > max) {
        return std::nullopt;
    }
    return value;
}

}  // namespace

std::variant<WatchOptions, UsageError> parse_watch_options(std::span<const std::string_view> args) {
    WatchOptions options;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string_view arg = args[i];
        if (arg == "--once") {
            options.once = true;
        } else if (arg == "--help" || arg == "-h") {
            options.help = true;
        } else if (arg == "--interval-ms" || arg == "--scans") {
            // A number option given last has no value to read.
            if (i + 1 == args.size()) {
                return UsageError{std::string(arg) + " needs a number"};
            }
            // Consumes the value, so the loop does not treat it as an option.
            const std::string_view value = args[++i];
            const bool interval = arg == "--interval-ms";
            std::optional<std::uint64_t> number = interval ? parse_count(value, 1, MAX_INTERVAL_MS)
                                                           : parse_count(value, 1, UINT64_MAX);
            if (!number) {
                return UsageError{"invalid value for " + std::string(arg) + ": '" +
                                  std::string(value) + "'"};
            }
            if (interval) {
                options.interval = std::chrono::milliseconds(*number);
            } else {
                options.scans = *number;
            }
        } else {
            return UsageError{"unknown option '" + std::string(arg) + "'"};
        }
    }
    if (options.once && options.scans) {
        return UsageError{"--once and --scans exclude each other"};
    }
    return options;
}

}  // namespace vantrel
