// The driver's 16 entry points. Each logs its arguments by name, checks its
// handle (status 1 for a handle that is not open) and its pointers, and
// hands the work to the channel.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "adapter.h"
#include "driver_interface/d2xx_entry_points.h"
#include "hex.h"

using vd2xx::Adapter;
using vd2xx::Channel;
using vd2xx::DeviceRecord;
using vd2xx::Entry;
using vd2xx::FaultConfig;
using vd2xx::Handle;
using vd2xx::LogRecord;
using vd2xx::Status;

namespace {

uintptr_t number(Handle handle) {
    return reinterpret_cast<uintptr_t>(handle);
}

// The count a call reports under an "overstate" fault: `limit` (or the true
// count, for calls that no caller's limit bounds) plus the fault's excess.
uint32_t reported(const FaultConfig* fault, uint32_t truth, uint32_t limit) {
    if (fault == nullptr || !fault->overstate) return truth;
    const uint64_t value = uint64_t{limit} + *fault->overstate;
    return value > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(value);
}

// Runs `work` on the open channel behind `handle`, or fails with status 1.
template <typename Work>
Status onChannel(Handle handle, Work work) {
    Channel* channel = Adapter::instance().openChannel(handle);
    if (channel == nullptr) return vd2xx::kInvalidHandle;
    return work(*channel);
}

}  // namespace

Status D2XX_STANDIN_CALL FT_GetLibraryVersion(uint32_t* version) {
    return Adapter::instance().call(Entry::GetLibraryVersion, {},
                                    [&](const FaultConfig*, LogRecord& log) {
                                        if (version == nullptr) return vd2xx::kInvalidParameter;
                                        *version = 0x00010000;
                                        log["version"] = *version;
                                        return vd2xx::kOk;
                                    });
}

Status D2XX_STANDIN_CALL FT_CreateDeviceInfoList(uint32_t* count) {
    return Adapter::instance().call(
        Entry::CreateDeviceInfoList, {}, [&](const FaultConfig* fault, LogRecord& log) {
            if (count == nullptr) return vd2xx::kInvalidParameter;
            const auto devices = static_cast<uint32_t>(Adapter::instance().channelCount());
            *count = reported(fault, devices, devices);
            log["count"] = *count;
            return vd2xx::kOk;
        });
}

Status D2XX_STANDIN_CALL FT_GetDeviceInfoList(DeviceRecord* list, uint32_t* count) {
    LogRecord args;
    if (count != nullptr) args["room"] = *count;
    return Adapter::instance().call(
        Entry::GetDeviceInfoList, args, [&](const FaultConfig* fault, LogRecord& log) {
            if (list == nullptr || count == nullptr) return vd2xx::kInvalidParameter;
            Adapter& adapter = Adapter::instance();
            const uint32_t room = *count;
            const uint32_t filled = std::min(room, static_cast<uint32_t>(adapter.channelCount()));
            for (uint32_t i = 0; i < filled; ++i) {
                list[i] = adapter.channelAt(static_cast<int>(i))->record();
            }
            *count = reported(fault, filled, room);
            log["count"] = *count;
            return vd2xx::kOk;
        });
}

Status D2XX_STANDIN_CALL FT_Open(int deviceNumber, Handle* handle) {
    return Adapter::instance().call(
        Entry::Open, {{"index", deviceNumber}}, [&](const FaultConfig*, LogRecord& log) {
            if (handle == nullptr) return vd2xx::kInvalidParameter;
            Channel* channel = Adapter::instance().channelAt(deviceNumber);
            if (channel == nullptr) return vd2xx::kDeviceNotFound;
            const Status status = channel->open(handle);
            if (status == vd2xx::kOk) log["handle"] = number(*handle);
            return status;
        });
}

Status D2XX_STANDIN_CALL FT_Close(Handle handle) {
    return Adapter::instance().call(
        Entry::Close, {{"handle", number(handle)}}, [&](const FaultConfig*, LogRecord&) {
            return onChannel(handle, [](Channel& c) { return c.close(); });
        });
}

Status D2XX_STANDIN_CALL FT_ResetDevice(Handle handle) {
    return Adapter::instance().call(
        Entry::ResetDevice, {{"handle", number(handle)}}, [&](const FaultConfig*, LogRecord&) {
            return onChannel(handle, [](Channel& c) { return c.resetDevice(); });
        });
}

Status D2XX_STANDIN_CALL FT_Purge(Handle handle, uint32_t mask) {
    return Adapter::instance().call(Entry::Purge, {{"handle", number(handle)}, {"mask", mask}},
                                    [&](const FaultConfig*, LogRecord&) {
                                        return onChannel(handle,
                                                         [&](Channel& c) { return c.purge(mask); });
                                    });
}

Status D2XX_STANDIN_CALL FT_SetUSBParameters(Handle handle, uint32_t inSize, uint32_t outSize) {
    return Adapter::instance().call(
        Entry::SetUSBParameters, {{"handle", number(handle)}, {"in", inSize}, {"out", outSize}},
        [&](const FaultConfig*, LogRecord&) {
            return onChannel(handle,
                             [&](Channel& c) { return c.setUsbParameters(inSize, outSize); });
        });
}

Status D2XX_STANDIN_CALL FT_SetChars(Handle handle, uint8_t eventChar, uint8_t eventEnable,
                                     uint8_t errorChar, uint8_t errorEnable) {
    return Adapter::instance().call(Entry::SetChars,
                                    {{"handle", number(handle)},
                                     {"event", eventChar},
                                     {"event_enable", eventEnable},
                                     {"error", errorChar},
                                     {"error_enable", errorEnable}},
                                    [&](const FaultConfig*, LogRecord&) {
                                        return onChannel(handle, [&](Channel& c) {
                                            return c.setChars(eventChar, eventEnable, errorChar,
                                                              errorEnable);
                                        });
                                    });
}

Status D2XX_STANDIN_CALL FT_SetTimeouts(Handle handle, uint32_t readMs, uint32_t writeMs) {
    return Adapter::instance().call(
        Entry::SetTimeouts, {{"handle", number(handle)}, {"read", readMs}, {"write", writeMs}},
        [&](const FaultConfig*, LogRecord&) {
            return onChannel(handle, [&](Channel& c) { return c.setTimeouts(readMs, writeMs); });
        });
}

Status D2XX_STANDIN_CALL FT_SetLatencyTimer(Handle handle, uint8_t ms) {
    return Adapter::instance().call(
        Entry::SetLatencyTimer, {{"handle", number(handle)}, {"ms", ms}},
        [&](const FaultConfig*, LogRecord&) {
            return onChannel(handle, [&](Channel& c) { return c.setLatencyTimer(ms); });
        });
}

Status D2XX_STANDIN_CALL FT_SetBitMode(Handle handle, uint8_t mask, uint8_t mode) {
    return Adapter::instance().call(
        Entry::SetBitMode, {{"handle", number(handle)}, {"mask", mask}, {"mode", mode}},
        [&](const FaultConfig*, LogRecord&) {
            return onChannel(handle, [&](Channel& c) { return c.setBitMode(mask, mode); });
        });
}

Status D2XX_STANDIN_CALL FT_GetQueueStatus(Handle handle, uint32_t* waiting) {
    return Adapter::instance().call(Entry::GetQueueStatus, {{"handle", number(handle)}},
                                    [&](const FaultConfig* fault, LogRecord& log) {
                                        return onChannel(handle, [&](Channel& c) {
                                            if (waiting == nullptr) return vd2xx::kInvalidParameter;
                                            const Status status = c.queueStatus(waiting);
                                            *waiting = reported(fault, *waiting, *waiting);
                                            log["waiting"] = *waiting;
                                            return status;
                                        });
                                    });
}

Status D2XX_STANDIN_CALL FT_Read(Handle handle, void* buffer, uint32_t wanted, uint32_t* got) {
    return Adapter::instance().call(
        Entry::Read, {{"handle", number(handle)}, {"wanted", wanted}},
        [&](const FaultConfig* fault, LogRecord& log) {
            return onChannel(handle, [&](Channel& c) {
                if ((buffer == nullptr && wanted > 0) || got == nullptr) {
                    return vd2xx::kInvalidParameter;
                }
                const uint32_t limit =
                    fault != nullptr && fault->deliver ? *fault->deliver : wanted;
                auto* bytes = static_cast<uint8_t*>(buffer);
                const Status status = c.read(bytes, wanted, limit, got);
                log["data"] = vd2xx::toHex(bytes, *got);
                *got = reported(fault, *got, wanted);
                log["got"] = *got;
                return status;
            });
        },
        wanted);
}

Status D2XX_STANDIN_CALL FT_Write(Handle handle, void* buffer, uint32_t count, uint32_t* sent) {
    LogRecord args = {{"handle", number(handle)}, {"count", count}};
    if (buffer != nullptr) args["data"] = vd2xx::toHex(static_cast<uint8_t*>(buffer), count);
    return Adapter::instance().call(
        Entry::Write, args,
        [&](const FaultConfig* fault, LogRecord& log) {
            return onChannel(handle, [&](Channel& c) {
                if ((buffer == nullptr && count > 0) || sent == nullptr) {
                    return vd2xx::kInvalidParameter;
                }
                const uint32_t taken =
                    fault != nullptr && fault->take ? std::min(*fault->take, count) : count;
                const Status status = c.write(static_cast<const uint8_t*>(buffer), taken, sent);
                *sent = reported(fault, *sent, count);
                log["sent"] = *sent;
                return status;
            });
        },
        count);
}

Status D2XX_STANDIN_CALL FT_GetDeviceInfo(Handle handle, uint32_t* type, uint32_t* id, char* serial,
                                          char* description, void* /*reserved*/) {
    return Adapter::instance().call(
        Entry::GetDeviceInfo, {{"handle", number(handle)}},
        [&](const FaultConfig*, LogRecord& log) {
            return onChannel(handle, [&](Channel& c) {
                c.deviceInfo(type, id, serial, description);
                if (type != nullptr) log["type"] = *type;
                if (id != nullptr) log["id"] = *id;
                if (serial != nullptr)
                    log["serial"] =
                        std::string(serial, ::strnlen(serial, sizeof DeviceRecord{}.SerialNumber));
                if (description != nullptr)
                    log["description"] = std::string(
                        description, ::strnlen(description, sizeof DeviceRecord{}.Description));
                return vd2xx::kOk;
            });
        });
}
