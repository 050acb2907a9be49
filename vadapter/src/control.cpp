// The control interface that only the adapter exports (vd2xx_control.h).
#include "vd2xx_control.h"

#include "adapter.h"

using vd2xx::Adapter;

int vd2xx_load_scenario(const char* json_text) {
    return Adapter::instance().loadScenarioText(json_text);
}

void vd2xx_reset(void) {
    Adapter::instance().resetToEnvironment();
}

// Hands on the adapter's pointer as it is, without copying the text, so how long it stays readable
// is up to Adapter. The call log, transcript and state below work the same way.
const char* vd2xx_last_error(void) {
    return Adapter::instance().lastError();
}

const char* vd2xx_call_log(void) {
    return Adapter::instance().callLog();
}

const char* vd2xx_transcript(void) {
    return Adapter::instance().transcript();
}

void vd2xx_clear_logs(void) {
    Adapter::instance().clearLogs();
}

const char* vd2xx_state(void) {
    return Adapter::instance().state();
}

// Device number, pointer and count go on as given. Nothing is checked or logged at this level.
int vd2xx_inject_rx(unsigned device, const unsigned char* bytes, unsigned count) {
    return Adapter::instance().injectReceived(device, bytes, count);
}

unsigned long long vd2xx_modeled_time_ns(void) {
    return Adapter::instance().modeledTimeNs();
}

int vd2xx_replug(unsigned position) {
    return Adapter::instance().replug(position);
}
