// The driver's 16 entry points. Each opens the call's scope, logs its
// arguments by name, checks its handle (status 1 for a handle that is not
// open) and its pointers, and hands the work to the channel.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <exception>
#include <string>

#include "call_scope.h"
#include "driver_interface/d2xx_entry_points.h"
#include "hex.h"

using vd2xx::CallScope;
using vd2xx::Channel;
using vd2xx::DeviceRecord;
using vd2xx::Entry;
using vd2xx::Handle;
using vd2xx::Status;

namespace {

// Gives the handle as an integer for the log. The handle is only converted, never followed, so a
// stale or made-up value can be logged too.
uintptr_t number(Handle handle) {
    return reinterpret_cast<uintptr_t>(handle);
}

}  // namespace

// Shows the frame the other entry points share. The scope is built outside the try block so that
// the handler can still reach it, and failed() turns a standard exception into a status, since the
// caller expects a status and not a C++ exception.
Status D2XX_STANDIN_CALL FT_GetLibraryVersion(uint32_t* version) {
    CallScope call(Entry::GetLibraryVersion);
    try {
        // A call that is not to run ends here with the scope's own status, before the caller's
        // pointer is looked at or written.
        if (!call.runs()) return call.end();
        if (version == nullptr) return call.end(vd2xx::kInvalidParameter);
        *version = 0x00010000;
        call.log()["version"] = *version;
        return call.end(vd2xx::kOk);
    } catch (const std::exception& e) {
        return call.failed(e);
    }
}

Status D2XX_STANDIN_CALL FT_CreateDeviceInfoList(uint32_t* count) {
    CallScope call(Entry::CreateDeviceInfoList);
    try {
        if (!call.runs()) return call.end();
        if (count == nullptr) return call.end(vd2xx::kInvalidParameter);
        // No other entry point calls refreshList(). FT_GetDeviceInfoList reads the list as it
        // stands.
        const auto devices = static_cast<uint32_t>(call.adapter().refreshList());
        *count = call.reported(devices, devices);
        // Logged after reported(), so the log shows the number the caller receives even where that
        // differs from the list's size.
        call.log()["count"] = *count;
        return call.end(vd2xx::kOk);
    } catch (const std::exception& e) {
        return call.failed(e);
    }
}

Status D2XX_STANDIN_CALL FT_GetDeviceInfoList(DeviceRecord* list, uint32_t* count) {
    CallScope call(Entry::GetDeviceInfoList);
    try {
        // Noted before runs() is asked, so the log has the room even for a call that does not run.
        // The pointer checks come later, hence the null test here.
        if (count != nullptr) call.log()["room"] = *count;
        if (!call.runs()) return call.end();
        if (list == nullptr || count == nullptr) return call.end(vd2xx::kInvalidParameter);
        // Kept aside because *count is both input and output: it is overwritten below, while
        // reported() still needs the original room.
        const uint32_t room = *count;
        const auto devices = static_cast<uint32_t>(call.adapter().listedCount());
        // Too little room is no error: with 3 devices and room for 2, the first 2 records are
        // filled and the call still ends with kOk. With room for 5, 3 are filled and the rest of
        // the array stays untouched.
        const uint32_t filled = std::min(room, devices);
        for (uint32_t i = 0; i < filled; ++i) {
            // The index is below listedCount(), which the unchecked dereference relies on.
            list[i] = call.adapter().listedAt(static_cast<int>(i))->record();
        }
        *count = call.reported(filled, room);
        call.log()["count"] = *count;
        return call.end(vd2xx::kOk);
    } catch (const std::exception& e) {
        return call.failed(e);
    }
}

Status D2XX_STANDIN_CALL FT_Open(int deviceNumber, Handle* handle) {
    CallScope call(Entry::Open);
    try {
        call.log()["index"] = deviceNumber;
        // Looked up before runs() is asked, but a null result is judged only afterwards: a call
        // that does not run ends with the scope's status even when the index is bad.
        Channel* channel = call.listed(deviceNumber);
        if (!call.runs()) return call.end();
        // Comes before the device check, so a null pointer together with an unknown index gives
        // kInvalidParameter, not kDeviceNotFound.
        if (handle == nullptr) return call.end(vd2xx::kInvalidParameter);
        if (channel == nullptr) return call.end(vd2xx::kDeviceNotFound);
        const Status status = channel->open(handle);
        // Only a successful open is taken to have set *handle, so it is not read after any other
        // status.
        if (status == vd2xx::kOk) call.log()["handle"] = number(*handle);
        return call.end(status);
    } catch (const std::exception& e) {
        return call.failed(e);
    }
}

Status D2XX_STANDIN_CALL FT_Close(Handle handle) {
    CallScope call(Entry::Close);
    try {
        // Logged before the lookup, so a call with a handle that is not open still shows which
        // value came in.
        call.log()["handle"] = number(handle);
        Channel* channel = call.channel(handle);
        // The entry points that take a handle do not ask runs() themselves. A null channel is
        // their one sign to stop, and end() without an argument then returns the status the scope
        // holds.
        if (channel == nullptr) return call.end();
        return call.end(channel->close());
    } catch (const std::exception& e) {
        return call.failed(e);
    }
}

Status D2XX_STANDIN_CALL FT_ResetDevice(Handle handle) {
    CallScope call(Entry::ResetDevice);
    try {
        call.log()["handle"] = number(handle);
        Channel* channel = call.channel(handle);
        if (channel == nullptr) return call.end();
        return call.end(channel->resetDevice());
    } catch (const std::exception& e) {
        return call.failed(e);
    }
}

// The mask is passed on whole, unknown bits included. Channel::purge() decides what it empties and
// which status results.
Status D2XX_STANDIN_CALL FT_Purge(Handle handle, uint32_t mask) {
    CallScope call(Entry::Purge);
    try {
        call.log()["handle"] = number(handle);
        call.log()["mask"] = mask;
        Channel* channel = call.channel(handle);
        if (channel == nullptr) return call.end();
        return call.end(channel->purge(mask));
    } catch (const std::exception& e) {
        return call.failed(e);
    }
}

Status D2XX_STANDIN_CALL FT_SetUSBParameters(Handle handle, uint32_t inSize, uint32_t outSize) {
    CallScope call(Entry::SetUSBParameters);
    try {
        call.log()["handle"] = number(handle);
        call.log()["in"] = inSize;
        call.log()["out"] = outSize;
        Channel* channel = call.channel(handle);
        if (channel == nullptr) return call.end();
        return call.end(channel->setUsbParameters(inSize, outSize));
    } catch (const std::exception& e) {
        return call.failed(e);
    }
}

// The two enable values travel as full bytes and are not reduced to 0 or 1 on the way to the
// channel or the log.
Status D2XX_STANDIN_CALL FT_SetChars(Handle handle, uint8_t eventChar, uint8_t eventEnable,
                                     uint8_t errorChar, uint8_t errorEnable) {
    CallScope call(Entry::SetChars);
    try {
        call.log()["handle"] = number(handle);
        call.log()["event"] = eventChar;
        call.log()["event_enable"] = eventEnable;
        call.log()["error"] = errorChar;
        call.log()["error_enable"] = errorEnable;
        Channel* channel = call.channel(handle);
        if (channel == nullptr) return call.end();
        return call.end(channel->setChars(eventChar, eventEnable, errorChar, errorEnable));
    } catch (const std::exception& e) {
        return call.failed(e);
    }
}

// A readMs of 0 does not mean an immediate return: ChannelSettings takes it as waiting without
// limit.
Status D2XX_STANDIN_CALL FT_SetTimeouts(Handle handle, uint32_t readMs, uint32_t writeMs) {
    CallScope call(Entry::SetTimeouts);
    try {
        call.log()["handle"] = number(handle);
        call.log()["read"] = readMs;
        call.log()["write"] = writeMs;
        Channel* channel = call.channel(handle);
        if (channel == nullptr) return call.end();
        return call.end(channel->setTimeouts(readMs, writeMs));
    } catch (const std::exception& e) {
        return call.failed(e);
    }
}

Status D2XX_STANDIN_CALL FT_SetLatencyTimer(Handle handle, uint8_t ms) {
    CallScope call(Entry::SetLatencyTimer);
    try {
        call.log()["handle"] = number(handle);
        call.log()["ms"] = ms;
        Channel* channel = call.channel(handle);
        if (channel == nullptr) return call.end();
        return call.end(channel->setLatencyTimer(ms));
    } catch (const std::exception& e) {
        return call.failed(e);
    }
}

Status D2XX_STANDIN_CALL FT_SetBitMode(Handle handle, uint8_t mask, uint8_t mode) {
    CallScope call(Entry::SetBitMode);
    try {
        call.log()["handle"] = number(handle);
        call.log()["mask"] = mask;
        call.log()["mode"] = mode;
        Channel* channel = call.channel(handle);
        if (channel == nullptr) return call.end();
        return call.end(channel->setBitMode(mask, mode));
    } catch (const std::exception& e) {
        return call.failed(e);
    }
}

Status D2XX_STANDIN_CALL FT_GetQueueStatus(Handle handle, uint32_t* waiting) {
    CallScope call(Entry::GetQueueStatus);
    try {
        call.log()["handle"] = number(handle);
        Channel* channel = call.channel(handle);
        if (channel == nullptr) return call.end();
        if (waiting == nullptr) return call.end(vd2xx::kInvalidParameter);
        // The lines below read *waiting whatever the status is, so queueStatus() has to set it on
        // failure too, or the caller's old value is reported and logged.
        const Status status = channel->queueStatus(waiting);
        *waiting = call.reported(*waiting, *waiting);
        call.log()["waiting"] = *waiting;
        return call.end(status);
    } catch (const std::exception& e) {
        return call.failed(e);
    }
}

Status D2XX_STANDIN_CALL FT_Read(Handle handle, void* buffer, uint32_t wanted, uint32_t* got) {
    CallScope call(Entry::Read, wanted);
    try {
        call.log()["handle"] = number(handle);
        call.log()["wanted"] = wanted;
        Channel* channel = call.channel(handle);
        if (channel == nullptr) return call.end();
        // A null buffer is accepted when no bytes are wanted, but the count pointer is required
        // even then.
        if ((buffer == nullptr && wanted > 0) || got == nullptr) {
            return call.end(vd2xx::kInvalidParameter);
        }
        auto* bytes = static_cast<uint8_t*>(buffer);
        // The limit caps the delivery without changing what was asked for: with 64 wanted and a
        // limit of 10, the channel still sees a request for 64 but hands over at most 10.
        const Status status = channel->read(bytes, wanted, call.deliveryLimit(wanted), got);
        // Must come before reported() replaces *got. Here *got is still the number of bytes really
        // placed in the buffer; if 10 arrived and 64 were reported, dumping afterwards would log
        // 54 bytes that this read never filled.
        call.log()["data"] = vd2xx::toHex(bytes, *got);
        *got = call.reported(*got, wanted);
        call.log()["got"] = *got;
        return call.end(status);
    } catch (const std::exception& e) {
        return call.failed(e);
    }
}

Status D2XX_STANDIN_CALL FT_Write(Handle handle, void* buffer, uint32_t count, uint32_t* sent) {
    CallScope call(Entry::Write, count);
    try {
        call.log()["handle"] = number(handle);
        call.log()["count"] = count;
        const auto* bytes = static_cast<const uint8_t*>(buffer);
        // Logged ahead of the handle check, so data sent to a handle that is not open is recorded
        // as well. The dump covers all count bytes, even if the channel is given fewer below.
        if (bytes != nullptr) call.log()["data"] = vd2xx::toHex(bytes, count);
        Channel* channel = call.channel(handle);
        if (channel == nullptr) return call.end();
        if ((bytes == nullptr && count > 0) || sent == nullptr) {
            return call.end(vd2xx::kInvalidParameter);
        }
        // bytesTaken() sets how much of the buffer the channel sees. If it gives 40 for a count of
        // 100, only the first 40 bytes are written, while reported() still gets the full 100 to go
        // with *sent.
        const Status status = channel->write(bytes, call.bytesTaken(count), sent);
        *sent = call.reported(*sent, count);
        call.log()["sent"] = *sent;
        return call.end(status);
    } catch (const std::exception& e) {
        return call.failed(e);
    }
}

// Each output pointer may be null, and a null one is simply left out of the log. The last
// parameter is neither used nor logged.
Status D2XX_STANDIN_CALL FT_GetDeviceInfo(Handle handle, uint32_t* type, uint32_t* id, char* serial,
                                          char* description, void* /*reserved*/) {
    CallScope call(Entry::GetDeviceInfo);
    try {
        call.log()["handle"] = number(handle);
        Channel* channel = call.channel(handle);
        if (channel == nullptr) return call.end();
        // Returns no status, so once the channel is found the call ends with kOk. The pointers go
        // in unchecked, which leaves the null tests to deviceInfo().
        channel->deviceInfo(type, id, serial, description);
        if (type != nullptr) call.log()["type"] = *type;
        if (id != nullptr) call.log()["id"] = *id;
        if (serial != nullptr) {
            // The length is bounded by the record's field, so text that fills it without a
            // terminator is not read past its end. The sizeof operand is not evaluated, so no
            // record is built.
            call.log()["serial"] =
                std::string(serial, ::strnlen(serial, sizeof DeviceRecord{}.SerialNumber));
        }
        if (description != nullptr) {
            // Uses the description field's own size as its bound, so each text follows
            // DeviceRecord separately if one of the fields changes length.
            call.log()["description"] =
                std::string(description, ::strnlen(description, sizeof DeviceRecord{}.Description));
        }
        return call.end(vd2xx::kOk);
    } catch (const std::exception& e) {
        return call.failed(e);
    }
}
