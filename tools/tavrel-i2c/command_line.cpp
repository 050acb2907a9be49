/*
 * Turns argv into a Request, or into a sentence saying why it is not acceptable. Parser works in
 * two passes: scan() sorts the arguments into options and operands and finds the command word,
 * then interpret() checks the options against that command and fills the Request through one
 * method for the command. Errors travel as strings: an empty one means success, and the first
 * non-empty one ends the parse. kCommands and kOptions drive both passes and the messages, so a
 * new command or option starts there. The functions at the end classify a finished Request.
 */
#include "command_line.h"

#include <map>
#include <string_view>
#include <vector>

#include "address_range.h"
#include "modes.h"
#include "numbers.h"
#include "transfer_syntax.h"

namespace tool {
namespace {

constexpr uint32_t kMinRate = 1000;     // Hz
constexpr uint32_t kMaxRate = 1000000;  // fast mode plus, the fastest the bus standard's
                                        // ordinary modes go
constexpr uint32_t kMaxWaitMs = 60000;
constexpr uint32_t kMaxBusNumber = 0xFFFFF;  // as i2c-tools reads bus numbers
// Limits both the LENGTH of get and the number of VALUEs of set.
constexpr size_t kMaxBlock = 32;

// Names must be string literals: command_name() returns data() as a C string, which needs the
// terminating zero. The order here is the order in which owners() lists commands.
const std::vector<std::pair<std::string_view, Command>> kCommands = {
    {"list", Command::List},
    {"detect", Command::Detect},
    {"get", Command::Get},
    {"set", Command::Set},
    {"dump", Command::Dump},
    {"transfer", Command::Transfer},
    {"set-address", Command::SetAddress},
    {"recover", Command::Recover},
};

const char* command_name(Command command) {
    for (const auto& [name, value] : kCommands)
        if (value == command) return name.data();
    return "";
}

// A command's enum value is its bit position, so a set of commands fits in one unsigned.
constexpr unsigned bit(Command command) {
    return 1u << static_cast<unsigned>(command);
}
// Eight bits for eight commands: the enum values must stay within 0 to 7, and a ninth command
// needs a wider mask, or the options marked kAll would not be found for it.
constexpr unsigned kAll = 0xFFu;
constexpr unsigned kBusCommands = kAll & ~bit(Command::List);
constexpr unsigned kAddressing = bit(Command::Detect) | bit(Command::Get) | bit(Command::Set) |
                                 bit(Command::Dump) | bit(Command::Transfer);
constexpr unsigned kForcing =
    bit(Command::Get) | bit(Command::Set) | bit(Command::Dump) | bit(Command::Transfer);

// One option: its spellings' canonical name, whether it takes a value, the
// commands it belongs to, and whether it may stand before the command word.
struct OptionSpec {
    std::string_view spelling;
    // This is what given_ stores, so -y and --yes are one option to flag(). It must also be a
    // spelling in the table, because interpret() looks it up again.
    std::string_view name;
    bool value;
    unsigned commands;
    // False for an option whose form depends on the command, such as -r: before the command word
    // it is not known whether a value follows.
    bool global;
};

// -r is three options: detect's probe by reads, set's read-back and dump's range.
const std::vector<OptionSpec> kOptions = {
    {"-y", "-y", false, kBusCommands, true},
    {"--yes", "-y", false, kBusCommands, true},
    {"-a", "-a", false, kAddressing, true},
    {"--all", "-a", false, kAddressing, true},
    {"-f", "-f", false, kForcing, true},
    {"--force", "-f", false, kForcing, true},
    {"--json", "--json", false, kAll, true},
    {"--no-daemon", "--no-daemon", false, kAll, true},
    {"-h", "-h", false, kAll, true},
    {"--help", "-h", false, kAll, true},
    {"-V", "-V", false, kAll, true},
    {"--version", "-V", false, kAll, true},
    {"--rate", "--rate", true, kBusCommands, true},
    {"--clock-stretching", "--clock-stretching", false, kBusCommands, true},
    {"--power-pin", "--power-pin", true, bit(Command::SetAddress), true},
    {"--off-ms", "--off-ms", true, bit(Command::SetAddress), true},
    {"--window-ms", "--window-ms", true, bit(Command::SetAddress), true},
    {"--store-ms", "--store-ms", true, bit(Command::SetAddress), true},
    {"-q", "-q", false, bit(Command::Detect), false},
    {"-F", "-F", false, bit(Command::Detect), false},
    {"-l", "-l", false, bit(Command::Detect), false},
    {"-r", "-r", false, bit(Command::Detect) | bit(Command::Set), false},
    {"-r", "-r", true, bit(Command::Dump), false},
    {"-m", "-m", true, bit(Command::Set), false},
    {"-v", "-v", false, bit(Command::Transfer), false},
};

// The commands an option belongs to, in words: "detect, set and dump".
std::string owners(std::string_view spelling) {
    std::vector<std::string> names;
    // A command is named once, in the order of kCommands. For -r, detect and set come from one
    // entry and dump from the other.
    for (const auto& [name, command] : kCommands)
        for (const OptionSpec& spec : kOptions)
            if (spec.spelling == spelling && (spec.commands & bit(command))) {
                names.push_back(std::string(name));
                break;
            }
    std::string words;
    for (size_t i = 0; i < names.size(); ++i)
        words += (i == 0 ? "" : i + 1 == names.size() ? " and " : ", ") + names[i];
    return words;
}

// Tells a misspelt option from one given in the wrong place or to the wrong command; refusal()
// words these differently.
bool known(std::string_view spelling) {
    for (const OptionSpec& spec : kOptions)
        if (spec.spelling == spelling) return true;
    return false;
}

// The option as the command (or, before the command word, any command) has it.
const OptionSpec* find_option(std::string_view spelling, std::optional<Command> command) {
    // The first entry that fits wins. For -r after dump, the first entry lacks dump's bit and the
    // second, which takes a value, is returned; before a command word neither is global and the
    // result is null.
    for (const OptionSpec& spec : kOptions) {
        if (spec.spelling != spelling) continue;
        if (command ? (spec.commands & bit(*command)) != 0 : spec.global) return &spec;
    }
    return nullptr;
}

class Parser {
  public:
    // argv[0] is skipped, so argc must be at least 1. The arguments are copied into strings.
    Parser(int argc, const char* const* argv) : args_(argv + 1, argv + argc) {}

    ParsedCommandLine parse() {
        ParsedCommandLine result;
        result.error = scan();
        if (result.error.empty()) result.error = interpret();
        // Handed back even with an error. After an error in scan() it holds defaults, as its
        // fields are filled in interpret().
        result.request = request_;
        return result;
    }

  private:
    struct Given {
        std::string name;
        std::string value;
    };

    // Why `spelling` is not an option here, when it is not.
    std::string refusal(const std::string& spelling) const {
        // Called once find_option() has found nothing, so a known spelling here is either one that
        // may not precede the command word or one that belongs to another command.
        if (!known(spelling)) return "unknown option " + spelling;
        if (!command_) return "option " + spelling + " goes after the command word";
        return "option " + spelling + " belongs to " + owners(spelling) + ", not to " +
               command_name(*command_);
    }

    std::string take(const OptionSpec& spec, std::string value) {
        given_.push_back({std::string(spec.name), std::move(value)});
        return "";
    }

    // Sorts the arguments into options and operands; the first operand is the
    // command word, and the options after it are the command's.
    std::string scan() {
        bool optionsEnded = false;
        for (size_t i = 0; i < args_.size(); ++i) {
            const std::string& arg = args_[i];
            // A lone "-" and an empty argument count as operands. "-5" does not: it is read as a
            // short option unless "--" came before it.
            if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
                if (std::string error = operand(arg); !error.empty()) return error;
                continue;
            }
            if (arg == "--") {
                optionsEnded = true;
                continue;
            }
            if (arg.rfind("--", 0) == 0) {
                // "--rate=400000" splits into "--rate" and "400000". Without "=", equals is npos
                // and substr returns the whole argument.
                const auto equals = arg.find('=');
                const std::string name = arg.substr(0, equals);
                const OptionSpec* spec = find_option(name, command_);
                if (spec == nullptr) return refusal(known(name) ? name : arg);
                if (!spec->value) {
                    // A flag takes no value: "--json=1" is refused, not read as "--json".
                    if (equals != std::string::npos) return "unknown option " + arg;
                    take(*spec, "");
                } else if (equals != std::string::npos) {
                    // "--rate=" stores an empty value; it does not take the next argument.
                    take(*spec, arg.substr(equals + 1));
                } else if (i + 1 < args_.size()) {
                    // The next argument is the value whatever it looks like, even with a leading
                    // dash; stepping i keeps it from being read again as an option or operand.
                    take(*spec, args_[++i]);
                } else {
                    return "option " + name + " needs a value";
                }
                continue;
            }
            // Short options, bundled as getopt allows (-ya), a value attached or next (-m0x0f, -m
            // 0x0f).
            for (size_t k = 1; k < arg.size(); ++k) {
                // "-ya" gives -y at k = 1 and -a at k = 2. With "-m0x0f", -m takes the rest from k
                // + 1, "0x0f", and the loop ends, so an option with a value must come last in a
                // bundle.
                const std::string name = std::string("-") + arg[k];
                const OptionSpec* spec = find_option(name, command_);
                if (spec == nullptr) return refusal(name);
                if (!spec->value) {
                    take(*spec, "");
                    continue;
                }
                std::string value = arg.substr(k + 1);
                if (value.empty()) {
                    if (i + 1 == args_.size()) return "option " + name + " needs a value";
                    value = args_[++i];
                }
                take(*spec, value);
                break;
            }
        }
        return "";
    }

    std::string operand(const std::string& arg) {
        // The first operand sets command_, and from then on scan() looks options up for that
        // command instead of among the global ones.
        if (command_) {
            operands_.push_back(arg);
            return "";
        }
        for (const auto& [name, command] : kCommands)
            if (name == arg) command_ = command;
        if (!command_) return "unknown command '" + arg + "'";
        return "";
    }

    bool flag(const char* name) const {
        for (const Given& given : given_)
            if (given.name == name) return true;
        return false;
    }

    // Null means not given, as opposed to given with an empty value. The pointer is into given_,
    // which no longer grows once scan() has ended.
    const std::string* value(const char* name) const {
        const std::string* found = nullptr;
        for (const Given& given : given_)
            if (given.name == name) found = &given.value;  // the last one counts
        return found;
    }

    // Leaves `out` alone when the option is absent, so the Request's default stands. The upper
    // limit goes to parse_number() and the lower one is tested here: --rate 999 fails, 1000
    // passes.
    std::string number_option(const char* name, uint32_t min, uint32_t max, uint32_t& out) const {
        const std::string* text = value(name);
        if (text == nullptr) return "";
        const auto parsed = parse_number(*text, max);
        if (!parsed || *parsed < min)
            return "option " + std::string(name) + " '" + *text + "' must be a number from " +
                   std::to_string(min) + " to " + std::to_string(max);
        out = *parsed;
        return "";
    }

    // The flags come first; help and version then return before the command's own checks, so "get
    // -h" needs no operands.
    std::string interpret() {
        request_.help = flag("-h");
        request_.version = flag("-V");
        request_.yes = flag("-y");
        request_.json = flag("--json");
        request_.force = flag("-f");
        request_.noDaemon = flag("--no-daemon");
        if (!command_) {
            if (request_.help || request_.version) return "";
            return "no command given";
        }
        request_.command = *command_;
        if (request_.help || request_.version) return "";
        // Options given before the command word belong to some command: this one?
        for (const Given& given : given_) {
            // Options after the command word were already looked up for it in scan(), so a refusal
            // here concerns an earlier one. "-a list" passes scan() because -a is global, and is
            // refused here because list has no addresses.
            const OptionSpec* spec = find_option(given.name, command_);
            if (spec == nullptr) return refusal(given.name);
        }
        // Must run before opens_channel(), which reads the detect kind set here.
        std::string error = command();
        if (!error.empty()) return error;
        // The commands that get here without a channel are detect -l and detect -F; for list, the
        // two options were refused before this point.
        if (!opens_channel(request_)) {
            for (const char* name : {"--rate", "--clock-stretching"})
                if (flag(name))
                    return "option " + std::string(name) +
                           " does not apply here: " + "this command opens no channel";
            return "";
        }
        request_.channel.clockStretching = flag("--clock-stretching");
        request_.channel.rateGiven = value("--rate") != nullptr;
        return number_option("--rate", kMinRate, kMaxRate, request_.channel.rate);
    }

    std::string command() {
        switch (request_.command) {
            case Command::List:
                return operand_count(0, 0, "no arguments");
            case Command::Detect:
                return detect();
            case Command::Get:
                return get();
            case Command::Set:
                return set();
            case Command::Dump:
                return dump();
            case Command::Transfer:
                return transfer();
            case Command::SetAddress:
                return set_address();
            case Command::Recover:
                return bus_only();
        }
        return "";
    }

    // The minimum guards the later reads of operands_, which do not test the position again.
    // Detect's scan and transfer check the size themselves.
    std::string operand_count(size_t min, size_t max, const char* form) const {
        if (operands_.size() < min || operands_.size() > max)
            return std::string(command_name(request_.command)) + " takes " + form;
        return "";
    }

    // I2CBUS: a bus number (decimal, or hexadecimal behind 0x) or a name.
    std::string bus() {
        const std::string& text = operands_[0];
        if (text.empty()) return "I2CBUS is empty: give a bus number or a serial number";
        // A plain decimal number past the limit, such as 1048576, is an error here. Digits with a
        // leading 0 that do not parse are kept as a name, which may be a serial number, and are
        // looked up when the channel is resolved.
        const bool digits = text.find_first_not_of("0123456789") == std::string::npos;
        if (digits && !parse_number(text, kMaxBusNumber) && text[0] != '0')
            return "I2C bus " + text + " is out of range (0 to " + std::to_string(kMaxBusNumber) +
                   ")";
        request_.channel.bus = text;
        return "";
    }

    std::string bus_only() {
        if (std::string error = operand_count(1, 1, "I2CBUS"); !error.empty()) return error;
        return bus();
    }

    // -a decides whether reserved addresses pass. Detect's range and set-address call
    // parse_address() directly, as their results go to other fields.
    std::string chip_address(size_t position, const char* what = "chip address") {
        return parse_address(operands_[position], flag("-a"), what, request_.address);
    }

    std::string data_address(size_t position) {
        const auto parsed = parse_number(operands_[position], 0xFF);
        if (!parsed)
            return "data address '" + operands_[position] + "' is not a number from 0 to 0xff";
        request_.reg = *parsed;
        return "";
    }

    // `letters` are the modes the calling command offers. A mode and its PEC mark are parsed
    // together, so the pair can be refused here for I2C block data.
    std::string mode(const std::string& word, const char* letters) {
        const auto parsed = parse_mode(word, letters);
        if (!parsed)
            return "mode '" + word + "' is not one of " + mode_letters(letters) +
                   " (p after it for PEC)";
        request_.mode = parsed->mode;
        request_.pec = parsed->pec;
        if (request_.pec && request_.mode == Mode::I2cBlock)
            return "PEC is not used with I2C block data (i)";
        return "";
    }

    // i2cget's rule: serial EEPROMs at 0x50 to 0x57 know no PEC.
    std::string eeprom_pec() const {
        // Needs the address and the mode stored already, hence its place at the end of get().
        if (request_.pec && request_.address >= 0x50 && request_.address <= 0x57)
            return "PEC is not used at 0x50 to 0x57, where serial EEPROMs answer";
        return "";
    }

    std::string detect() {
        const bool list = flag("-l");
        const bool functions = flag("-F");
        if (list && functions) return "detect takes -l or -F, not both";
        if (flag("-q") && flag("-r")) return "detect takes -q or -r, not both";
        // -q and -r cannot both be set here, so the order of the tests does not matter; neither
        // gives Auto.
        request_.probe = flag("-q")   ? ProbeMode::Quick
                         : flag("-r") ? ProbeMode::Read
                                      : ProbeMode::Auto;
        if (list) {
            request_.detect = DetectKind::Buses;
            return operand_count(0, 0, "no arguments with -l");
        }
        if (functions) {
            request_.detect = DetectKind::Functionalities;
            if (std::string error = operand_count(1, 1, "I2CBUS with -F"); !error.empty())
                return error;
            return bus();
        }
        // One operand scans the default range and three name both ends; two would leave LAST open.
        if (operands_.size() != 1 && operands_.size() != 3)
            return operands_.empty() ? "detect takes I2CBUS [FIRST LAST]"
                                     : "detect takes I2CBUS and no range or both FIRST and LAST";
        if (std::string error = bus(); !error.empty()) return error;
        // Widens the default range to 0x00 to 0x7f. With FIRST and LAST given, these values are
        // overwritten below, and -a then serves to let the two be reserved addresses.
        if (flag("-a")) {
            request_.first = 0x00;
            request_.last = kLastAddress;
        }
        if (operands_.size() == 1) return "";
        // Parsed into locals, so the given range reaches the Request only when both ends are valid
        // and in order.
        uint32_t first = 0;
        uint32_t last = 0;
        if (std::string error = parse_address(operands_[1], flag("-a"), "FIRST", first);
            !error.empty())
            return error;
        if (std::string error = parse_address(operands_[2], flag("-a"), "LAST", last);
            !error.empty())
            return error;
        if (first > last) return "FIRST " + hex_byte(first) + " is above LAST " + hex_byte(last);
        request_.first = first;
        request_.last = last;
        return "";
    }

    std::string get() {
        if (std::string error =
                operand_count(2, 5, "I2CBUS CHIP-ADDRESS [DATA-ADDRESS [MODE [LENGTH]]]");
            !error.empty())
            return error;
        if (std::string error = bus(); !error.empty()) return error;
        if (std::string error = chip_address(1); !error.empty()) return error;
        if (operands_.size() == 2) {
            // Two operands name no register, so the byte is read with an SMBus receive byte.
            request_.mode = Mode::ReceiveByte;
            return "";
        }
        if (std::string error = data_address(2); !error.empty()) return error;
        request_.mode = Mode::Byte;
        if (operands_.size() >= 4)
            if (std::string error = mode(operands_[3], "bwcsi"); !error.empty()) return error;
        // LENGTH is the fifth operand, so a MODE has been given before it. "i 16" sets 16; without
        // LENGTH the Request's default stays.
        if (operands_.size() == 5) {
            if (request_.mode != Mode::I2cBlock)
                return "a LENGTH is for I2C block data (mode i) only";
            const auto length = parse_number(operands_[4], kMaxBlock);
            if (!length || *length == 0)
                return "LENGTH '" + operands_[4] + "' is not a number from 1 to 32";
            request_.length = *length;
        }
        return eeprom_pec();
    }

    std::string set() {
        // At most 36 operands: the three fixed ones, 32 values and the mode.
        if (std::string error = operand_count(3, 3 + kMaxBlock + 1,
                                              "I2CBUS CHIP-ADDRESS DATA-ADDRESS [VALUE]... [MODE]");
            !error.empty())
            return error;
        if (std::string error = bus(); !error.empty()) return error;
        if (std::string error = chip_address(1); !error.empty()) return error;
        if (std::string error = data_address(2); !error.empty()) return error;
        // No word after DATA-ADDRESS means send byte, and a single number means byte mode. "0x12
        // w" is two words, so "w" is the mode and 0x12 the one value left. The test for a number
        // goes up to 0xFFFF, so a lone 0x1ff counts as a value, not a mode, and is then refused as
        // too large for a byte.
        std::vector<std::string> values(operands_.begin() + 3, operands_.end());
        // The last word is the mode when it is no number, or when there are
        // several values (which only i and s take).
        if (values.empty()) {
            request_.mode = Mode::SendByte;
        } else if (!parse_number(values.back(), 0xFFFF) || values.size() > 1) {
            if (std::string error = mode(values.back(), "cbwis"); !error.empty()) return error;
            values.pop_back();
        } else {
            request_.mode = Mode::Byte;
        }
        const Mode m = request_.mode;
        const bool block = m == Mode::Block || m == Mode::I2cBlock;
        // The mode word has been taken off by now, so these checks count VALUEs alone.
        if (m == Mode::SendByte && !values.empty()) return "mode c writes no VALUE";
        if ((m == Mode::Byte || m == Mode::Word) && values.size() != 1)
            return std::string("mode ") + (m == Mode::Byte ? "b" : "w") + " writes one VALUE";
        if (block && values.empty()) return "modes i and s write 1 to 32 values";
        if (block && values.size() > kMaxBlock) return "modes i and s write at most 32 values";
        // Sixteen bits for mode w, eight for the others; the mask below is held to the same limit
        // as the value.
        const uint32_t max = m == Mode::Word ? 0xFFFF : 0xFF;
        for (const std::string& text : values) {
            const auto parsed = parse_number(text, max);
            if (!parsed)
                return "value '" + text + "' is not a number from 0 to " +
                       (max == 0xFF ? "0xff" : "0xffff");
            request_.values.push_back(*parsed);
        }
        if (const std::string* mask = value("-m")) {
            if (m != Mode::Byte && m != Mode::Word) return "-m takes modes b and w only";
            const auto parsed = parse_number(*mask, max);
            if (!parsed)
                return "mask '" + *mask + "' is not a number from 0 to " +
                       (max == 0xFF ? "0xff" : "0xffff");
            request_.mask = *parsed;
        }
        request_.readBack = flag("-r");
        if (request_.readBack && m != Mode::Byte && m != Mode::Word)
            return "-r reads back modes b and w only";
        return "";
    }

    std::string range(const std::string& text) {
        // Splits at the first dash: "0x10-0x1f" gives 16 and 31. Without a dash both ends are
        // nullopt, and the one test below refuses that along with bad numbers and a reversed pair.
        const auto dash = text.find('-');
        const auto first =
            dash == std::string::npos ? std::nullopt : parse_number(text.substr(0, dash), 0xFF);
        const auto last =
            dash == std::string::npos ? std::nullopt : parse_number(text.substr(dash + 1), 0xFF);
        if (!first || !last || *first > *last)
            return "range '" + text + "' is not FIRST-LAST within 0x00-0xff, FIRST not above LAST";
        request_.rangeFirst = *first;
        request_.rangeLast = *last;
        return "";
    }

    std::string dump() {
        // Up to five operands are let through, so that BANK and BANKREG get the explanation below
        // instead of a plain count error.
        if (std::string error = operand_count(2, 5, "I2CBUS ADDRESS [MODE [BANK [BANKREG]]]");
            !error.empty())
            return error;
        if (std::string error = bus(); !error.empty()) return error;
        if (std::string error = chip_address(1, "address"); !error.empty()) return error;
        request_.mode = Mode::Byte;
        // Kept apart from the mode: byte is also the default, so the mode alone cannot tell
        // whether it was asked for.
        request_.modeGiven = operands_.size() >= 3;
        if (request_.modeGiven)
            if (std::string error = mode(operands_[2], "bwWsic"); !error.empty()) return error;
        if (operands_.size() >= 4)
            return "BANK and BANKREG would write a register before the dump: select the bank "
                   "with set first, then dump";
        if (const std::string* text = value("-r")) {
            if (request_.mode == Mode::Block) return "-r does not go with mode s";
            if (std::string error = range(*text); !error.empty()) return error;
            // Checked after range() has stored both ends. 0x10-0x1f is 16 registers, eight whole
            // words; 0x11-0x1f or 0x10-0x1e would cut a word in half.
            if (request_.mode == Mode::WordEven &&
                (request_.rangeFirst % 2 != 0 || request_.rangeLast % 2 != 1))
                return "mode W reads words at even registers: the range must start even and end "
                       "odd";
        }
        return "";
    }

    std::string transfer() {
        request_.verbose = flag("-v");
        if (operands_.empty()) return "transfer takes I2CBUS DESC [DATA] [DESC [DATA]]...";
        if (std::string error = bus(); !error.empty()) return error;
        // The operands after I2CBUS go on as they are; with I2CBUS alone the list is empty and
        // parse_messages() decides what that means.
        return parse_messages(std::vector<std::string>(operands_.begin() + 1, operands_.end()),
                              flag("-a"), request_.messages);
    }

    std::string set_address() {
        SetAddressSpec& spec = request_.setAddress;
        if (std::string error = operand_count(3, 3, "I2CBUS CURRENT NEW"); !error.empty())
            return error;
        if (std::string error = bus(); !error.empty()) return error;
        // The sensor's addresses are never reserved ones.
        if (std::string error = parse_address(operands_[1], false, "CURRENT", spec.current);
            !error.empty())
            return error;
        if (std::string error = parse_address(operands_[2], false, "NEW", spec.next);
            !error.empty())
            return error;
        // Compared as numbers after parsing, so two spellings of one address are caught.
        if (spec.current == spec.next)
            return "CURRENT and NEW are the same address " + hex_byte(spec.current);
        // A wait that is not given keeps its default in `spec`, and 0 is accepted.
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
    // Empty until the command word has been seen, which is how scan() and refusal() tell the two
    // halves of the command line apart.
    std::optional<Command> command_;
    std::vector<std::string> operands_;
    // In command-line order, repeats included; value() relies on the order.
    std::vector<Given> given_;
    Request request_;
};

}  // namespace

// Detect opens a channel for a scan, but not for -l or -F. The detect kind must be set first, so
// call this on a parsed Request.
bool opens_channel(const Request& request) {
    if (request.command == Command::List) return false;
    return request.command != Command::Detect || request.detect == DetectKind::Scan;
}

// For these commands, opening a channel and touching the bus come to the same answer.
bool touches_bus(const Request& request) {
    return opens_channel(request);
}

// For get the answer depends on mode and PEC, so the Request must be fully parsed. List, detect
// and dump come out false through the default.
bool writes(const Request& request) {
    switch (request.command) {
        case Command::Set:
        case Command::Transfer:  // as i2ctransfer, whatever its messages
        case Command::SetAddress:
        case Command::Recover:
            return true;
        case Command::Get:
            // i2cget's rule: a send byte with PEC may be taken for a write.
            return request.mode == Mode::SendByte && request.pec;
        default:
            return false;
    }
}

ParsedCommandLine parse_command_line(int argc, const char* const* argv) {
    return Parser(argc, argv).parse();
}

}  // namespace tool
