// The bit level of an I2C target, shared by the devices that answer an
// address: it follows start, stop and the SCL edges, matches the address,
// drives the acknowledge and the bits of the bytes it sends (changing SDA
// only while SCL is low, after the falling edge), and hands whole bytes to
// the device's byte-level hooks. It may stretch the clock (hold SCL low for
// a while after each acknowledge it gives and before each byte it sends,
// or after every bit of its own transactions) and take some time after SCL
// falls before its new SDA drive is valid.
#pragma once

#include <cstdint>

#include "bus_device.h"

namespace vd2xx {

// How a target takes its time on the bus.
struct TargetTiming {
    Time stretch = 0;  // how long it holds SCL low where it stretches; 0: never
    bool stretchEveryBit = false;
    Time dataValid = 0;  // after SCL falls, until its SDA drive is valid
};

class I2cTarget : public BusDevice {
  public:
    void setTiming(const TargetTiming& timing, const Clock& clock);

    bool pullsSdaLow() const override { return shown_; }
    bool pullsSclLow() const override { return holdingScl_; }
    bool stretchesScl() const override { return holdingScl_; }
    Time nextChange() const override;
    void onTime(Time now) override;
    void onStart() override;
    void onStop() override;
    void onSclRise(bool sda) override;
    void onSclFall() override;

  protected:
    // Whether the device takes part on the bus at all (powered, present).
    virtual bool present() const { return true; }
    virtual uint8_t address() const = 0;
    // A transaction addressed to this device begins (after its address ACK)
    // or ends (stop, or a start that opens the next transaction).
    virtual void transactionStarted(bool /*read*/) {}
    virtual void transactionEnded(bool /*read*/) {}
    // A byte written by the master; true acknowledges it.
    virtual bool byteWritten(uint8_t value) = 0;
    // The next byte to send to the master.
    virtual uint8_t byteToRead() = 0;

    // Lets go of the bus and forgets the transaction (e.g. on power loss).
    void goIdle();

    // The bit-level place in a transaction, for the state file: the device's
    // `kind` with the state, bits, shift register, direction, whether it was
    // addressed and pulls SDA, and the master's last answer to a byte read.
    nlohmann::json carriedTransaction(const char* kind) const;
    // The same without the kind, for the device's snapshot.
    nlohmann::json transactionState() const;
    // Takes it back; false when the entry is of another kind.
    bool carryOverTransaction(const nlohmann::json& saved, const char* kind);

  private:
    // In the order of kTargetStates (carried_state.h).
    enum class State { Idle, Address, AddressAck, Writing, WriteAck, Reading, ReadAck, Ignoring };

    void endTransaction();
    void beginReadByte();
    // After a falling edge: holds SCL where the device stretches, and puts
    // the new SDA drive on the bus now, once valid, or as SCL is let go.
    void afterFall(bool stretchPoint);
    void showNow();

    State state_ = State::Idle;
    unsigned bits_ = 0;
    uint8_t shift_ = 0;
    bool read_ = false;
    bool addressed_ = false;
    bool pulling_ = false;  // the SDA drive the transaction asks for
    bool acknowledge_ = false;

    TargetTiming timing_;
    const Clock* clock_ = nullptr;
    bool shown_ = false;  // the SDA drive on the bus
    Time showAt_ = kNever;
    bool holdingScl_ = false;
    Time releaseAt_ = kNever;
};

}  // namespace vd2xx
