// The `batch` target: sequences of batches (I2C_TransferBatch), checked
// transactions with block reads (I2C_MSG_RECV_LEN), SMBus transactions
// (I2C_SMBusTransfer, I2C_SMBusBatch) and initialisations on a channel of
// the virtual adapter, whose driver the input makes hostile as in the
// `transfer` target (cut writes, short and delayed reads, any call failing,
// stale replies queued before a call). Input encoding in README.md; the
// passes that place a step's fault rules are the `transfer` target's.
//
// Oracle, after every step (the model in batch_model.h predicts, from the
// devices' state before the step, what each transaction does in turn):
//  - device memory (the register devices' bytes, the SMBus device's
//    registers and blocks) changes only where a message of the step, or of
//    a failed step whose bytes may still land, was asked to write, to a
//    value it was asked to write there;
//  - a transaction whose messages fail the checks gets their status
//    (FT_INVALID_PARAMETER, FT_NOT_SUPPORTED), completed 0, and is not sent;
//  - FT_OK for a transaction or a request only with every message counted,
//    every byte read right (a block read's count, its bytes and `length`;
//    an SMBus read's data, its PEC right); I2C_STATUS_PEC_ERROR leaves the
//    request's data untouched; the read buffers of messages after the
//    failing one are untouched;
//  - the transactions a stopped batch did not reach come last, with
//    I2C_STATUS_NOT_RUN and completed 0, their buffers untouched; the call's
//    own status is never FT_OK with one of them;
//  - on a healthy driver (no rule fired in the step, nothing queued): every
//    status and `completed` as the model says, the call's own status FT_OK,
//    the memory as the model says, the bus free afterwards and no warning
//    but the recovery's own right after a failure under faults. Right after
//    such a failure the recovery may clock out what a device left sending
//    had (its pointer moves) and store a write left open: the model is not
//    relied on for reads of what it may have changed, until a transaction
//    sets the pointer again. A call that sends nothing leaves the bus as it
//    was.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "batch_adapter.h"
#include "batch_input.h"
#include "batch_model.h"
#include "tavrel_i2c.h"

namespace batch_fuzz {
namespace {

using transfer_fuzz::Calls;
using transfer_fuzz::Events;
using transfer_fuzz::FaultRule;

constexpr uint8_t kCanary = 0xC5;
constexpr uint32_t kUntouched = 0xDEADBEEF;
constexpr uint8_t kLatencyMs = 2;
constexpr size_t kReplyHistory = 16;

bool trace = false;
std::string currentStep;

[[noreturn]] void finding(size_t step, const std::string& what) {
    std::fprintf(stderr, "batch target: step %zu (%s): %s\n", step, currentStep.c_str(),
                 what.c_str());
    std::abort();
}

[[noreturn]] void broken(const std::string& what) {
    std::fprintf(stderr, "batch target: %s\n", what.c_str());
    std::abort();
}

std::string hexByte(uint32_t v) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%02X", v);
    return text;
}

std::string num(uint64_t v) {
    return std::to_string(v);
}

struct PlacedRule {
    FaultRule rule;
    size_t step;
};

struct Plan {
    std::vector<PlacedRule> rules;
    size_t planned = 0;
    std::map<size_t, std::map<std::string, uint64_t>> countsAt;
};

struct Run {
    FT_HANDLE handle = nullptr;
    SmbusConfig config;
    std::map<std::string, uint64_t> totals;
    bool outstanding = false;  // a failure under faults not yet recovered from
    bool initialised = true;
    Allowed pending;
    std::vector<Bytes> replies;
};

std::vector<FaultRule> scenarioRules(const Plan& plan) {
    std::vector<FaultRule> out;
    for (const auto& placed : plan.rules)
        out.push_back(placed.rule);
    return out;
}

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
    transfer_fuzz::takeLogs(&logs->calls, &logs->events);
    for (const auto& [name, n] : logs->calls.counts)
        run.totals[name] += n;
    for (const auto& reply : logs->calls.replies) {
        run.replies.push_back(reply);
        if (run.replies.size() > kReplyHistory) run.replies.erase(run.replies.begin());
    }
}

void checkBytes(size_t step, const char* what, const Bytes& was, const Bytes& now,
                const std::map<uint32_t, std::set<uint8_t>>& allowed) {
    for (uint32_t a = 0; a < now.size(); ++a) {
        if (was[a] == now[a]) continue;
        const auto it = allowed.find(a);
        if (it == allowed.end() || it->second.count(now[a]) == 0)
            finding(step, std::string(what) + ": the byte at " + num(a) + " changed from " +
                              hexByte(was[a]) + " to " + hexByte(now[a]) +
                              ", which no message asked for");
    }
}

void checkMemory(size_t step, const BusState& pre, const BusState& post, const Allowed& allowed) {
    checkBytes(step, "register device 0x48", pre.a.memory, post.a.memory, allowed.a);
    checkBytes(step, "register device 0x49", pre.b.memory, post.b.memory, allowed.b);
    checkBytes(step, "SMBus device's registers",
               Bytes(pre.smbus.registers.begin(), pre.smbus.registers.end()),
               Bytes(post.smbus.registers.begin(), post.smbus.registers.end()), allowed.smbus);
    for (const auto& [command, block] : post.smbus.blocks) {
        const auto was = pre.smbus.blocks.find(command);
        if (was != pre.smbus.blocks.end() && was->second == block) continue;
        const auto it = allowed.blocks.find(command);
        if (it == allowed.blocks.end() || it->second.count(block) == 0)
            finding(step, "the SMBus device's block " + hexByte(command) + " changed to " +
                              num(block.size()) + " bytes that no message wrote");
    }
}

bool busFree(const Snapshot& post, const Events& events) {
    return post.sclHigh && post.sdaHigh &&
           (events.lastBusEvent == "stop" || events.lastBusEvent.empty());
}

std::string warningsText(const Events& events) {
    std::string out;
    for (const auto& w : events.warnings)
        out += "\n  " + w;
    return out;
}

bool recoveryWarning(const std::string& warning) {
    return warning.find("condition inside a byte") != std::string::npos ||
           warning.find("acknowledged the last byte read") != std::string::npos ||
           warning.find("timing: data set-up") != std::string::npos;
}

Bytes queuedBytes(const Step& step, const Run& run) {
    switch (step.queued) {
        case Queued::kNothing:
            return {};
        case Queued::kRawBytes:
            return step.raw;
        default: {
            if (run.replies.empty()) return {};
            Bytes reply = run.replies[step.queuedA % run.replies.size()];
            if (step.queued == Queued::kSkewedReply && !reply.empty()) reply.erase(reply.begin());
            return reply;
        }
    }
}

// The status with which the call refuses a transaction before sending it
// (FT_OK: it is sent).
FT_STATUS refusal(const TransactionSpec& t) {
    if (t.nullMessages || t.messages.empty()) return FT_INVALID_PARAMETER;
    for (const auto& m : t.messages) {
        if (m.address > 127 || (m.flags & ~(I2C_MSG_READ | I2C_MSG_TEN | I2C_MSG_RECV_LEN)) != 0 ||
            ((m.flags & I2C_MSG_READ) != 0 && m.length == 0) || m.nullData)
            return FT_INVALID_PARAMETER;
        if ((m.flags & I2C_MSG_TEN) != 0) return FT_NOT_SUPPORTED;
    }
    return FT_OK;
}

std::vector<Message> modelMessages(const TransactionSpec& t) {
    std::vector<Message> out;
    for (const auto& m : t.messages) {
        Message x;
        x.address = m.address;
        x.read = (m.flags & I2C_MSG_READ) != 0;
        x.blockRead = (m.flags & I2C_MSG_RECV_LEN) != 0;
        x.extra = x.blockRead ? m.data[0] : 1;
        x.length = m.length;
        if (!x.read) x.data = m.data;
        out.push_back(x);
    }
    return out;
}

// A transaction's buffers as the caller hands them over: each on the heap at
// its exact size, reads filled with the canary (a block read's data[0] its
// extra bytes).
struct Buffers {
    std::vector<std::unique_ptr<uint8_t[]>> owned;
    std::vector<I2C_Message> messages;
};

Buffers buffersOf(const TransactionSpec& t) {
    Buffers b;
    for (const auto& spec : t.messages) {
        auto buffer = std::make_unique<uint8_t[]>(std::max<uint32_t>(spec.length, 1));
        if ((spec.flags & I2C_MSG_READ) != 0) {
            std::fill_n(buffer.get(), spec.length, kCanary);
            if (!spec.data.empty() && spec.length > 0) buffer[0] = spec.data[0];
        } else {
            std::copy(spec.data.begin(), spec.data.end(), buffer.get());
        }
        b.messages.push_back({spec.address, spec.flags, spec.length,
                              spec.nullData || spec.length == 0 ? nullptr : buffer.get()});
        b.owned.push_back(std::move(buffer));
    }
    return b;
}

bool untouched(const MessageSpec& spec, const I2C_Message& m) {
    if ((spec.flags & I2C_MSG_READ) == 0 || m.data == nullptr) return true;
    if (m.length != spec.length) return false;
    const size_t from = spec.data.empty() ? 0 : 1;
    if (from == 1 && m.data[0] != spec.data[0]) return false;
    return std::all_of(m.data + from, m.data + spec.length, [](uint8_t v) { return v == kCanary; });
}

// What the step's checks know of one transaction or request.
struct Judged {
    bool healthy = false;
    bool certain = true;  // the model's state still follows the devices
    BusState state;       // the model's state before the next transaction
    // Right after a failure under faults the call's recovery clocks out what
    // a device left sending still had (its pointer or current command moves)
    // and ends a write left open with a stop (the SMBus device stores it):
    // the devices whose pointer, or whose memory, the model does not know
    // until a transaction sets it.
    std::set<uint32_t> pointerUnknown, memoryUnknown;
};

// What a call's judgement starts from: the devices before it, and what a
// recovery at its start may change.
Judged startJudging(const Snapshot& pre, bool healthy, bool outstanding, const Allowed& pending) {
    Judged j;
    j.healthy = healthy;
    j.state = pre.devices;
    if (outstanding) {
        j.pointerUnknown = {kRegisterA, kRegisterB, kSmbus};
        if (!pending.a.empty()) j.memoryUnknown.insert(kRegisterA);
        if (!pending.b.empty()) j.memoryUnknown.insert(kRegisterB);
        if (!pending.smbus.empty() || !pending.blocks.empty()) j.memoryUnknown.insert(kSmbus);
    }
    return j;
}

// Whether a transaction reads what the model does not know: a device whose
// memory a recovery may have changed, or one whose pointer it may have moved
// before the transaction sets it.
bool readsUnknown(const Judged& j, const std::vector<Message>& messages) {
    std::set<uint32_t> set;
    for (const auto& m : messages) {
        if (m.read) {
            if (j.memoryUnknown.count(m.address) != 0) return true;
            if (j.pointerUnknown.count(m.address) != 0 && set.count(m.address) == 0) return true;
        } else if (!m.data.empty()) {
            set.insert(m.address);
        }
    }
    return false;
}

// After a transaction carried out whole: the pointers it set are known.
void pointersSet(Judged& j, const std::vector<Message>& messages) {
    for (const auto& m : messages)
        if (!m.read && !m.data.empty()) j.pointerUnknown.erase(m.address);
}

bool bytesMatch(const Bytes& got, const Bytes& model,
                const std::map<uint32_t, std::set<uint8_t>>& pending, bool unknown) {
    for (uint32_t a = 0; a < got.size(); ++a) {
        if (got[a] == model[a]) continue;
        const auto it = pending.find(a);
        if (!unknown || it == pending.end() || it->second.count(got[a]) == 0) return false;
    }
    return true;
}

// The devices as the model says, but for what it does not know.
bool devicesMatch(const BusState& got, const Judged& j, const Allowed& pending, bool pointers) {
    const BusState& m = j.state;
    auto unknownMemory = [&](uint32_t d) { return j.memoryUnknown.count(d) != 0; };
    auto knownPointer = [&](uint32_t d) { return pointers && j.pointerUnknown.count(d) == 0; };
    if (!bytesMatch(got.a.memory, m.a.memory, pending.a, unknownMemory(kRegisterA)) ||
        !bytesMatch(got.b.memory, m.b.memory, pending.b, unknownMemory(kRegisterB)) ||
        !bytesMatch(Bytes(got.smbus.registers.begin(), got.smbus.registers.end()),
                    Bytes(m.smbus.registers.begin(), m.smbus.registers.end()), pending.smbus,
                    unknownMemory(kSmbus)))
        return false;
    for (const auto& [command, block] : got.smbus.blocks) {
        const auto it = m.smbus.blocks.find(command);
        if (it != m.smbus.blocks.end() && it->second == block) continue;
        const auto allowed = pending.blocks.find(command);
        if (!unknownMemory(kSmbus) || allowed == pending.blocks.end() ||
            allowed->second.count(block) == 0)
            return false;
    }
    if (knownPointer(kRegisterA) && got.a.pointer != m.a.pointer) return false;
    if (knownPointer(kRegisterB) && got.b.pointer != m.b.pointer) return false;
    if (knownPointer(kSmbus) && got.smbus.current != m.smbus.current) return false;
    return true;
}

// One transaction's outcome, judged against the model.
void judgeTransaction(size_t step, const std::string& which, const TransactionSpec& spec,
                      const Buffers& buffers, FT_STATUS status, uint32_t completed,
                      const SmbusConfig& config, Judged& j) {
    const FT_STATUS refused = refusal(spec);
    const auto count = static_cast<uint32_t>(spec.messages.size());
    const std::string where = which + ": status " + num(status) + ", completed " + num(completed);
    if (status == I2C_STATUS_NOT_RUN) {
        if (completed != 0) finding(step, where + ": not run, but completed is not 0");
        for (uint32_t i = 0; i < count; ++i)
            if (!untouched(spec.messages[i], buffers.messages[i]))
                finding(step, where + ": not run, but the read buffer of message " + num(i) +
                                  " was written");
        j.certain = false;
        return;
    }
    if (refused != FT_OK) {
        if (status != refused || completed != 0)
            finding(step, where + ": its messages are refused with " + num(refused) +
                              " and completed 0, nothing sent");
        for (uint32_t i = 0; i < count && i < buffers.messages.size(); ++i)
            if (!untouched(spec.messages[i], buffers.messages[i]))
                finding(step, where + ": refused, but the read buffer of message " + num(i) +
                                  " was written");
        return;
    }
    const std::vector<Message> messages = modelMessages(spec);
    const Outcome model = predict(j.state, config, messages);
    if (readsUnknown(j, messages)) j.certain = false;
    if (trace) {
        for (uint32_t i = 0; i < count; ++i) {
            if (!messages[i].read) continue;
            std::fprintf(stderr, "    %s message %u: length %u:", which.c_str(), i,
                         buffers.messages[i].length);
            for (uint32_t k = 0; k < std::min<uint32_t>(buffers.messages[i].length, 12); ++k)
                std::fprintf(stderr, " %02X", buffers.messages[i].data[k]);
            std::fprintf(stderr, "; the model's:");
            for (size_t k = 0; k < std::min<size_t>(model.reads[i].size(), 12); ++k)
                std::fprintf(stderr, " %02X", model.reads[i][k]);
            std::fprintf(stderr, "\n");
        }
    }
    const std::string expect = "; the devices answer status " + num(model.status) + ", " +
                               num(model.completed) + " completed";
    if (completed > count) finding(step, where + ": more than its " + num(count) + " messages");
    if (status == FT_OK && completed != count)
        finding(step, where + ": FT_OK with messages not completed");
    if (j.healthy && j.certain && (status != model.status || completed != model.completed))
        finding(step, "a healthy " + where + expect);
    const bool blockRead =
        std::any_of(messages.begin(), messages.end(), [](const Message& m) { return m.blockRead; });
    for (uint32_t i = 0; i < count && i < buffers.messages.size(); ++i) {
        const I2C_Message& m = buffers.messages[i];
        if (!messages[i].read) continue;
        const bool carried = status == FT_OK || i < completed;
        if (carried) {
            if (!j.certain) continue;
            const Bytes& want = model.reads[i];
            const bool right =
                messages[i].blockRead
                    ? m.length == want.size() && std::equal(want.begin(), want.end(), m.data)
                    : std::equal(want.begin(), want.end(), m.data);
            if (!right)
                finding(step,
                        where + ": message " + num(i) + " counted as carried read " +
                            (messages[i].blockRead ? "a block (length " + num(m.length) + ") that"
                                                   : std::string("bytes that")) +
                            " the device does not hold there" + expect);
        } else if (!(i == completed && blockRead) && !untouched(spec.messages[i], m)) {
            finding(step, where + ": the read buffer of message " + num(i) +
                              ", not completed, was written");
        }
    }
    // A count outside 1 to 32: the read ends at it, data[0] the count and length 1.
    if (status == I2C_STATUS_BLOCK_COUNT_ERROR) {
        if (completed >= count || (spec.messages[completed].flags & I2C_MSG_RECV_LEN) == 0)
            finding(step, where + ": a block count error on a message that is no block read");
        const I2C_Message& m = buffers.messages[completed];
        if (m.length != 1 || (j.certain && m.data[0] != model.reads[completed][0]))
            finding(step, where + ": the block count error left length " + num(m.length) +
                              " and count " + hexByte(m.data[0]) + expect);
    }
    if (j.certain && status == model.status && completed == model.completed &&
        (j.healthy || status == FT_OK)) {
        j.state = model.after;
        if (status == FT_OK) pointersSet(j, messages);
    } else {
        j.certain = false;
    }
}

// The transactions a stopped batch did not reach come last.
template <typename Status>
void checkNotRun(size_t step, FT_STATUS call, const std::vector<Status>& statuses,
                 const std::vector<FT_STATUS>& refusals) {
    bool seen = false;
    for (size_t i = 0; i < statuses.size(); ++i) {
        const bool notRun = statuses[i] == I2C_STATUS_NOT_RUN;
        if (notRun && call == FT_OK)
            finding(step, "the batch returned FT_OK with transaction " + num(i) + " not run");
        if (seen && !notRun && !(refusals[i] != FT_OK && statuses[i] == refusals[i]))
            finding(step, "transaction " + num(i) + " has status " + num(statuses[i]) +
                              " after one the batch did not reach");
        seen = seen || notRun;
    }
}

// The checks after any call: memory, the healthy driver's bus and warnings.
void finishStep(size_t index, Run& run, const Snapshot& pre, const Snapshot& post,
                const StepLogs& logs, const Allowed& own, bool healthy, bool allOk, bool sent,
                const Judged& j) {
    Allowed allowed = run.pending;
    allowed.add(own);
    checkMemory(index, pre.devices, post.devices, allowed);
    if (allOk) {
        if (logs.calls.anyFailed) finding(index, "FT_OK although a driver call failed");
        if (!post.queuesEmpty)
            finding(index, "FT_OK with answers left in the receive queue for the next call");
        if (!busFree(post, logs.events))
            finding(index,
                    "FT_OK with the bus not free (last event '" + logs.events.lastBusEvent + "')");
        if (j.certain && !devicesMatch(post.devices, j, run.pending, true))
            finding(index,
                    "FT_OK, but the devices do not hold what the model says (memory, "
                    "pointer or current command)");
    }
    // A call whose transactions were all refused sends none of them: what it
    // leaves on the bus is a failure before it (the next call that sends
    // recovers from it), or the first steps of that recovery (the lines
    // released and read: a clock that ends a byte left unanswered).
    if (!sent) {
        const bool unexpected = std::any_of(
            logs.events.warnings.begin(), logs.events.warnings.end(),
            [&](const std::string& w) { return !run.outstanding || !recoveryWarning(w); });
        if (healthy && unexpected)
            finding(index, "warnings on a call that sent nothing:" + warningsText(logs.events));
        return;
    }
    if (healthy) {
        if (j.certain && !devicesMatch(post.devices, j, run.pending, false))
            finding(index, "a healthy call left the devices' memory other than the model says");
        if (!busFree(post, logs.events))
            finding(index, "a healthy call left the bus not free (SCL " + num(post.sclHigh) +
                               ", SDA " + num(post.sdaHigh) + ", last event '" +
                               logs.events.lastBusEvent + "')");
        const bool unexpected = std::any_of(
            logs.events.warnings.begin(), logs.events.warnings.end(),
            [&](const std::string& w) { return !run.outstanding || !recoveryWarning(w); });
        if (unexpected) finding(index, "warnings on a healthy call:" + warningsText(logs.events));
    }
    if (allOk) {
        run.outstanding = false;
    } else if (!healthy) {
        run.outstanding = true;
    }
    if (allOk || (healthy && busFree(post, logs.events))) {
        run.pending = Allowed();
    } else {
        run.pending.add(own);
    }
}

void runInit(size_t index, Run& run, const Plan& plan, const transfer_fuzz::Chip& chip) {
    const Snapshot pre = snapshot();
    ChannelConf conf{chip.rate, kLatencyMs, chip.options};
    const FT_STATUS status = I2C_InitChannel(run.handle, &conf);
    run.initialised = status == FT_OK;
    const Snapshot post = snapshot();
    StepLogs logs;
    collect(run, &logs);
    const bool healthy = !anyRuleFired(plan, logs.before, run.totals);
    if (trace)
        std::fprintf(stderr, "step %zu: %s: status %u%s\n", index, currentStep.c_str(), status,
                     healthy ? "" : " (faults fired)");
    checkMemory(index, pre.devices, post.devices, run.pending);
    if (!healthy) {
        run.outstanding = true;
        return;
    }
    if (status != FT_OK) finding(index, "a healthy initialisation failed with " + num(status));
    if (!run.outstanding && !logs.events.warnings.empty())
        finding(index, "warnings on a healthy initialisation:" + warningsText(logs.events));
}

// I2C_Transfer or I2C_TransferBatch.
void runTransactions(size_t index, const Step& step, Run& run, const Plan& plan) {
    const Snapshot pre = snapshot();
    std::vector<Buffers> buffers;
    std::vector<I2C_Transaction> transactions;
    Allowed own;
    std::vector<FT_STATUS> refusals;
    for (const auto& t : step.transactions) {
        buffers.push_back(buffersOf(t));
        refusals.push_back(refusal(t));
        if (refusals.back() == FT_OK) own.add(allowedWrites(pre.devices, modelMessages(t)));
    }
    for (auto& b : buffers) {
        const bool null = step.transactions[transactions.size()].nullMessages;
        transactions.push_back({null ? nullptr : b.messages.data(),
                                static_cast<uint32_t>(b.messages.size()), kUntouched, kUntouched});
    }
    const Bytes queued = queuedBytes(step, run);
    transfer_fuzz::injectReply(queued);
    FT_STATUS call = FT_OK;
    if (step.call == Call::kTransfer) {
        uint32_t completed = kUntouched;
        call = I2C_Transfer(run.handle, buffers[0].messages.data(),
                            static_cast<uint32_t>(buffers[0].messages.size()), &completed);
        transactions[0].status = call;
        transactions[0].completed = completed;
    } else {
        call = I2C_TransferBatch(run.handle, transactions.data(),
                                 static_cast<uint32_t>(transactions.size()));
    }
    const Snapshot post = snapshot();
    StepLogs logs;
    collect(run, &logs);
    const bool healthy = queued.empty() && !anyRuleFired(plan, logs.before, run.totals);
    if (trace) {
        std::fprintf(stderr, "step %zu: %s: status %u%s%s\n", index, currentStep.c_str(), call,
                     healthy ? "" : " (hostile driver)",
                     run.outstanding ? " (after an unrecovered failure)" : "");
        std::fprintf(stderr,
                     "  pointers 0x48 %u to %u, 0x49 %u to %u, SMBus command 0x%02X to 0x%02X\n",
                     pre.devices.a.pointer, post.devices.a.pointer, pre.devices.b.pointer,
                     post.devices.b.pointer, pre.devices.smbus.current, post.devices.smbus.current);
        std::fprintf(stderr, "  0x48 memory:");
        for (uint32_t i = 0; i < 40; ++i)
            std::fprintf(stderr, " %02X", pre.devices.a.memory[i]);
        std::fprintf(stderr, "\n");
        for (size_t i = 0; i < transactions.size() && step.call == Call::kBatch; ++i)
            std::fprintf(stderr, "  transaction %zu: status %u, %u completed\n", i,
                         transactions[i].status, transactions[i].completed);
    }
    if (!run.initialised) {
        if (call != FT_INVALID_PARAMETER || logs.calls.counts["FT_Write"] != 0)
            finding(index, "a call on a channel whose initialisation failed gave " + num(call) +
                               " with " + num(logs.calls.counts["FT_Write"]) + " writes");
        return;
    }
    Judged j = startJudging(pre, healthy, run.outstanding, run.pending);
    std::vector<FT_STATUS> statuses;
    bool allOk = call == FT_OK;
    for (size_t i = 0; i < transactions.size(); ++i) {
        statuses.push_back(transactions[i].status);
        if (transactions[i].status == kUntouched)
            finding(index, "transaction " + num(i) + " has no status filled in");
        judgeTransaction(index, "transaction " + num(i), step.transactions[i], buffers[i],
                         transactions[i].status, transactions[i].completed, run.config, j);
        allOk = allOk && transactions[i].status == FT_OK;
    }
    if (trace)
        std::fprintf(
            stderr,
            "  pointers 0x48 %u 0x49 %u, SMBus command 0x%02X; the model's %u %u 0x%02X%s\n",
            post.devices.a.pointer, post.devices.b.pointer, post.devices.smbus.current,
            j.state.a.pointer, j.state.b.pointer, j.state.smbus.current,
            j.certain ? "" : " (uncertain)");
    if (step.call == Call::kBatch) {
        checkNotRun(index, call, statuses, refusals);
        if (healthy && call != FT_OK)
            finding(index, "a healthy batch returned " + num(call) + " for itself");
    }
    const bool sent = std::any_of(refusals.begin(), refusals.end(),
                                  [](FT_STATUS refused) { return refused == FT_OK; });
    finishStep(index, run, pre, post, logs, own, healthy, allOk, sent, j);
}

// I2C_SMBusTransfer or I2C_SMBusBatch.
void runSmbus(size_t index, const Step& step, Run& run, const Plan& plan) {
    const Snapshot pre = snapshot();
    std::vector<I2C_SMBusRequest> requests;
    Allowed own;
    std::vector<FT_STATUS> refusals;
    for (const auto& r : step.requests) {
        requests.push_back(
            {r.address, r.flags, r.readWrite, r.command, r.protocol, r.data, kUntouched});
        const SmbusOutcome o = predictSmbus(pre.devices, run.config, r);
        refusals.push_back(o.sent ? FT_OK : o.status);
        own.add(allowedWrites(pre.devices, o.messages));
    }
    const Bytes queued = queuedBytes(step, run);
    transfer_fuzz::injectReply(queued);
    FT_STATUS call = FT_OK;
    if (step.call == Call::kSmbus) {
        const SmbusRequest& r = step.requests[0];
        call = I2C_SMBusTransfer(run.handle, r.address, r.flags, r.readWrite, r.command, r.protocol,
                                 &requests[0].data);
        requests[0].status = call;
    } else {
        call = I2C_SMBusBatch(run.handle, requests.data(), static_cast<uint32_t>(requests.size()));
    }
    const Snapshot post = snapshot();
    StepLogs logs;
    collect(run, &logs);
    const bool healthy = queued.empty() && !anyRuleFired(plan, logs.before, run.totals);
    if (trace) {
        std::fprintf(stderr, "step %zu: %s: status %u%s%s\n", index, currentStep.c_str(), call,
                     healthy ? "" : " (hostile driver)",
                     run.outstanding ? " (after an unrecovered failure)" : "");
        for (size_t i = 0; i < requests.size() && step.call == Call::kSmbusBatch; ++i)
            std::fprintf(stderr, "  request %zu: status %u\n", i, requests[i].status);
    }
    if (!run.initialised) {
        if (call == FT_OK || logs.calls.counts["FT_Write"] != 0)
            finding(index, "an SMBus call on a channel whose initialisation failed gave " +
                               num(call) + " with " + num(logs.calls.counts["FT_Write"]) +
                               " writes");
        return;
    }
    Judged j = startJudging(pre, healthy, run.outstanding, run.pending);
    std::vector<FT_STATUS> statuses;
    bool allOk = call == FT_OK;
    for (size_t i = 0; i < requests.size(); ++i) {
        const SmbusRequest& r = step.requests[i];
        const FT_STATUS status = requests[i].status;
        statuses.push_back(status);
        allOk = allOk && status == FT_OK;
        const std::string where = "request " + num(i) + ": status " + num(status);
        if (status == kUntouched) finding(index, where + ": no status filled in");
        if (status == I2C_STATUS_NOT_RUN) {
            if (std::memcmp(&requests[i].data, &r.data, sizeof r.data) != 0)
                finding(index, where + ": not run, but its data changed");
            j.certain = false;
            continue;
        }
        if (refusals[i] != FT_OK) {
            if (status != refusals[i])
                finding(index, where + ": the request is refused with " + num(refusals[i]));
            continue;
        }
        const SmbusOutcome model = predictSmbus(j.state, run.config, r);
        if (readsUnknown(j, model.messages)) j.certain = false;
        const std::string expect = "; the device answers " + num(model.status);
        if (j.healthy && j.certain && status != model.status)
            finding(index, "a healthy " + where + expect);
        if (status == FT_OK && j.certain && model.status == FT_OK &&
            !smbusDataRight(r, model.data, requests[i].data))
            finding(index, where + ": FT_OK with data the device did not send" + expect);
        if (status == FT_OK && j.certain && model.status != FT_OK)
            finding(index, where + ": FT_OK" + expect);
        if (status == I2C_STATUS_PEC_ERROR &&
            std::memcmp(&requests[i].data, &r.data, sizeof r.data) != 0)
            finding(index, where + ": a PEC error, but the data was handed over");
        if (j.certain && status == model.status && (j.healthy || status == FT_OK)) {
            j.state = model.after;
            if (status == FT_OK) pointersSet(j, model.messages);
        } else {
            j.certain = false;
        }
    }
    if (step.call == Call::kSmbusBatch) {
        checkNotRun(index, call, statuses, refusals);
        if (healthy && call != FT_OK)
            finding(index, "a healthy SMBus batch returned " + num(call) + " for itself");
    }
    const bool sent = std::any_of(refusals.begin(), refusals.end(),
                                  [](FT_STATUS refused) { return refused == FT_OK; });
    finishStep(index, run, pre, post, logs, own, healthy, allOk, sent, j);
}

bool runPass(const Program& program, Plan& plan) {
    loadScenario(program.chip, program.pecMode, scenarioRules(plan));
    if (trace)
        std::fprintf(stderr, "-- chip type %u at %u Hz, options %u, PEC mode %u, %zu rules\n",
                     program.chip.type, program.chip.rate, program.chip.options, program.pecMode,
                     plan.rules.size());
    Run run;
    run.config = smbusConfig(program.pecMode);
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
        switch (step.call) {
            case Call::kInit:
                runInit(i, run, plan, program.chip);
                break;
            case Call::kSmbus:
            case Call::kSmbusBatch:
                runSmbus(i, step, run, plan);
                break;
            default:
                runTransactions(i, step, run, plan);
                break;
        }
    }
    I2C_CloseChannel(run.handle);
    return complete;
}

}  // namespace
}  // namespace batch_fuzz

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
    batch_fuzz::trace = std::getenv("TAVREL_FUZZ_TRACE") != nullptr;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace batch_fuzz;
    const Program program = decode(data, size);
    Plan plan;
    while (!runPass(program, plan)) {
    }
    return 0;
}
