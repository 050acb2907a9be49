// Every status has a name, a sentence of its own and the kernel's error
// number; values outside the driver's numbering and the library's block are
// answered as unknown, never with null.
#include <gtest/gtest.h>

#include <cctype>
#include <set>
#include <string>
#include <vector>

#include "tavrel_i2c.h"

namespace {

// One row of expected answers. Both tests loop over the same rows, so a status left out of the
// table is checked by neither.
struct Known {
    FT_STATUS status;
    const char* name;
    int errorNumber;  // Linux's, as the header's table gives it
};

// Error numbers may repeat, names and sentences may not: FT_IO_ERROR and FT_EEPROM_READ_FAILED
// both map to 5, so only the text tells them apart.
const std::vector<Known> kKnown = {
    {FT_OK, "FT_OK", 0},
    {FT_INVALID_HANDLE, "FT_INVALID_HANDLE", 19},
    {FT_DEVICE_NOT_FOUND, "FT_DEVICE_NOT_FOUND", 6},
    {FT_DEVICE_NOT_OPENED, "FT_DEVICE_NOT_OPENED", 16},
    {FT_IO_ERROR, "FT_IO_ERROR", 5},
    {FT_INSUFFICIENT_RESOURCES, "FT_INSUFFICIENT_RESOURCES", 12},
    {FT_INVALID_PARAMETER, "FT_INVALID_PARAMETER", 22},
    {FT_INVALID_BAUD_RATE, "FT_INVALID_BAUD_RATE", 22},
    {FT_DEVICE_NOT_OPENED_FOR_ERASE, "FT_DEVICE_NOT_OPENED_FOR_ERASE", 13},
    {FT_DEVICE_NOT_OPENED_FOR_WRITE, "FT_DEVICE_NOT_OPENED_FOR_WRITE", 13},
    {FT_FAILED_TO_WRITE_DEVICE, "FT_FAILED_TO_WRITE_DEVICE", 5},
    {FT_EEPROM_READ_FAILED, "FT_EEPROM_READ_FAILED", 5},
    {FT_EEPROM_WRITE_FAILED, "FT_EEPROM_WRITE_FAILED", 5},
    {FT_EEPROM_ERASE_FAILED, "FT_EEPROM_ERASE_FAILED", 5},
    {FT_EEPROM_NOT_PRESENT, "FT_EEPROM_NOT_PRESENT", 19},
    {FT_EEPROM_NOT_PROGRAMMED, "FT_EEPROM_NOT_PROGRAMMED", 61},
    {FT_INVALID_ARGS, "FT_INVALID_ARGS", 22},
    {FT_NOT_SUPPORTED, "FT_NOT_SUPPORTED", 95},
    {FT_OTHER_ERROR, "FT_OTHER_ERROR", 16},
    {FT_DEVICE_LIST_NOT_READY, "FT_DEVICE_LIST_NOT_READY", 11},
    {I2C_STATUS_PEC_ERROR, "I2C_STATUS_PEC_ERROR", 74},
    {I2C_STATUS_BLOCK_COUNT_ERROR, "I2C_STATUS_BLOCK_COUNT_ERROR", 71},
    {I2C_STATUS_NO_DRIVER, "I2C_STATUS_NO_DRIVER", 2},
    {I2C_STATUS_NOT_RUN, "I2C_STATUS_NOT_RUN", 125},
    {I2C_STATUS_NO_CLOCK_RETURN, "I2C_STATUS_NO_CLOCK_RETURN", 95},
    {I2C_STATUS_STRETCH_TIMEOUT, "I2C_STATUS_STRETCH_TIMEOUT", 110},
    {I2C_STATUS_SCL_STUCK, "I2C_STATUS_SCL_STUCK", 16},
    {I2C_STATUS_SDA_STUCK, "I2C_STATUS_SDA_STUCK", 16},
    {I2C_STATUS_UNPLUGGED, "I2C_STATUS_UNPLUGGED", 19},
    {I2C_STATUS_KERNEL_BUS, "I2C_STATUS_KERNEL_BUS", 19},
};

TEST(StatusTexts, EveryKnownStatusHasItsNameASentenceOfItsOwnAndItsErrorNumber) {
    // Holds the sentences of the rows already visited, so that each new one is compared with all
    // before it.
    std::set<std::string> sentences;
    for (const Known& known : kKnown) {
        SCOPED_TRACE(known.name);
        EXPECT_STREQ(I2C_StatusName(known.status), known.name);
        EXPECT_EQ(I2C_StatusErrno(known.status), known.errorNumber);
        const char* text = I2C_StatusText(known.status);
        // Must stop the test here, because building a std::string from null is undefined
        // behaviour.
        ASSERT_NE(text, nullptr);
        const std::string sentence = text;
        EXPECT_GT(sentence.size(), 10u);
        // It follows a name and a colon in a message line.
        EXPECT_TRUE(std::islower(static_cast<unsigned char>(sentence.front()))) << sentence;
        EXPECT_NE(sentence.back(), '.') << sentence;
        // insert().second is false when the set already holds the sentence, which is how a text
        // copied from another status shows up.
        EXPECT_TRUE(sentences.insert(sentence).second) << "the same sentence twice: " << sentence;
    }
}

TEST(StatusTexts, ValuesOutsideBothBlocksAreUnknownAndAnInputOutputError) {
    // The answer for one value far outside both blocks serves as the reference, so the wording can
    // change without touching this test.
    const char* unknownText = I2C_StatusText(0xFFFFFFFFu);
    ASSERT_NE(unknownText, nullptr);
    // The values sit at the edges: 20 is one past FT_DEVICE_LIST_NOT_READY (19), and the two
    // computed ones lie just below and just above the library's block. All must be unsigned, since
    // the braced list needs a single element type.
    for (const FT_STATUS status :
         {20u, 0xFFu, I2C_STATUS_PEC_ERROR - 1, I2C_STATUS_KERNEL_BUS + 1, 0x200u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(status);
        EXPECT_STREQ(I2C_StatusName(status), "unknown status");
        ASSERT_NE(I2C_StatusText(status), nullptr);
        EXPECT_STREQ(I2C_StatusText(status), unknownText);
        // The same number as FT_IO_ERROR, so the error number alone does not reveal an unknown
        // status.
        EXPECT_EQ(I2C_StatusErrno(status), 5);
    }
    // The converse check. A single known status answered with the unknown sentence would still be
    // unique in the first test's set and pass there.
    for (const Known& known : kKnown)
        EXPECT_STRNE(I2C_StatusText(known.status), unknownText);
}

}  // namespace
