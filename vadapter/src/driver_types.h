// The driver's side of the boundary, as the adapter's sources name it: the
// stand-in drivers' one declaration of the driver's interface, taken into
// the adapter's namespace.
#pragma once

#include "driver_interface/d2xx_interface.h"

namespace vd2xx {

using d2xx::DeviceRecord;
using d2xx::Handle;
using d2xx::Status;

using d2xx::kDeviceNotFound;
using d2xx::kDeviceNotOpened;
using d2xx::kFlagHighSpeed;
using d2xx::kFlagOpen;
using d2xx::kInsufficientResources;
using d2xx::kInvalidArgs;
using d2xx::kInvalidHandle;
using d2xx::kInvalidParameter;
using d2xx::kIoError;
using d2xx::kNotSupported;
using d2xx::kOk;
using d2xx::kOtherError;

}  // namespace vd2xx
