/*
 * Keeps a list of opened channels and lends their handles out one request at a time. A client's
 * open finds or adds an entry and returns its index as the id; run then looks the entry up by that
 * id, reopens the chip if its handle is null, and calls the work. The pool's lock guards the list,
 * each entry's own lock guards its handle and details, and where both are held the pool's is taken
 * first. Entries are never removed, so an id stays valid for the life of the pool.
 */
#include "channels.h"

#include "log.h"

namespace i2cd {

namespace ba = bus_access;

// Called with lock_ held, as it walks the list.
ChannelPool::Held* ChannelPool::find(const std::string& serial) {
    for (auto& held : held_) {
        if (held->serial == serial) return held.get();
    }
    return nullptr;
}

// The pointer may be used after the lock is released: entries are separate heap objects that stay
// in the list, so adding others does not move them.
ChannelPool::Held* ChannelPool::at(uint32_t id) {
    std::lock_guard<std::mutex> guard(lock_);
    return id < held_.size() ? held_[id].get() : nullptr;
}

// Any failure on the way, whether in finding the chip or in opening it, comes back as
// I2C_STATUS_UNPLUGGED with the cause in the message, so the next request tries again.
FT_STATUS ChannelPool::take_up(Held& held, std::string& message) {
    uint32_t index = 0;
    uint32_t bus = 0;
    std::string why;
    FT_STATUS status = ba::resolve_channel(api_, {std::nullopt, held.serial}, index, bus, why);
    if (status == FT_OK) {
        // The name may be another channel's description: only the serial number counts.
        ChannelInfo info = {};
        status = api_.GetChannelInfo(index, &info);
        if (status == FT_OK && ba::record_serial(info) != held.serial) status = FT_DEVICE_NOT_FOUND;
        if (status == FT_OK)
            status = ba::open_channel(api_, index, held.settings, held.handle, why);
        // Read again now that the channel is open. A failure here leaves the earlier details in
        // place and does not undo the open.
        if (status == FT_OK && api_.GetChannelInfo(index, &info) == FT_OK) {
            held.details.type = info.Type;
            held.details.id = info.ID;
            held.details.locId = info.LocId;
            held.details.description = ba::record_description(info);
        }
    }
    if (status == FT_OK) {
        // The chip may come back under another bus number, so this is renewed each time.
        held.details.bus = bus;
        log_line("channel " + held.serial + " (bus " + std::to_string(bus) +
                 ") set up: " + ba::describe(held.settings));
        return FT_OK;
    }
    message = "the chip " + held.serial + " is not there" + (why.empty() ? "" : " (" + why + ")") +
              ": the daemon takes it up again when it comes back";
    return I2C_STATUS_UNPLUGGED;
}

void ChannelPool::hold(const std::string& serial, const ba::Settings& settings) {
    std::lock_guard<std::mutex> guard(lock_);
    auto held = std::make_unique<Held>();
    held->serial = serial;
    held->settings = ba::completed(settings);
    held->details.serial = serial;
    held->details.settings = held->settings;
    std::string message;
    // A missing chip is only logged; the entry is kept with a null handle, and the first open or
    // run that needs it tries again.
    if (take_up(*held, message) != FT_OK) log_line(message);
    held_.push_back(std::move(held));
}

FT_STATUS ChannelPool::open(const ba::BusChoice& choice, const ba::Settings& asked, uint32_t& id,
                            ba::ChannelDetails& details, std::string& message) {
    std::lock_guard<std::mutex> guard(lock_);
    // A held serial number skips the resolution, which would fail while its chip is unplugged; the
    // entry's null handle leads to take_up instead.
    Held* held = choice.name.empty() ? nullptr : find(choice.name);
    uint32_t index = 0;
    uint32_t bus = 0;
    std::string serial;
    if (held == nullptr) {
        const FT_STATUS resolved = ba::resolve_channel(api_, choice, index, bus, message);
        if (resolved != FT_OK) return resolved;
        ChannelInfo info = {};
        const FT_STATUS listed = api_.GetChannelInfo(index, &info);
        if (listed != FT_OK) {
            message = "the record of channel " + std::to_string(index) + " cannot be read";
            return listed;
        }
        serial = ba::record_serial(info);
        // The serial number is the key by which an entry is found again, so a channel without one
        // cannot be held.
        if (serial.empty()) {
            message = "the channel with the bus number " + std::to_string(bus) +
                      " has no serial number that the driver shows (another process may hold it)";
            return FT_DEVICE_NOT_OPENED;
        }
        // The choice may have been a bus number or a description of a channel already held; a
        // second entry would open the same chip twice.
        held = find(serial);
    }
    if (held != nullptr) {
        const std::string conflict = ba::settings_conflict(held->settings, asked);
        if (!conflict.empty()) {
            message = "channel " + held->serial + " is set up for its other clients: " + conflict;
            return FT_DEVICE_NOT_OPENED;
        }
        // Waits for a request running on this channel, since take_up replaces the handle and the
        // details copied below.
        std::lock_guard<std::mutex> channel(held->lock);
        if (held->handle == nullptr) {
            const FT_STATUS back = take_up(*held, message);
            if (back != FT_OK) return back;
        }
        id = 0;
        // Ends without a bounds check because `held` came from this list.
        while (held_[id].get() != held)
            ++id;
        details = held->details;
        return FT_OK;
    }
    auto fresh = std::make_unique<Held>();
    fresh->serial = serial;
    fresh->settings = ba::completed(asked);
    // The entry joins the list only after the chip has opened, so a failed open leaves no id
    // behind.
    const FT_STATUS opened = ba::open_channel(api_, index, fresh->settings, fresh->handle, message);
    if (opened != FT_OK) return opened;
    ChannelInfo info = {};
    if (api_.GetChannelInfo(index, &info) == FT_OK) {
        fresh->details.type = info.Type;
        fresh->details.id = info.ID;
        fresh->details.locId = info.LocId;
        fresh->details.description = ba::record_description(info);
    }
    fresh->details.bus = bus;
    fresh->details.serial = serial;
    fresh->details.settings = fresh->settings;
    log_line("channel " + serial + " (bus " + std::to_string(bus) +
             ") set up for a client: " + ba::describe(fresh->settings));
    details = fresh->details;
    id = static_cast<uint32_t>(held_.size());
    held_.push_back(std::move(fresh));
    return FT_OK;
}

// `work` runs with the channel's lock held, so it must not call back into the pool: run on the
// same channel would lock a mutex this thread already owns, and open would take the two locks in
// the opposite order. When `ran` is false, the status comes from the pool and not from the work.
FT_STATUS ChannelPool::run(uint32_t id, const std::function<FT_STATUS(FT_HANDLE)>& work, bool& ran,
                           std::string& message) {
    ran = false;
    Held* held = at(id);
    if (held == nullptr) {
        message = "no channel has the id " + std::to_string(id);
        return FT_INVALID_HANDLE;
    }
    std::lock_guard<std::mutex> guard(held->lock);
    if (held->handle == nullptr) {
        const FT_STATUS back = take_up(*held, message);
        if (back != FT_OK) return back;
    }
    ran = true;
    const FT_STATUS status = work(held->handle);
    // Only this status closes the channel; after any other failure the handle stays open for the
    // next request.
    if (status == I2C_STATUS_UNPLUGGED) {
        log_line("the chip " + held->serial + " was unplugged: channel closed until it comes back");
        api_.CloseChannel(held->handle);
        held->handle = nullptr;
        message = "the chip " + held->serial + " was unplugged";
    }
    return status;
}

ba::Listing ChannelPool::list(const ba::BusChoice& choice) {
    std::lock_guard<std::mutex> guard(lock_);
    return ba::list_channels(api_, choice, [this](const std::string& serial) {
        const Held* held = find(serial);
        return held != nullptr && held->handle != nullptr;
    });
}

// The entry is looked up here as well as in run because the work needs its settings. If the chip
// was away, run has just opened it, and the work then sets it up once more.
FT_STATUS ChannelPool::set_up_again(uint32_t id, bool& ran, std::string& message) {
    Held* held = at(id);
    if (held == nullptr) {
        ran = false;
        message = "no channel has the id " + std::to_string(id);
        return FT_INVALID_HANDLE;
    }
    return run(
        id,
        [&](FT_HANDLE handle) {
            const FT_STATUS status = ba::set_up_channel(api_, handle, held->settings, message);
            if (status == FT_OK) log_line("channel " + held->serial + " set up again");
            return status;
        },
        ran, message);
}

void ChannelPool::close_all() {
    std::lock_guard<std::mutex> guard(lock_);
    for (auto& held : held_) {
        std::lock_guard<std::mutex> channel(held->lock);
        if (held->handle != nullptr) api_.CloseChannel(held->handle);
        // The entry stays with a null handle, so a run after this would open the chip again.
        held->handle = nullptr;
    }
}

}  // namespace i2cd
