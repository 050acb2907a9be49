// The `transfer` target: sequences of checked transactions (I2C_Transfer)
// and initialisations on a channel of the virtual adapter, whose driver the
// input makes hostile: it cuts writes, shortens and delays reads, fails any
// call with any status, and finds stale, misaligned or well-framed replies
// queued before a transaction. The library loads the adapter by the driver's
// file name, as it loads the real driver. Input encoding in README.md.
//
// The adapter's fault rules count calls from the scenario's load, while the
// input names calls of a step ("its second FT_Write"). So an input runs in
// passes: a pass that reaches a step with rules not yet placed notes how many
// calls came before the step, places the rules there, and the input runs
// again from the start with them (the adapter and the library are
// deterministic: each pass repeats the one before up to that step, which is
// checked).
//
// Oracle, after every step (the model in transfer_model.h predicts what a
// correct transaction does on the devices' state before it):
//  - device memory changes only where a message of the step (or of a failed
//    transaction whose bytes may still land) was asked to write, to a value
//    it was asked to write there;
//  - FT_OK only with every message counted, every byte read right, the
//    memory exactly as predicted, no driver call failed, nothing left in the
//    receive queue and the bus free (both lines high, the last event a stop);
//  - messages counted as completed were carried whole: their reads are
//    right, their writes in the memory; read buffers of the messages after
//    the failing one are untouched (the failing one's too, unless the
//    transaction took several round trips);
//  - a transaction on a healthy driver (no rule fired in it, nothing queued)
//    must do exactly what the model says and leave the bus free, also right
//    after a failure under faults (with or without an I2C_InitChannel in
//    between): the library frees the bus itself, as the header says. It
//    leaves no warning in the transcript (a clean transaction on these chips
//    and devices leaves none), but for those of the recovery from a failure
//    before it: a start or stop inside a byte that the failure broke off, a
//    start after a byte the master acknowledged, both lines released at once
//    by an engine restart;
//  - a healthy I2C_InitChannel succeeds, and leaves no warning unless a
//    failure before it is not recovered yet (its set-up drives SDA high,
//    against a device that the failure left sending).
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tavrel_i2c.h"
#include "transfer_adapter.h"
#include "transfer_input.h"
#include "transfer_model.h"

namespace transfer_fuzz {
namespace {

constexpr uint8_t kCanary = 0xC5;
constexpr uint32_t kUntouched = 0xDEADBEEF;
constexpr uint8_t kLatencyMs = 2;
constexpr size_t kReplyHistory = 16;

bool trace = false;

const char* const kDeviceNames[kDevices] = {"register device 0x48", "register device 0x49",
                                            "EEPROM 0x50"};

std::string currentStep;

[[noreturn]] void finding(size_t step, const std::string& what) {
    std::fprintf(stderr, "transfer target: step %zu (%s): %s\n", step, currentStep.c_str(),
                 what.c_str());
    std::abort();
}

[[noreturn]] void broken(const std::string& what) {
    std::fprintf(stderr, "transfer target: %s\n", what.c_str());
    std::abort();
}

std::string hexByte(uint32_t v) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%02X", v);
    return text;
}

// A rule placed in the scenario, with the step it was written for.
struct PlacedRule {
    FaultRule rule;
    size_t step;
};

struct Plan {
    std::vector<PlacedRule> rules;
    size_t planned = 0;                                          // steps whose rules are placed
    std::map<size_t, std::map<std::string, uint64_t>> countsAt;  // per step with rules
};

// What one pass knows while it runs.
struct Run {
    FT_HANDLE handle = nullptr;
    std::map<std::string, uint64_t> totals;  // calls per entry point since the load
    bool outstanding = false;                // a failure under faults not yet recovered from
    bool initialised = true;                 // the last I2C_InitChannel succeeded
    AllowedWrites pending = AllowedWrites(kDevices);
    std::vector<Bytes> replies;  // the latest rounds' replies, for stale copies
};

std::vector<FaultRule> scenarioRules(const Plan& plan) {
    std::vector<FaultRule> out;
    for (const auto& placed : plan.rules)
        out.push_back(placed.rule);
    return out;
}

// Whether a placed rule matched a call between the two counts.
bool anyRuleFired(const Plan& plan, const std::map<std::string, uint64_t>& before,
                  const std::map<std::string, uint64_t>& after) {
    for (const auto& placed : plan.rules) {
        const auto b = before.find(placed.rule.call);
        const auto a = after.find(placed.rule.call);
        const uint64_t was = b == before.end() ? 0 : b->second;
        const uint64_t now = a == after.end() ? 0 : a->second;
        if (was < placed.rule.nth && placed.rule.nth <= now) return true;
    }
    return false;
}

struct StepLogs {
    Calls calls;
    Events events;
    std::map<std::string, uint64_t> before;
};

void collect(Run& run, StepLogs* logs) {
    logs->before = run.totals;
    takeLogs(&logs->calls, &logs->events);
    for (const auto& [name, n] : logs->calls.counts)
        run.totals[name] += n;
}

void checkMemory(size_t step, const Snapshot& pre, const Snapshot& post,
                 const AllowedWrites& allowed) {
    for (uint32_t d = 0; d < kDevices; ++d) {
        const Bytes& was = pre.devices[d].memory;
        const Bytes& now = post.devices[d].memory;
        for (uint32_t a = 0; a < now.size(); ++a) {
            if (was[a] == now[a]) continue;
            const auto it = allowed[d].find(a);
            if (it == allowed[d].end() || it->second.count(now[a]) == 0) {
                finding(step, std::string(kDeviceNames[d]) + ": the byte at " + std::to_string(a) +
                                  " changed from " + hexByte(was[a]) + " to " + hexByte(now[a]) +
                                  ", which no message asked for");
            }
        }
    }
}

bool busFree(const Snapshot& post, const Events& events) {
    return post.sclHigh && post.sdaHigh && events.lastBusEvent == "stop";
}

std::string warningsText(const Events& events) {
    std::string out;
    for (const auto& w : events.warnings)
        out += "\n  " + w;
    return out;
}

std::string countsText(FT_STATUS status, uint32_t completed, const Prediction& model) {
    return "status " + std::to_string(status) + ", " + std::to_string(completed) +
           " completed; the devices answer status " + std::to_string(model.status) + ", " +
           std::to_string(model.completed) + " completed";
}

// The bytes queued before a transaction.
Bytes queuedBytes(const Step& step, const Run& run) {
    switch (step.queued) {
        case Queued::kNothing:
            return {};
        case Queued::kRawBytes:
            return step.raw;
        case Queued::kEarlierReply: {
            if (run.replies.empty()) return {};
            Bytes reply = run.replies[step.queuedA % run.replies.size()];
            switch (step.queuedB % 4) {
                case 1:  // misaligned by a byte
                    if (!reply.empty()) reply.erase(reply.begin());
                    break;
                case 2:  // behind an echo marker
                    reply.insert(reply.begin(), 0xFA);
                    break;
                case 3:  // its first half
                    reply.resize(reply.size() / 2);
                    break;
                default:
                    break;
            }
            return reply;
        }
        case Queued::kFramedReply: {
            // The echoes, the pin levels of an idle bus, an acknowledge for
            // every address and byte written, and stale data for every byte
            // read: one round's answer, as this transaction's would look.
            Bytes reply{0xFA, 0xAA, static_cast<uint8_t>(step.queuedA | 0x05)};
            uint8_t data = step.queuedB;
            for (const auto& m : step.messages) {
                reply.push_back(0x00);
                for (uint32_t i = 0; i < m.length; ++i) {
                    reply.push_back(m.read ? data : 0x00);
                    data = static_cast<uint8_t>(data * 5 + 1);
                }
            }
            reply.push_back(0xFA);
            reply.push_back(0xAB);
            return reply;
        }
    }
    return {};
}

void runInit(size_t index, const Step&, Run& run, const Plan& plan, const Chip& chip) {
    const Snapshot pre = snapshot();
    ChannelConf conf{chip.rate, kLatencyMs, chip.options};
    const FT_STATUS status = I2C_InitChannel(run.handle, &conf);
    run.initialised = status == FT_OK;
    const Snapshot post = snapshot();
    StepLogs logs;
    collect(run, &logs);
    const bool healthy = !anyRuleFired(plan, logs.before, run.totals);
    if (trace) {
        std::fprintf(stderr, "step %zu: %s: status %u%s\n", index, currentStep.c_str(), status,
                     healthy ? "" : " (faults fired)");
    }
    checkMemory(index, pre, post, run.pending);
    if (!healthy) {
        run.outstanding = true;
        return;
    }
    if (status != FT_OK)
        finding(index,
                "an initialisation on a healthy driver failed with " + std::to_string(status));
    if (!run.outstanding && !logs.events.warnings.empty())
        finding(index, "warnings on a healthy initialisation:" + warningsText(logs.events));
}

// The devices `before`, with each byte that an earlier failed write may
// still land (`pending`) taken as landed where `after` holds it; not where
// this transaction writes (`own`), whose bytes the model puts there itself.
BusState withLanded(const BusState& before, const BusState& after, const AllowedWrites& pending,
                    const AllowedWrites& own) {
    BusState landed = before;
    for (uint32_t d = 0; d < kDevices; ++d) {
        for (const auto& [address, values] : pending[d]) {
            if (address >= landed[d].memory.size() || address >= after[d].memory.size()) continue;
            if (own[d].count(address) != 0) continue;
            if (values.count(after[d].memory[address]) != 0) {
                landed[d].memory[address] = after[d].memory[address];
            }
        }
    }
    return landed;
}

// A warning that the recovery from an earlier failure causes on purpose: a
// start inside the byte that the failure broke off, a start after a byte the
// master acknowledged, and both lines released at once when the engine is
// restarted (MPSSE mode off makes every pin an input).
bool recoveryWarning(const std::string& warning) {
    return warning.find("condition inside a byte") != std::string::npos ||
           warning.find("acknowledged the last byte read") != std::string::npos ||
           warning.find("timing: data set-up") != std::string::npos;
}

void runTransfer(size_t index, const Step& step, Run& run, const Plan& plan) {
    const Snapshot pre = snapshot();
    // Each buffer on the heap at its exact size, reads filled with the canary.
    std::vector<std::unique_ptr<uint8_t[]>> buffers;
    std::vector<I2C_Message> messages;
    for (const auto& spec : step.messages) {
        auto buffer = std::make_unique<uint8_t[]>(std::max<uint32_t>(spec.length, 1));
        if (spec.read) {
            std::fill_n(buffer.get(), spec.length, kCanary);
        } else {
            std::copy(spec.data.begin(), spec.data.end(), buffer.get());
        }
        messages.push_back({spec.address, spec.read ? I2C_MSG_READ : 0u, spec.length,
                            spec.length == 0 ? nullptr : buffer.get()});
        buffers.push_back(std::move(buffer));
    }
    const AllowedWrites own = allowedWrites(messages);

    const Bytes queued = queuedBytes(step, run);
    if (queued.empty() && step.queued != Queued::kNothing) currentStep += " (nothing to queue)";
    injectReply(queued);
    uint32_t completed = kUntouched;
    const FT_STATUS status = I2C_Transfer(run.handle, messages.data(),
                                          static_cast<uint32_t>(messages.size()), &completed);
    const Snapshot post = snapshot();
    // After a failure not yet recovered from, this call's own recovery may
    // first land bytes that the failed write left behind (its own bytes, at
    // their own places): the model starts from the devices with those bytes
    // in, where the snapshot after shows them.
    const Prediction model =
        predict(withLanded(pre.devices, post.devices, run.pending, own), messages);
    StepLogs logs;
    collect(run, &logs);
    const bool healthy = queued.empty() && !anyRuleFired(plan, logs.before, run.totals);
    // A channel whose initialisation failed is refused (FT_INVALID_PARAMETER,
    // nothing sent) until one succeeds.
    if (!run.initialised) {
        if (status != FT_INVALID_PARAMETER || completed != 0 || logs.calls.counts["FT_Write"] != 0)
            finding(index, "a transaction on a channel whose initialisation failed gave " +
                               std::to_string(status) + " with " +
                               std::to_string(logs.calls.counts["FT_Write"]) + " writes");
        return;
    }
    const bool judged = healthy;
    const uint64_t rounds = logs.calls.counts["FT_Write"];
    for (const auto& reply : logs.calls.replies) {
        run.replies.push_back(reply);
        if (run.replies.size() > kReplyHistory) run.replies.erase(run.replies.begin());
    }
    if (trace) {
        std::fprintf(stderr, "step %zu: %s: status %u, %u completed%s%s\n", index,
                     currentStep.c_str(), status, completed, healthy ? "" : " (hostile driver)",
                     run.outstanding ? " (after an unrecovered failure)" : "");
    }

    // Memory: only the bytes asked for.
    AllowedWrites allowed = run.pending;
    addAllowed(allowed, own);
    checkMemory(index, pre, post, allowed);

    // Counts and buffers.
    const auto count = static_cast<uint32_t>(messages.size());
    if (completed > count)
        finding(index, "completed " + std::to_string(completed) + " of " + std::to_string(count) +
                           " messages");
    for (uint32_t i = 0; i < count; ++i) {
        const I2C_Message& m = messages[i];
        if ((m.flags & I2C_MSG_READ) == 0) continue;
        const bool carried = status == FT_OK || i < completed;
        const bool mayBeWritten = i == completed && rounds > 1;
        if (carried) {
            if (!std::equal(m.data, m.data + m.length, model.reads[i].begin())) {
                finding(index, "message " + std::to_string(i) + " counted as carried whole" + " (" +
                                   std::to_string(status) + ") read bytes the device" +
                                   " does not hold there");
            }
        } else if (!mayBeWritten &&
                   std::any_of(m.data, m.data + m.length, [](uint8_t b) { return b != kCanary; })) {
            finding(index, "the read buffer of message " + std::to_string(i) +
                               ", not completed, was written");
        }
    }
    // The writes of completed messages are in the memory, where no later
    // message of the step may have changed them.
    if (completed <= count) {
        const BusState prefix = afterPrefix(pre.devices, messages, completed);
        const std::vector<I2C_Message> later(messages.begin() + completed, messages.end());
        AllowedWrites overwritten = allowedWrites(later);
        addAllowed(overwritten, run.pending);
        for (uint32_t d = 0; d < kDevices; ++d) {
            for (uint32_t a = 0; a < prefix[d].memory.size(); ++a) {
                if (prefix[d].memory[a] == pre.devices[d].memory[a] || overwritten[d].count(a) != 0)
                    continue;
                if (post.devices[d].memory[a] != prefix[d].memory[a]) {
                    finding(index, std::string(kDeviceNames[d]) + ": a completed message's byte " +
                                       hexByte(prefix[d].memory[a]) + " at " + std::to_string(a) +
                                       " is not there");
                }
            }
        }
    }

    // FT_OK: everything carried out and right.
    if (status == FT_OK) {
        if (completed != count)
            finding(index, "FT_OK with " + std::to_string(completed) + " of " +
                               std::to_string(count) + " messages completed");
        if (model.status != FT_OK)
            finding(index, "FT_OK, but " + countsText(status, completed, model));
        for (uint32_t d = 0; d < kDevices; ++d) {
            if (!(post.devices[d] == model.after[d]))
                finding(index, std::string("FT_OK, but ") + kDeviceNames[d] +
                                   " does not hold what the transaction wrote (memory or pointer)");
        }
        if (logs.calls.anyFailed) finding(index, "FT_OK although a driver call failed");
        if (!post.queuesEmpty)
            finding(index, "FT_OK with answers left in the receive queue for the next transaction");
        if (!busFree(post, logs.events))
            finding(index,
                    "FT_OK with the bus not free (last event '" + logs.events.lastBusEvent + "')");
    }

    // A healthy driver after a recovery: exactly what the devices answer.
    if (judged) {
        if (status != model.status || completed != model.completed)
            finding(index, "a healthy transaction gave " + countsText(status, completed, model));
        if (!busFree(post, logs.events))
            finding(index, "a healthy transaction left the bus not free (SCL " +
                               std::to_string(post.sclHigh) + ", SDA " +
                               std::to_string(post.sdaHigh) + ", last event '" +
                               logs.events.lastBusEvent + "')");
        const bool unexpected =
            std::any_of(logs.events.warnings.begin(), logs.events.warnings.end(),
                        [&](const std::string& warning) {
                            return !run.outstanding || !recoveryWarning(warning);
                        });
        if (unexpected)
            finding(index, "warnings on a healthy transaction:" + warningsText(logs.events));
    }

    if (status == FT_OK) {
        run.outstanding = false;
    } else if (!judged) {
        run.outstanding = true;
    }
    if (status == FT_OK || (healthy && busFree(post, logs.events))) {
        run.pending = AllowedWrites(kDevices);
    } else {
        addAllowed(run.pending, own);
    }
}

// One pass; false when it placed new rules and the input must run again.
bool runPass(const Program& program, Plan& plan) {
    loadScenario(program.chip, scenarioRules(plan));
    if (trace) {
        std::fprintf(stderr, "-- chip type %u at %u Hz, options %u, %zu rules placed\n",
                     program.chip.type, program.chip.rate, program.chip.options, plan.rules.size());
    }
    Run run;
    if (I2C_OpenChannel(0, &run.handle) != FT_OK) broken("the channel does not open");
    ChannelConf conf{program.chip.rate, kLatencyMs, program.chip.options};
    if (I2C_InitChannel(run.handle, &conf) != FT_OK) broken("the channel does not initialise");
    StepLogs setup;
    collect(run, &setup);

    bool complete = true;
    for (size_t i = 0; i < program.steps.size(); ++i) {
        const Step& step = program.steps[i];
        if (!step.rules.empty()) {
            if (i >= plan.planned) {
                for (const auto& r : step.rules)
                    plan.rules.push_back({{r.call, run.totals[r.call] + r.nth, r.effect}, i});
                plan.countsAt[i] = run.totals;
                plan.planned = i + 1;
                complete = false;
                break;
            }
            if (plan.countsAt[i] != run.totals)
                broken("a pass did not repeat the one before it: the run is not deterministic");
        }
        plan.planned = std::max(plan.planned, i + 1);
        currentStep = describe(step);
        if (step.init) {
            runInit(i, step, run, plan, program.chip);
        } else {
            runTransfer(i, step, run, plan);
        }
    }
    I2C_CloseChannel(run.handle);
    return complete;
}

}  // namespace
}  // namespace transfer_fuzz

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
    transfer_fuzz::trace = std::getenv("TAVREL_FUZZ_TRACE") != nullptr;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace transfer_fuzz;
    const Program program = decode(data, size);
    Plan plan;
    while (!runPass(program, plan)) {
    }
    return 0;
}
