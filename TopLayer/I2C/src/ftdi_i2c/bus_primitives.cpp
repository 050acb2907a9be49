// Bus conditions and byte primitives: start, stop, one byte out with the
// device's acknowledge, one byte in with the master's acknowledge, and the
// address byte. Each builds its stream in a fixed local buffer and hands it to
// one channel write.
#include <cstdint>

#include "i2c.h"
#include "i2c_streams.h"
#include "infra.h"
#include "mid.h"

using namespace i2c_stream;

namespace {

// Writes a start or stop stream; the count written is not looked at.
FT_STATUS writeCondition(FT_HANDLE handle, const uint8_t* stream) {
    uint32_t written = 0;
    return FT_Channel_Write(PROTOCOL_I2C, handle, CONDITION_LENGTH, stream, &written);
}

// Writes a 12-byte byte-primitive stream and reads the engine's one-byte
// answer, waiting `waitMs` in between. Driver failures pass through the hook;
// a short write or a read that delivers nothing gives FT_IO_ERROR.
FT_STATUS exchangeBytePrimitive(FT_HANDLE handle, const uint8_t* stream, uint32_t waitMs,
                                uint8_t* answer) {
    uint32_t written = 0;
    FT_STATUS status =
        FT_Channel_Write(PROTOCOL_I2C, handle, BYTE_PRIMITIVE_LENGTH, stream, &written);
    if (status != FT_OK) {
        Infra_DbgPrintStatus(status);
        return status;
    }
    if (written < BYTE_PRIMITIVE_LENGTH) return FT_IO_ERROR;

    if (waitMs != 0) Infra_Sleep(waitMs);

    uint32_t delivered = 0;
    status = FT_Channel_Read(PROTOCOL_I2C, handle, 1, answer, &delivered);
    if (status != FT_OK) {
        Infra_DbgPrintStatus(status);
        return status;
    }
    if (delivered < 1) return FT_IO_ERROR;
    return FT_OK;
}

// The device needs a moment to put its acknowledge in the engine's answer.
constexpr uint32_t ACK_WAIT_MS = 1;

}  // namespace

FT_STATUS I2C_Start(FT_HANDLE handle) {
    uint8_t stream[CONDITION_LENGTH];
    appendStart(stream);
    return writeCondition(handle, stream);
}

FT_STATUS I2C_Stop(FT_HANDLE handle) {
    uint8_t stream[CONDITION_LENGTH];
    appendStop(stream);
    return writeCondition(handle, stream);
}

FT_STATUS I2C_Write8bitsAndGetAck(FT_HANDLE handle, uint8_t value, uint8_t* nack) {
    uint8_t stream[BYTE_PRIMITIVE_LENGTH];
    appendWriteBytePrimitive(stream, value);

    uint8_t answer = 0;
    const FT_STATUS status = exchangeBytePrimitive(handle, stream, ACK_WAIT_MS, &answer);
    if (status != FT_OK) return status;

    *nack = answer & ACK_BIT_MASK;
    return FT_OK;
}

FT_STATUS I2C_Read8bitsAndGiveAck(FT_HANDLE handle, uint8_t* received, uint8_t giveAck) {
    uint8_t stream[BYTE_PRIMITIVE_LENGTH];
    appendReadBytePrimitive(stream, ackOutOpcode(I2C_ThreePhaseInEffect(handle)),
                            giveAck != 0 ? MASTER_ACK : MASTER_NACK);

    uint8_t answer = 0;
    const FT_STATUS status = exchangeBytePrimitive(handle, stream, 0, &answer);
    if (status != FT_OK) return status;

    *received = answer;
    return FT_OK;
}

FT_STATUS I2C_WriteDeviceAddress(FT_HANDLE handle, uint32_t address, uint8_t isRead, uint8_t tenBit,
                                 uint8_t* nack) {
    if (tenBit != 0) return FT_NOT_SUPPORTED;

    const FT_STATUS status =
        I2C_Write8bitsAndGetAck(handle, addressByte(address, isRead != 0), nack);
    if (status != FT_OK) {
        Infra_DbgPrintStatus(status);
        return status;
    }
    return FT_OK;
}
