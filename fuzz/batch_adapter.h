// The `batch` target's side of the virtual adapter: its scenario (one
// channel; two register devices and an SMBus device on its bus; the input's
// fault rules) and the devices and lines read back from the adapter's
// snapshot. The call log, the transcript and the injections are the
// `transfer` target's (transfer_adapter.h).
#pragma once

#include <vector>

#include "batch_model.h"
#include "transfer_adapter.h"

namespace batch_fuzz {

// The SMBus device's configuration on the scenario's bus: `pecMode` 0 without
// PEC, 1 with it, 2 with it and every PEC it sends wrong.
SmbusConfig smbusConfig(uint32_t pecMode);

void loadScenario(const transfer_fuzz::Chip& chip, uint32_t pecMode,
                  const std::vector<transfer_fuzz::FaultRule>& rules);

struct Snapshot {
    BusState devices;
    bool sclHigh = false;
    bool sdaHigh = false;
    bool queuesEmpty = false;
};

Snapshot snapshot();

}  // namespace batch_fuzz
