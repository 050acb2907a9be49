// The bus services that the benchmarks measure: a scan of 0x08 to 0x77
// (I2C_Scan, I2C_PROBE_AUTO), a dump of 256 registers as one SMBus batch of
// byte-data reads (I2C_SMBusBatch), and single SMBus reads (I2C_SMBusTransfer:
// a byte-data read, a 32-byte block read), with and without PEC. Their floor
// counts the bus bits and the USB frames of their round trips as they were
// made (Transaction::framesFromTransfers).
#pragma once

#include <string>
#include <vector>

#include "transactions.h"

namespace bench {

// The adapter's bus for `transaction`: the SMBus device at kDeviceAddress,
// register r holding r, PEC on (a read without PEC answers its last byte with
// NACK before the PEC). "Scan/Auto/1" finds it alone. The other services
// run on five devices: beside it a second SMBus device at kDeviceAddress + 1
// with the 32-byte block that the block read reads (a block command reads as
// a block even by a byte-data read, so it is not on the dumped device), and
// three register devices that the scan probes with a quick write.
std::string servicesBusJson(const Transaction& transaction);

// Against the adapter (`checkData`): the scans on one and on five devices,
// each checked against the devices present, the dump, and the SMBus reads,
// with their data checked, with and without PEC. Against the instant driver,
// which answers every probe and every byte alike (and so no PEC right):
// one scan, the dump and the SMBus reads without PEC.
std::vector<Transaction> busServices(bool checkData);

}  // namespace bench
