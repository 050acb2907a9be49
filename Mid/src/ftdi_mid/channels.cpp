// Channel enumeration, open, close and raw I/O.
//
// Every count, information or open call has the driver build its device list
// afresh, so an index always refers to the devices attached at that moment.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <mutex>

#include "command_io.h"
#include "infra.h"
#include "mid.h"

namespace {

// Held from the driver's list to the record of the handle opened (and from a
// handle's record to its close). The driver lists a channel this process has
// open without its location; the handle record puts it back. A list made
// while another thread's open has the device but not yet its record would
// leave that channel out, and every later index would point one channel
// further.
std::mutex& channelListLock() {
    static std::mutex lock;
    return lock;
}

// The most records a device list is given room for: more than eight USB buses
// full of four-channel chips. A driver that reports more devices is read as
// listing its first MAX_DEVICE_RECORDS, so that its count cannot size the
// buffer (4 billion records would be 400 GB) or the walk over it.
constexpr uint32_t MAX_DEVICE_RECORDS = 4096;

// Takes a device-list buffer for the `devices` that the driver reported, at
// most MAX_DEVICE_RECORDS, and says how many records it holds; null when the
// heap has none. The records start zeroed: one that the driver claims to have
// filled but did not reads as a device of type 0, which has no MPSSE engine.
ChannelInfo* allocateDeviceList(uint32_t devices, uint32_t* room) {
    *room = std::min(devices, MAX_DEVICE_RECORDS);
    void* block = Infra_Malloc(size_t{*room} * sizeof(ChannelInfo));
    if (block != nullptr) std::memset(block, 0, size_t{*room} * sizeof(ChannelInfo));
    return static_cast<ChannelInfo*>(block);
}

// Has the driver fill `list` with room for `room` records. The count of
// records filled is bounded by the room: a driver that reports more has filled
// at most what fits.
FT_STATUS fillDeviceList(ChannelInfo* list, uint32_t room, uint32_t* filled) {
    *filled = room;
    const FT_STATUS status = varFunctionPtrLst.FT_GetDeviceInfoList(list, filled);
    *filled = std::min(*filled, room);
    return status;
}

// Whether a record of the driver's list is an MPSSE-capable channel. The
// driver returns no location for a device that is open: for a channel this
// library opened, the location it had then stands in, so that an open channel
// keeps its place in the count and the index. A device open in another process
// comes back with every field empty and does not count.
bool isChannel(const ChannelInfo& record) {
    Mid_HandleRecord known;
    if (record.LocId != 0 || !Mid_LookUpHandle(record.ftHandle, &known)) {
        return Mid_CheckMPSSEAvailable(record);
    }
    ChannelInfo located = record;
    located.LocId = known.locId;
    return Mid_CheckMPSSEAvailable(located);
}

// Finds the record of channel `index` (counted from 1 over the MPSSE-capable
// records) and its position in the driver's whole list.
FT_STATUS findChannel(uint32_t index, ChannelInfo* found, uint32_t* deviceNumber) {
    uint32_t devices = 0;
    FT_STATUS status = varFunctionPtrLst.FT_CreateDeviceInfoList(&devices);
    if (status != FT_OK) {
        Infra_DbgPrintStatus(status);
        return status;
    }
    if (devices < index) return FT_INVALID_HANDLE;

    uint32_t room = 0;
    ChannelInfo* list = allocateDeviceList(devices, &room);
    if (list == nullptr) return FT_INSUFFICIENT_RESOURCES;
    status = fillDeviceList(list, room, &devices);
    if (status != FT_OK) {
        Infra_DbgPrintStatus(status);
        Infra_Free(list);
        return status;
    }

    // An index beyond the capable channels is no channel at all: reporting
    // success here would hand the caller a handle that was never opened.
    status = FT_INVALID_HANDLE;
    uint32_t capable = 0;
    for (uint32_t position = 0; position < devices; ++position) {
        if (isChannel(list[position]) && ++capable == index) {
            std::memcpy(found, &list[position], sizeof(ChannelInfo));
            *deviceNumber = position;
            status = FT_OK;
            break;
        }
    }
    Infra_Free(list);
    return status;
}

}  // namespace

bool Mid_CheckMPSSEAvailable(ChannelInfo record) {
    return Mid_HasEngineAt(*Mid_ChipProfileOf(record.Type), record.LocId);
}

FT_STATUS FT_GetNumChannels(uint32_t /*protocol*/, uint32_t* numChannels) {
    const std::lock_guard<std::mutex> listed(channelListLock());
    *numChannels = 0;
    uint32_t devices = 0;
    FT_STATUS status = varFunctionPtrLst.FT_CreateDeviceInfoList(&devices);
    if (status != FT_OK) {
        *numChannels = devices;
        return status;
    }
    if (devices == 0) return FT_OK;

    uint32_t room = 0;
    ChannelInfo* list = allocateDeviceList(devices, &room);
    if (list == nullptr) return FT_INSUFFICIENT_RESOURCES;
    status = fillDeviceList(list, room, &devices);
    if (status == FT_OK) {
        for (uint32_t position = 0; position < devices; ++position) {
            if (isChannel(list[position])) ++*numChannels;
        }
    }
    Infra_Free(list);
    return status;
}

FT_STATUS FT_GetChannelInfo(uint32_t /*protocol*/, uint32_t index, ChannelInfo* chanInfo) {
    const std::lock_guard<std::mutex> listed(channelListLock());
    ChannelInfo record;
    uint32_t deviceNumber = 0;
    const FT_STATUS status = findChannel(index, &record, &deviceNumber);
    if (status == FT_OK) std::memcpy(chanInfo, &record, sizeof(ChannelInfo));
    return status;
}

FT_STATUS FT_OpenChannel(uint32_t /*protocol*/, uint32_t index, FT_HANDLE* handle) {
    const std::lock_guard<std::mutex> listed(channelListLock());
    ChannelInfo record;
    uint32_t deviceNumber = 0;
    FT_STATUS status = findChannel(index, &record, &deviceNumber);
    if (status != FT_OK) return status;
    FT_HANDLE opened = *handle;
    status = varFunctionPtrLst.FT_Open(static_cast<int>(deviceNumber), &opened);
    if (status != FT_OK) {
        *handle = opened;
        return status;
    }
    // A channel the library cannot keep a record of is not handed out: it is
    // closed again, and the caller's handle stays as it was.
    if (Mid_RememberHandle(opened, record.LocId) != FT_OK) {
        varFunctionPtrLst.FT_Close(opened);
        return FT_INSUFFICIENT_RESOURCES;
    }
    *handle = opened;
    return FT_OK;
}

FT_STATUS FT_CloseChannel(uint32_t /*protocol*/, FT_HANDLE handle) {
    // Forgotten before the driver lets go of it, so that another thread's
    // open, which may be given the same value, keeps the record it makes.
    const std::lock_guard<std::mutex> listed(channelListLock());
    Mid_ForgetHandle(handle);
    return varFunctionPtrLst.FT_Close(handle);
}

// The driver lists a device that this process has open with its handle in
// the record, and an unplugged chip not at all: a fresh list without the
// handle tells that the chip is gone. A list that cannot be made tells
// nothing, and the driver's failure stands.
FT_STATUS Mid_AfterDriverFailure(FT_HANDLE handle, FT_STATUS status) {
    Mid_HandleRecord known;
    if (!Mid_LookUpHandle(handle, &known) || !known.learnsUnplugging) return status;
    const std::lock_guard<std::mutex> listed(channelListLock());
    uint32_t devices = 0;
    if (varFunctionPtrLst.FT_CreateDeviceInfoList(&devices) != FT_OK) return status;
    bool found = false;
    if (devices > 0) {
        uint32_t room = 0;
        ChannelInfo* list = allocateDeviceList(devices, &room);
        if (list == nullptr) return status;
        const bool read = fillDeviceList(list, room, &devices) == FT_OK;
        for (uint32_t position = 0; read && position < devices && !found; ++position) {
            found = list[position].ftHandle == handle;
        }
        Infra_Free(list);
        if (!read) return status;
    }
    if (found) return status;
    Mid_NoteUnplugged(handle);
    return I2C_STATUS_UNPLUGGED;
}

FT_STATUS FT_Channel_Read(uint32_t /*protocol*/, FT_HANDLE handle, uint32_t size, uint8_t* buffer,
                          uint32_t* transferred) {
    return mid::readBytes(handle, buffer, size, transferred);
}

FT_STATUS FT_Channel_Write(uint32_t /*protocol*/, FT_HANDLE handle, uint32_t size,
                           const uint8_t* buffer, uint32_t* transferred) {
    // Raw bytes of the I2C layer leave the bus in a state only the writer knows.
    Mid_NoteBusSettled(handle, false);
    return mid::writeBytes(handle, buffer, size, transferred);
}
