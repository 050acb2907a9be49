/*
 * Turns the program's arguments into a request or a single error text. The parser makes two passes
 * over shared members: the first sorts the arguments into operands, flags and option values under
 * one spelling each, the second finds the command, refuses options that belong to another, and has
 * the command's own method check the operands and fill in the request. An empty string means
 * success at every step, and the first error text ends the parse. Fields that no argument sets
 * keep the value the request started with.
 */
#include "command_line.h"

#include <map>
#include <set>
#include <string_view>
#include <vector>

#include "address_range.h"
#include "numbers.h"
#include "transfer_syntax.h"

namespace tool {
namespace {

constexpr uint32_t kMinRate = 1000;     // Hz
constexpr uint32_t kMaxRate = 1000000;  // fast mode plus, the fastest the bus standard's
                                        // ordinary modes go
constexpr uint32_t kMaxWaitMs = 60000;

const std::map<std::string_view, Command> kCommands = {
    {"list", Command::List},
    {"detect", Command::Detect},
    {"get", Command::Get},
    {"set", Command::Set},
    {"dump", Command::Dump},
    {"transfer", Command::Transfer},
    {"set-address", Command::SetAddress},
};

// Options that belong to one command only, and that command's name.
const std::map<std::string_view, Command> kCommandOptions = {
    {"-q", Command::Detect},
    {"-r", Command::Detect},
    {"--power-pin", Command::SetAddress},
    {"--off-ms", Command::SetAddress},
    {"--window-ms", Command::SetAddress},
    {"--store-ms", Command::SetAddress},
};

// Long options that take a value, with the short spellings of the same.
const std::map<std::string_view, std::string_view> kValueOptions = {
    {"--channel", "--channel"},   {"-c", "--channel"},
    {"--serial", "--serial"},     {"-s", "--serial"},
    {"--rate", "--rate"},         {"--power-pin", "--power-pin"},
    {"--off-ms", "--off-ms"},     {"--window-ms", "--window-ms"},
    {"--store-ms", "--store-ms"},
};

// Maps each accepted spelling to the one kept in flags_, so later code asks for "-y" and never for
// "--yes".
const std::map<std::string_view, std::string_view> kFlags = {
    {"-y", "-y"},         {"--yes", "-y"}, {"-a", "-a"},     {"--all", "-a"},
    {"--json", "--json"}, {"-h", "-h"},    {"--help", "-h"}, {"-V", "-V"},
    {"--version", "-V"},  {"-q", "-q"},    {"-r", "-r"},
};

const char* command_name(Command command) {
    // The keys view string literals, which end in a null and last as long as the program, so
    // data() can be returned as a C string.
    for (const auto& [name, value] : kCommands)
        if (value == command) return name.data();
    return "";
}

class Parser {
  public:
    // Skips the program name, so argc must be at least 1; with 0 the range would end before it
    // starts.
    Parser(int argc, const char* const* argv) : args_(argv + 1, argv + argc) {}

    ParsedCommandLine parse() {
        ParsedCommandLine result;
        result.error = scan();
        if (result.error.empty()) result.error = interpret();
        // Copied even after an error, when it may be only partly filled in, so the error has to be
        // looked at first.
        result.request = request_;
        return result;
    }

  private:
    // Sorts the arguments into options and operands.
    std::string scan() {
        bool optionsEnded = false;
        for (size_t i = 0; i < args_.size(); ++i) {
            const std::string& arg = args_[i];
            // An empty argument or a lone "-" counts as an operand. After "--" everything does,
            // even text that begins with a dash.
            if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
                operands_.push_back(arg);
                continue;
            }
            if (arg == "--") {
                optionsEnded = true;
                continue;
            }
            if (arg.rfind("--", 0) == 0) {
                const auto equals = arg.find('=');
                // Without an equals sign the length is npos and the whole argument is the name, so
                // "--rate 400000" and "--rate=400000" both give "--rate".
                const std::string name = arg.substr(0, equals);
                if (kValueOptions.count(name)) {
                    if (equals != std::string::npos) {
                        values_[std::string(kValueOptions.at(name))] = arg.substr(equals + 1);
                    } else if (i + 1 < args_.size()) {
                        // The next argument is the value even when it begins with a dash, and
                        // advancing i keeps it from being scanned again as an option.
                        values_[std::string(kValueOptions.at(name))] = args_[++i];
                    } else {
                        return "option " + name + " needs a value";
                    }
                } else if (kFlags.count(name) && equals == std::string::npos) {
                    flags_.insert(std::string(kFlags.at(name)));
                } else {
                    // A flag with a value attached, such as "--json=1", also ends here.
                    return "unknown option " + arg;
                }
                continue;
            }
            // Short options, bundled as getopt allows (-ya), a value attached or next (-c1, -c 1).
            for (size_t k = 1; k < arg.size(); ++k) {
                const std::string name = std::string("-") + arg[k];
                if (kValueOptions.count(name)) {
                    // The rest of the bundle is the value: "-yc1" sets -y and then channel 1. If
                    // nothing is left, as in "-c 1", the next argument is used.
                    std::string value = arg.substr(k + 1);
                    if (value.empty()) {
                        if (i + 1 == args_.size()) return "option " + name + " needs a value";
                        value = args_[++i];
                    }
                    values_[std::string(kValueOptions.at(name))] = value;
                    break;
                }
                if (!kFlags.count(name)) return "unknown option " + name;
                flags_.insert(std::string(kFlags.at(name)));
            }
        }
        return "";
    }

    bool flag(const char* name) const { return flags_.count(name) != 0; }

    // An absent option is a success that leaves out untouched, which is how defaults survive.
    // parse_number gets the upper limit; the lower one is checked here.
    std::string number_option(const char* name, uint32_t min, uint32_t max, uint32_t& out) {
        const auto found = values_.find(name);
        if (found == values_.end()) return "";
        const auto value = parse_number(found->second, max);
        if (!value || *value < min)
            return "option " + std::string(name) + " '" + found->second +
                   "' must be a number from " + std::to_string(min) + " to " + std::to_string(max);
        out = *value;
        return "";
    }

    std::string interpret() {
        request_.help = flag("-h");
        request_.version = flag("-V");
        request_.yes = flag("-y");
        request_.json = flag("--json");
        if (operands_.empty()) {
            // Help and version are the only requests that need no command.
            if (request_.help || request_.version) return "";
            return "no command given";
        }
        const auto command = kCommands.find(operands_.front());
        if (command == kCommands.end()) return "unknown command '" + operands_.front() + "'";
        request_.command = command->second;
        // From here on operands_[0] is the command's first operand, and the positions used by the
        // methods below count from it.
        operands_.erase(operands_.begin());
        // Comes after the lookup, so "get -h" succeeds without an address while an unknown command
        // with -h is still an error.
        if (request_.help || request_.version) return "";

        for (const auto& [option, owner] : kCommandOptions) {
            // The lookup works only because kCommandOptions uses the same spellings that scan
            // stores.
            const bool given =
                flags_.count(std::string(option)) || values_.count(std::string(option));
            if (given && owner != request_.command)
                return "option " + std::string(option) + " belongs to " + command_name(owner) +
                       ", not to " + command_name(request_.command);
        }
        // Checked for every command, so "list --rate 5" is refused although list takes no
        // operands.
        if (std::string error = channel_options(); !error.empty()) return error;
        switch (request_.command) {
            case Command::List:
                return operand_count(0, 0, "");
            case Command::Detect:
                return detect();
            case Command::Get:
                return get();
            case Command::Set:
                return set();
            case Command::Dump:
                return dump();
            case Command::Transfer:
                return parse_messages(operands_, flag("-a"), request_.messages);
            case Command::SetAddress:
                return set_address();
        }
        return "";
    }

    std::string channel_options() {
        if (values_.count("--channel") && values_.count("--serial"))
            return "choose the channel either by index (-c) or by serial number (-s)";
        uint32_t index = 0;
        if (std::string error = number_option("--channel", 0, 0xFFFFFFFFu, index); !error.empty())
            return error;
        // number_option also succeeds when the option is absent, so presence is tested again;
        // otherwise index 0 would be recorded as a choice nobody made.
        if (values_.count("--channel")) request_.channel.index = index;
        if (values_.count("--serial")) {
            const std::string& serial = values_.at("--serial");
            // Fifteen characters and a terminating null fill the 16-byte serial number field of
            // the channel record.
            if (serial.empty() || serial.size() > 15)
                return "a serial number has 1 to 15 characters: '" + serial + "'";
            request_.channel.serial = serial;
        }
        return number_option("--rate", kMinRate, kMaxRate, request_.channel.rate);
    }

    // With max 0 the form is not used in the message, so such callers may pass an empty one.
    std::string operand_count(size_t min, size_t max, const char* form) {
        if (operands_.size() < min || operands_.size() > max)
            return std::string(command_name(request_.command)) + " takes " +
                   (max == 0 ? std::string("no arguments") : std::string(form));
        return "";
    }

    std::string width(size_t position) {
        // The mode is optional: a missing operand leaves the request's width as it was.
        if (operands_.size() <= position) return "";
        const std::string& mode = operands_[position];
        if (mode == "b") {
            request_.width = Width::Byte;
        } else if (mode == "w") {
            request_.width = Width::Word;
        } else {
            return "mode '" + mode + "' is neither b (byte) nor w (word)";
        }
        return "";
    }

    // The operand must exist: get tests the size before calling, and set has already required
    // three operands.
    std::string register_operand(size_t position) {
        const auto value = parse_number(operands_[position], 0xFF);
        if (!value) return "register '" + operands_[position] + "' is not a number from 0 to 0xff";
        request_.reg = *value;
        return "";
    }

    // Reads operands_[0] unchecked, so operand_count must have run first with a minimum of 1.
    std::string device_address() {
        return parse_address(operands_[0], flag("-a"), "address", request_.address);
    }

    std::string detect() {
        if (flag("-q") && flag("-r")) return "detect takes -q or -r, not both";
        request_.probe = flag("-q")   ? ProbeMode::Quick
                         : flag("-r") ? ProbeMode::Read
                                      : ProbeMode::Auto;
        // Widens the default range to every 7-bit address; a FIRST and LAST given as operands
        // replace it below.
        if (flag("-a")) {
            request_.first = 0x00;
            request_.last = kLastAddress;
        }
        if (operands_.empty()) return "";
        if (operands_.size() != 2) return "detect takes no range or both FIRST and LAST";
        // Parsed into locals so that the request's range changes only once both ends are valid and
        // in order.
        uint32_t first = 0;
        uint32_t last = 0;
        if (std::string error = parse_address(operands_[0], flag("-a"), "FIRST", first);
            !error.empty())
            return error;
        if (std::string error = parse_address(operands_[1], flag("-a"), "LAST", last);
            !error.empty())
            return error;
        // Equal ends are allowed and select a single address.
        if (first > last) return "FIRST " + hex_byte(first) + " is above LAST " + hex_byte(last);
        request_.first = first;
        request_.last = last;
        return "";
    }

    std::string get() {
        if (std::string error = operand_count(1, 3, "ADDRESS [REGISTER [b|w]]"); !error.empty())
            return error;
        if (std::string error = device_address(); !error.empty()) return error;
        if (operands_.size() >= 2) {
            if (std::string error = register_operand(1); !error.empty()) return error;
        }
        return width(2);
    }

    std::string set() {
        if (std::string error = operand_count(3, 4, "ADDRESS REGISTER VALUE [b|w]"); !error.empty())
            return error;
        if (std::string error = device_address(); !error.empty()) return error;
        if (std::string error = register_operand(1); !error.empty()) return error;
        // The width has to be settled before the value, because it sets the limit: "set 0x20 1
        // 0x1ff" is refused, and the same with "w" is accepted.
        if (std::string error = width(3); !error.empty()) return error;
        const uint32_t max = request_.width == Width::Word ? 0xFFFF : 0xFF;
        const auto value = parse_number(operands_[2], max);
        if (!value)
            return "value '" + operands_[2] + "' is not a number from 0 to " +
                   (max == 0xFF ? "0xff" : "0xffff");
        request_.value = *value;
        return "";
    }

    std::string dump() {
        if (std::string error = operand_count(1, 2, "ADDRESS [b|w]"); !error.empty()) return error;
        if (std::string error = device_address(); !error.empty()) return error;
        // A dump takes no register, so the mode is the second operand here and not the third as in
        // get.
        return width(1);
    }

    std::string set_address() {
        SetAddressSpec& spec = request_.setAddress;
        if (std::string error = operand_count(2, 2, "CURRENT NEW"); !error.empty()) return error;
        // The sensor's addresses are never reserved ones, whatever -a says.
        if (std::string error = parse_address(operands_[0], false, "CURRENT", spec.current);
            !error.empty())
            return error;
        if (std::string error = parse_address(operands_[1], false, "NEW", spec.next);
            !error.empty())
            return error;
        // Compares the parsed numbers, so 0x29 and 41 count as the same address.
        if (spec.current == spec.next)
            return "CURRENT and NEW are the same address " + hex_byte(spec.current);
        // The pointers lead into request_.setAddress, so each given time is stored directly. All
        // three accept 0 to 60000 ms, and an absent one keeps its default.
        for (const auto& [name, field] :
             std::vector<std::pair<const char*, uint32_t*>>{{"--off-ms", &spec.offMs},
                                                            {"--window-ms", &spec.windowMs},
                                                            {"--store-ms", &spec.storeMs}}) {
            if (std::string error = number_option(name, 0, kMaxWaitMs, *field); !error.empty())
                return error;
        }
        return number_option("--power-pin", 0, 7, spec.powerPin);
    }

    std::vector<std::string> args_;
    std::vector<std::string> operands_;
    std::set<std::string> flags_;
    // Keyed by the long name: "-c1" is stored as "--channel" with the text "1". A repeated option
    // overwrites the earlier value.
    std::map<std::string, std::string> values_;
    Request request_;
};

}  // namespace

bool touches_bus(Command command) {
    // A newly added command counts as touching the bus unless it is excluded here.
    return command != Command::List;
}

ParsedCommandLine parse_command_line(int argc, const char* const* argv) {
    // Each call gets its own parser, so no flags or values carry over from an earlier one.
    return Parser(argc, argv).parse();
}

}  // namespace tool
