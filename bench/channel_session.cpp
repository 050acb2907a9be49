/*
 * Opens channel 0 and initialises it with the given configuration, keeping any failure as text in
 * error_.
 */
#include "channel_session.h"

namespace bench {

ChannelSession::ChannelSession(const ChannelConf& conf) {
    FT_STATUS status = I2C_OpenChannel(0, &handle_);
    if (status != FT_OK || handle_ == nullptr) {
        error_ = "I2C_OpenChannel: status " + std::to_string(status);
        handle_ = nullptr;
        return;
    }
    ChannelConf applied = conf;
    status = I2C_InitChannel(handle_, &applied);
    // handle_ stays set on this failure, so the destructor still closes the channel.
    if (status != FT_OK) error_ = "I2C_InitChannel: status " + std::to_string(status);
}

ChannelSession::~ChannelSession() {
    if (handle_ != nullptr) I2C_CloseChannel(handle_);
}

}  // namespace bench
