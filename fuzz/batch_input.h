// The `batch` target's input, decoded (encoding in fuzz/README.md): the chip
// and the SMBus device's PEC, then steps, each an I2C_Transfer, an
// I2C_TransferBatch, an I2C_SMBusTransfer, an I2C_SMBusBatch or an
// I2C_InitChannel, with the fault rules the driver applies to the step's own
// calls and the bytes queued in the receive queue before it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "batch_model.h"
#include "transfer_adapter.h"
#include "transfer_input.h"

namespace batch_fuzz {

// A message as the caller hands it over, valid or not.
struct MessageSpec {
    uint32_t address = 0;
    uint32_t flags = 0;
    uint32_t length = 0;  // the buffer's length
    Bytes data;           // a write's bytes; a block read's data[0]
    bool nullData = false;
};

// A transaction as the caller hands it over; `nullMessages` a null array.
struct TransactionSpec {
    std::vector<MessageSpec> messages;
    bool nullMessages = false;
};

enum class Call : uint8_t { kTransfer, kBatch, kSmbus, kSmbusBatch, kInit };

enum class Queued : uint8_t { kNothing, kEarlierReply, kSkewedReply, kRawBytes };

struct Step {
    Call call = Call::kTransfer;
    std::vector<TransactionSpec> transactions;  // kTransfer: one
    std::vector<SmbusRequest> requests;         // kSmbus: one
    std::vector<transfer_fuzz::StepRule> rules;
    Queued queued = Queued::kNothing;
    uint8_t queuedA = 0;  // which earlier reply
    Bytes raw;
};

struct Program {
    transfer_fuzz::Chip chip;
    uint32_t pecMode = 0;  // the SMBus device: 0 without PEC, 1 with, 2 with it wrong
    std::vector<Step> steps;
};

Program decode(const uint8_t* data, size_t size);

std::string describe(const Step& step);

}  // namespace batch_fuzz
