/*
 * Answers questions about bus and channel numbers through one interface, either by calling the
 * library's function pointers or from a recorded Listing. list_channels asks the library and
 * stores each status with its value; ListedNumbering later repeats them, copying a value out only
 * when its status is FT_OK. Recording and replay both pick the choice's bus with bus_of_choice, so
 * a Listing must be replayed with the choice it was made for.
 */
#include "listing.h"

namespace bus_access {
namespace {

// The bus whose channel index a choice needs: the one named, the number
// given, or the first.
uint32_t bus_of_choice(const Listing& listing, const BusChoice& choice) {
    // A name wins over a number. foundBus means something only after a successful find_bus, so the
    // name must be resolved before this is called. Without a name, a given bus 5 yields 5 and an
    // empty choice yields listing.first.
    if (!choice.name.empty()) return listing.foundBus;
    return choice.bus ? *choice.bus : listing.first;
}

class LibraryNumbering final : public Numbering {
  public:
    explicit LibraryNumbering(const LibraryApi& api) : api_(api) {}

    FT_STATUS first_bus(uint32_t* first) override {
        // The three bus functions may be absent from the table and then report FT_NOT_SUPPORTED.
        // The channel count and record functions are called directly, so their pointers must be
        // set.
        if (api_.GetFirstBus == nullptr) return FT_NOT_SUPPORTED;
        return api_.GetFirstBus(first);
    }
    FT_STATUS find_bus(const std::string& name, uint32_t* bus) override {
        if (api_.FindBus == nullptr) return FT_NOT_SUPPORTED;
        return api_.FindBus(name.c_str(), bus);
    }
    FT_STATUS bus_channel(uint32_t bus, uint32_t* index) override {
        if (api_.BusChannel == nullptr) return FT_NOT_SUPPORTED;
        return api_.BusChannel(bus, index);
    }
    FT_STATUS channel_count(uint32_t* count) override { return api_.GetNumChannels(count); }
    FT_STATUS channel_info(uint32_t index, ChannelInfo* info) override {
        return api_.GetChannelInfo(index, info);
    }
    bool held(uint32_t) const override { return false; }

  private:
    // Held by reference: the LibraryApi must outlive this numbering.
    const LibraryApi& api_;
};

// The answers of one listing. A name or bus other than the choice's is
// answered from the listed channels, as the library would answer from the
// same records.
class ListedNumbering final : public Numbering {
  public:
    // Members are initialised in the order of their declaration, so bus_ is worked out from
    // listing_ after the move, not from the emptied parameter.
    ListedNumbering(Listing listing, const BusChoice& choice)
        : listing_(std::move(listing)), name_(choice.name), bus_(bus_of_choice(listing_, choice)) {}

    FT_STATUS first_bus(uint32_t* first) override {
        if (first == nullptr) return FT_INVALID_PARAMETER;
        if (listing_.firstStatus == FT_OK) *first = listing_.first;
        return listing_.firstStatus;
    }
    FT_STATUS find_bus(const std::string& name, uint32_t* bus) override {
        if (bus == nullptr || name.empty()) return FT_INVALID_PARAMETER;
        // The choice's own name repeats the recorded answer, failures included; any other name is
        // searched for in the records.
        if (name == name_) {
            if (listing_.findStatus == FT_OK) *bus = listing_.foundBus;
            return listing_.findStatus;
        }
        uint32_t matches = 0;
        for (const ListedChannel& channel : listing_.channels) {
            if (channel.infoStatus != FT_OK || !channel.bus) continue;
            // A channel whose serial and description both match counts once. Two channels sharing
            // a description make 2 matches and FT_INVALID_ARGS, so *bus is meaningful only with
            // FT_OK.
            if (record_serial(channel.info) == name || record_description(channel.info) == name) {
                ++matches;
                *bus = *channel.bus;
            }
        }
        if (matches == 0) return FT_DEVICE_NOT_FOUND;
        return matches == 1 ? FT_OK : FT_INVALID_ARGS;
    }
    FT_STATUS bus_channel(uint32_t bus, uint32_t* index) override {
        if (index == nullptr) return FT_INVALID_PARAMETER;
        // After a failed name lookup no mapping was recorded, and mapStatus and mappedIndex keep
        // their defaults. Without the findStatus test, bus 0 would be answered as channel 0 with
        // FT_OK.
        if (bus == bus_ && (name_.empty() || listing_.findStatus == FT_OK)) {
            if (listing_.mapStatus == FT_OK) *index = listing_.mappedIndex;
            return listing_.mapStatus;
        }
        for (size_t i = 0; i < listing_.channels.size(); ++i) {
            // An empty optional equals no number, so channels without a bus are passed over.
            if (listing_.channels[i].bus == bus) {
                *index = static_cast<uint32_t>(i);
                return FT_OK;
            }
        }
        return FT_DEVICE_NOT_FOUND;
    }
    FT_STATUS channel_count(uint32_t* count) override {
        if (count == nullptr) return FT_INVALID_PARAMETER;
        if (listing_.countStatus == FT_OK) *count = static_cast<uint32_t>(listing_.channels.size());
        return listing_.countStatus;
    }
    FT_STATUS channel_info(uint32_t index, ChannelInfo* info) override {
        if (info == nullptr) return FT_INVALID_PARAMETER;
        if (index >= listing_.channels.size()) return FT_DEVICE_NOT_FOUND;
        const ListedChannel& channel = listing_.channels[index];
        if (channel.infoStatus == FT_OK) *info = channel.info;
        return channel.infoStatus;
    }
    bool held(uint32_t index) const override {
        return index < listing_.channels.size() && listing_.channels[index].held;
    }

  private:
    Listing listing_;
    std::string name_;
    uint32_t bus_;
};

}  // namespace

Listing list_channels(const LibraryApi& api, const BusChoice& choice,
                      const std::function<bool(const std::string&)>& held) {
    LibraryNumbering library(api);
    Listing listing;
    listing.firstStatus = library.first_bus(&listing.first);
    uint32_t count = 0;
    listing.countStatus = library.channel_count(&count);
    if (listing.countStatus == FT_OK) {
        listing.channels.reserve(count);
        for (uint32_t index = 0; index < count; ++index) {
            ListedChannel channel;
            channel.infoStatus = library.channel_info(index, &channel.info);
            channel.info.ftHandle = nullptr;  // a handle means nothing in another process
            uint32_t mapped = 0;
            // A bus number is kept only if it maps back to its channel: with first 3, channel 2 is
            // tried as bus 5, and bus 5 must lead to index 2.
            if (listing.firstStatus == FT_OK &&
                library.bus_channel(listing.first + index, &mapped) == FT_OK && mapped == index) {
                channel.bus = listing.first + index;
            }
            channel.held = held && channel.infoStatus == FT_OK &&
                           !record_serial(channel.info).empty() &&
                           held(record_serial(channel.info));
            listing.channels.push_back(channel);
        }
    }
    // This must precede the mapping, which reads foundBus. If the name is not found there is no
    // bus to map, and findStatus alone carries the failure.
    if (!choice.name.empty()) listing.findStatus = library.find_bus(choice.name, &listing.foundBus);
    if (choice.name.empty() || listing.findStatus == FT_OK) {
        listing.mapStatus =
            library.bus_channel(bus_of_choice(listing, choice), &listing.mappedIndex);
    }
    return listing;
}

std::unique_ptr<Numbering> numbering_in_process(const LibraryApi& api) {
    return std::make_unique<LibraryNumbering>(api);
}

std::unique_ptr<Numbering> numbering_of(Listing listing, const BusChoice& choice) {
    return std::make_unique<ListedNumbering>(std::move(listing), choice);
}

}  // namespace bus_access
