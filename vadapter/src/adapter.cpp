/*
 * Runs one virtual adapter per loaded module: it installs a scenario, builds a channel for each of
 * its devices and brackets every driver call. Loading is lazy, so the first call that needs a
 * scenario takes it from the environment or the built-in default. A driver call passes through
 * beginCall, which delivers injections and picks a fault, and ends in endCall, which logs it,
 * moves the waveform on and saves state. Control functions take the lock themselves, while the
 * private helpers and the functions for entry points expect it to be held already.
 */
#include "adapter.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "bounded_file.h"

namespace vd2xx {
namespace {

// An unset variable and an empty one both give an empty string, which the scenario and waveform
// code here takes as "not named".
std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? std::string(value) : std::string();
}

}  // namespace

void Adapter::complain(const std::string& message) {
    std::fprintf(stderr, "vd2xx: %s\n", message.c_str());
}

// Built at the first use, which C++ makes once even with several threads; its destructor at the
// end of the process finishes the waveform.
Adapter& Adapter::instance() {
    static Adapter adapter;
    return adapter;
}

// The texts in memory serve only the control interface: a process that uses
// it has them from its first control call on; any other keeps nothing there.
void Adapter::controlInUse() {
    callLog_.keepInMemory(true);
    transcript_.keepInMemory(true);
}

Adapter::~Adapter() {
    finishTraces();
}

void Adapter::finishTraces() {
    vcd_.finish(clock_.now());
}

// breakDown also sets loaded_, so a scenario that failed to load is not tried again at each call.
void Adapter::ensureLoaded() {
    if (!loaded_) loadFromEnvironment();
}

// Every installation starts the clock, the counters and the logs afresh.
void Adapter::restartRecording() {
    // Comes before the clock restarts, because the waveform is finished at the old scenario's last
    // modeled time.
    finishTraces();
    channels_.clear();
    unpluggedChannels_.clear();
    // The list holds plain pointers into the channels destroyed above, so it must be emptied
    // together with them.
    list_.clear();
    channelsMade_ = 0;
    // Counter i belongs to rule i, so scenario_ must already hold the new scenario when this
    // function runs.
    faultCounts_.assign(scenario_.faults.size(), 0);
    injectCounts_.assign(scenario_.inject.size(), 0);
    sequence_ = 0;
    clock_.restart();
    callLog_.clearMemory();
    transcript_.clearMemory();
    const std::string logPath = environment("VD2XX_LOG");
    if (!callLog_.openFile(logPath)) {
        complain("VD2XX_LOG file '" + logPath + "': cannot be created");
    }
    const std::string transcriptPath = environment("VD2XX_TRANSCRIPT");
    if (!transcript_.openFile(transcriptPath)) {
        complain("VD2XX_TRANSCRIPT file '" + transcriptPath + "': cannot be created");
    }
}

// No usable scenario: the calls that follow fail (and are logged as such).
void Adapter::breakDown(const std::string& message) {
    scenario_ = Scenario{};
    restartRecording();
    broken_ = true;
    loaded_ = true;
    lastError_ = message;
    complain(message);
}

void Adapter::loadFromEnvironment() {
    const std::string path = environment("VD2XX_SCENARIO");
    if (path.empty()) {
        install(defaultScenario());
        return;
    }
    auto text = readBoundedFile(path);
    if (auto* problem = std::get_if<FileProblem>(&text)) {
        breakDown("VD2XX_SCENARIO file '" + path + "': " + problem->text);
        return;
    }
    auto parsed = parseScenario(std::get<std::string>(text));
    if (auto* error = std::get_if<std::string>(&parsed)) {
        breakDown("VD2XX_SCENARIO file '" + path + "': " + *error);
        return;
    }
    install(std::get<Scenario>(std::move(parsed)));
}

void Adapter::install(Scenario scenario) {
    // The saved state is loaded first: the channels made below draw on it, and if it fails the new
    // scenario is never installed.
    if (auto error = store_.load(environment("VD2XX_STATE"))) {
        breakDown(*error);
        return;
    }
    scenario_ = std::move(scenario);
    restartRecording();
    broken_ = false;
    loaded_ = true;
    lastError_.clear();

    for (size_t i = 0; i < scenario_.devices.size(); ++i) {
        // Channel i stands for device i of the scenario; chipOf, unplugChip and replug rely on the
        // two sharing an index.
        channels_.push_back(makeChannel(static_cast<unsigned>(i)));
        // The chip and its bus as an earlier process left them.
        channels_.back()->carryOver(store_);
    }
    refreshList();
    const std::string vcdPath = environment("VD2XX_VCD");
    if (vcdPath.empty()) return;
    // The waveform opens with the levels of all buses, in channel order, so every channel must
    // exist by now; they are attached only once the file is open.
    std::vector<WireLevels> levels;
    for (const auto& channel : channels_)
        levels.push_back(channel->bus().wireLevels());
    if (!vcd_.open(vcdPath, levels)) {
        complain("VD2XX_VCD file '" + vcdPath + "': cannot be created");
        return;
    }
    for (auto& channel : channels_)
        channel->bus().setVcd(&vcd_);
}

// Handles are deterministic and never null: 0x100, 0x200, ... in the order
// the channels are made, the scenario's devices first.
std::unique_ptr<Channel> Adapter::makeChannel(unsigned position) {
    // The increment comes before the shift: with two devices the handles are 0x100 and 0x200, and
    // a channel made by a later replug gets 0x300, so a dead handle is never given out again
    // within an installation.
    const auto handle = reinterpret_cast<Handle>(++channelsMade_ << 8);
    auto channel = std::make_unique<Channel>(position, scenario_.devices[position], clock_,
                                             transcript_, store_, handle);
    if (scenario_.checkTiming) channel->bus().enableTimingCheck();
    // Serves channels made by a replug, after install has attached the first ones.
    if (vcd_.isOpen()) channel->bus().setVcd(&vcd_);
    return channel;
}

size_t Adapter::refreshList() {
    list_.clear();
    for (auto& channel : channels_) {
        if (!channel->unplugged()) list_.push_back(channel.get());
    }
    return list_.size();
}

Channel* Adapter::listedAt(int position) {
    // The negative check must come first, since the cast would turn -1 into a huge index.
    if (position < 0 || static_cast<size_t>(position) >= list_.size()) return nullptr;
    return list_[static_cast<size_t>(position)];
}

// A replaced channel can still be open under its old handle, so both collections are searched; a
// closed channel is not found.
Channel* Adapter::openChannel(Handle handle) {
    for (const auto* channels : {&channels_, &unpluggedChannels_}) {
        for (auto& channel : *channels) {
            if (channel->isOpen() && channel->handle() == handle) return channel.get();
        }
    }
    return nullptr;
}

// The result includes the position itself, which must be a valid index. The shift drops the four
// channel bits: LocIds 17 and 18 both give 1 and are one chip if their types agree, while 33 gives
// 2 and is another.
std::vector<unsigned> Adapter::chipOf(unsigned position) const {
    const DeviceConfig& device = scenario_.devices[position];
    if (device.type == 8) return {position};
    std::vector<unsigned> chip;
    for (unsigned i = 0; i < scenario_.devices.size(); ++i) {
        const DeviceConfig& other = scenario_.devices[i];
        if (other.type == device.type && (other.locid >> 4) == (device.locid >> 4)) {
            chip.push_back(i);
        }
    }
    return chip;
}

void Adapter::unplugChip(unsigned position) {
    for (unsigned i : chipOf(position))
        channels_[i]->unplug();
}

const FaultConfig* Adapter::beginCall(Entry entry, std::optional<uint32_t> size) {
    ensureLoaded();
    for (size_t i = 0; i < scenario_.inject.size(); ++i) {
        const InjectConfig& inject = scenario_.inject[i];
        // The order of the tests matters: only a call the rule concerns raises its counter, and
        // the raised value is what is matched. With "nth" 2 the first such call makes it 1 and
        // passes, the second makes it 2 and injects. A device number beyond the channels is
        // skipped.
        if (inject.when.concerns(entry, size) && inject.when.matches(++injectCounts_[i]) &&
            inject.device < channels_.size()) {
            channels_[inject.device]->injectReceived(inject.data);
        }
    }
    return applyingFault(scenario_.faults, faultCounts_, entry, size);
}

void Adapter::endCall(Entry entry, const LogRecord& record, Status status) {
    // Counts on even while no line is wanted, so a log that starts late begins with a number above
    // 1.
    ++sequence_;
    if (callLog_.wanted()) {
        LogRecord line;
        line["seq"] = sequence_;
        line["call"] = std::string(entryName(entry));
        for (auto& item : record.items())
            line[item.key()] = item.value();
        line["status"] = status;
        line["time_us"] = toMicroseconds(clock_.now());
        // An indent of -1 keeps the record on one line, as JSON Lines needs, and the replace
        // handler substitutes invalid UTF-8 instead of throwing.
        callLog_.append(line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
    }
    vcd_.tail(clock_.now());
    carryState();
}

// After every driver call, so that a process that ends in any way (exit,
// a signal, a crash) leaves the state of its last completed call.
void Adapter::carryState() {
    // After a breakdown there are no channels, and the store would be handed two empty objects.
    if (!store_.persistent() || broken_) return;
    nlohmann::json channels = nlohmann::json::object();
    nlohmann::json transactions = nlohmann::json::object();
    for (const auto& channel : channels_) {
        // A chip that is gone keeps nothing: plugged in again it starts afresh.
        if (!channel->unplugged()) channel->carry(channels, transactions);
    }
    if (auto error = store_.storeCarried(channels, transactions); error && !carryFailed_) {
        complain(*error);
        // No installation resets this, so the message appears once in the adapter's lifetime.
        carryFailed_ = true;
    }
}

int Adapter::loadScenarioText(const char* text) {
    std::lock_guard<std::mutex> lock(mutex_);
    controlInUse();
    if (text == nullptr) {
        lastError_ = "scenario: the text is null";
        return -1;
    }
    // Parsed before anything is touched: a text with an error leaves the running scenario, its
    // handles and its logs as they were.
    auto parsed = parseScenario(text);
    if (auto* error = std::get_if<std::string>(&parsed)) {
        lastError_ = "scenario: " + *error;
        return -1;
    }
    install(std::get<Scenario>(std::move(parsed)));
    // install returns nothing; a state file it could not load shows only in broken_, with the
    // message already in lastError_.
    return broken_ ? -1 : 0;
}

void Adapter::resetToEnvironment() {
    std::lock_guard<std::mutex> lock(mutex_);
    controlInUse();
    loadFromEnvironment();
}

const char* Adapter::lastError() {
    std::lock_guard<std::mutex> lock(mutex_);
    controlInUse();
    // The copy keeps the returned pointer valid when a later driver call changes lastError_; the
    // log, transcript and state texts share this one buffer and overwrite it.
    returnedText_ = lastError_;
    return returnedText_.c_str();
}

const char* Adapter::callLog() {
    std::lock_guard<std::mutex> lock(mutex_);
    // Comes before loading, so that what the loading itself records is kept in memory too.
    controlInUse();
    ensureLoaded();
    returnedText_ = callLog_.text();
    return returnedText_.c_str();
}

const char* Adapter::transcript() {
    std::lock_guard<std::mutex> lock(mutex_);
    controlInUse();
    ensureLoaded();
    returnedText_ = transcript_.text();
    return returnedText_.c_str();
}

// Only the texts in memory go; the sequence number, the clock and the rule counters run on.
void Adapter::clearLogs() {
    std::lock_guard<std::mutex> lock(mutex_);
    controlInUse();
    ensureLoaded();
    callLog_.clearMemory();
    transcript_.clearMemory();
}

const char* Adapter::state() {
    std::lock_guard<std::mutex> lock(mutex_);
    controlInUse();
    ensureLoaded();
    nlohmann::json devices = nlohmann::json::array();
    for (const auto& channel : channels_)
        devices.push_back(channel->snapshot());
    nlohmann::json state = {
        {"time_us", toMicroseconds(clock_.now())}, {"scenario_ok", !broken_}, {"devices", devices}};
    returnedText_ = state.dump();
    return returnedText_.c_str();
}

int Adapter::injectReceived(unsigned device, const unsigned char* bytes, unsigned count) {
    std::lock_guard<std::mutex> lock(mutex_);
    controlInUse();
    ensureLoaded();
    if (device >= channels_.size()) {
        lastError_ = "vd2xx_inject_rx: there is no device " + std::to_string(device);
        return -1;
    }
    // Null with a count of 0 is accepted and injects an empty run of bytes.
    if (bytes == nullptr && count > 0) {
        lastError_ = "vd2xx_inject_rx: the bytes are null";
        return -1;
    }
    channels_[device]->injectReceived(Bytes(bytes, bytes + count));
    return 0;
}

int Adapter::replug(unsigned position) {
    std::lock_guard<std::mutex> lock(mutex_);
    controlInUse();
    ensureLoaded();
    if (position >= channels_.size()) {
        lastError_ = "vd2xx_replug: there is no device " + std::to_string(position);
        return -1;
    }
    if (!channels_[position]->unplugged()) {
        lastError_ = "vd2xx_replug: device " + std::to_string(position) + " is plugged in";
        return -1;
    }
    // A new device at power-up on each channel of the chip: the next
    // FT_CreateDeviceInfoList lists it; the old handles stay dead.
    for (unsigned i : chipOf(position)) {
        // The old channel is moved, not destroyed: list_ still points to it until the next
        // refreshList, and its handle may still be open. Moving the owning pointer leaves the
        // object at its address.
        unpluggedChannels_.push_back(std::move(channels_[i]));
        // Unlike install, this does not call carryOver, so the new channel takes up no saved state
        // here.
        channels_[i] = makeChannel(i);
        channels_[i]->note("the chip was plugged in");
    }
    return 0;
}

// Leaves returnedText_ alone, so reading the clock does not disturb a text returned earlier.
uint64_t Adapter::modeledTimeNs() {
    std::lock_guard<std::mutex> lock(mutex_);
    ensureLoaded();
    return toNanoseconds(clock_.now());
}

}  // namespace vd2xx
