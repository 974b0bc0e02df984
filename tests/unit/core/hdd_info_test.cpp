/*
 * Tests DriveIdentityReader on top of FakeMachineFacts. A caller picks a query method with
 * setMethod, then a drive slot or a device name, and reads serial, model and revision from the
 * answer. Identify data and serial text are decoded and trimmed, Auto and ByName fall back to
 * other methods, and a failed read leaves the fields empty.
 */
#include "fake_machine_facts.h"
#include "notifier/core/hdd_info.h"

#include <gtest/gtest.h>

namespace qm::core {
namespace {

using platform::DriveQueryMethod;
using testing::FakeMachineFacts;
using testing::identifyWithSerial;

// identifyWithSerial stores each field with its bytes swapped in pairs, as a drive sends them. The
// reader has to swap them back and trim the serial's leading spaces.
TEST(DriveIdentityReader, IdentifyDataReadInReadingOrder) {
    FakeMachineFacts facts;
    facts.drives[DriveQueryMethod::WindowsNt] = {
        .identify = identifyWithSerial("  WD-WCC4E1234567", "WDC WD10EZEX-08WN4A0", "01.01A01")};
    DriveIdentityReader info(facts);
    info.setMethod(DriveQueryMethod::WindowsNt);
    ASSERT_TRUE(info.setDrive(DriveSlot::PrimaryMaster));
    EXPECT_EQ(info.serial(), "WD-WCC4E1234567");
    EXPECT_EQ(info.model(), "WDC WD10EZEX-08WN4A0");
    EXPECT_EQ(info.revision(), "01.01A01");
}

// Serial text made only of hexadecimal digits is decoded, and the bytes of each pair are
// exchanged: 57443132 gives W, D, 1, 2 and then DW21. Other text is copied. Either way the result
// is cut to 20 characters, so the 44 digits in the sixth row give 22 bytes, of which 20 D remain.
TEST(DriveIdentityReader, SerialGivenAsText) {
    struct Row {
        const char* name;
        std::string text, serial;
    } rows[] = {
        {"hexadecimal: bytes of each pair exchanged", "57443132", "DW21"},
        {"decoded padding trimmed", "20205744", "DW"},
        {"other text copied", "WD-XYZ", "WD-XYZ"},
        {"odd count of digits is copied", "345", "345"},
        {"at most 20 characters", "ABCDEFGHIJKLMNOPQRSTUVWXY", "ABCDEFGHIJKLMNOPQRST"},
        {"at most 20 decoded bytes", std::string(40, '4') + "4142", std::string(20, 'D')},
        {"spaces make it text", " 2020574431 ", "2020574431"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        FakeMachineFacts facts;
        facts.drives[DriveQueryMethod::Wmi] = {.serial = r.text};
        DriveIdentityReader info(facts);
        info.setMethod(DriveQueryMethod::Wmi);
        ASSERT_TRUE(info.setDrive(DriveSlot::PrimaryMaster));
        EXPECT_EQ(info.serial(), r.serial);
    }
}

TEST(DriveIdentityReader, AutoAndByNameFallBack) {
    FakeMachineFacts facts;
    facts.drives[DriveQueryMethod::ZeroRights] = {.serial = "Z1D2", .model = "ST1000"};
    DriveIdentityReader info(facts);

    // Auto finds the only method the fake answers, the zero-rights query, and takes both serial
    // and model from it.
    info.setMethod(DriveQueryMethod::Auto);
    ASSERT_TRUE(info.setDrive(DriveSlot::PrimaryMaster));
    EXPECT_EQ(info.serial(), "Z1D2");
    EXPECT_EQ(info.model(), "ST1000");

    // Clearing the record shows that ByName asks by name first and then falls back to the
    // zero-rights query for the same device.
    facts.asked.clear();
    info.setMethod(DriveQueryMethod::ByName);
    ASSERT_TRUE(info.setDeviceName("PhysicalDrive0"));
    EXPECT_EQ(info.serial(), "Z1D2");
    const std::vector<std::pair<DriveQueryMethod, std::string>> asked = {
        {DriveQueryMethod::ByName, "PhysicalDrive0"},
        {DriveQueryMethod::ZeroRights, "PhysicalDrive0"}};
    EXPECT_EQ(facts.asked, asked);
}

TEST(DriveIdentityReader, FailingMethodLeavesNothing) {
    FakeMachineFacts facts;
    facts.drives[DriveQueryMethod::Wmi] = {.serial = "WD-XYZ"};
    DriveIdentityReader info(facts);
    info.setMethod(DriveQueryMethod::Wmi);
    ASSERT_TRUE(info.setDrive(DriveSlot::PrimaryMaster));

    // A method that finds nothing makes setDrive fail and clears the serial read before, so no
    // stale value survives.
    for (auto method : {DriveQueryMethod::Windows9x, DriveQueryMethod::Aspi}) {
        info.setMethod(method);
        EXPECT_FALSE(info.setDrive(DriveSlot::PrimaryMaster));
        EXPECT_EQ(info.serial(), "");
    }
    info.setMethod(DriveQueryMethod::Wmi);
    // The slot still sets the device name to PhysicalDrive2, even though the read then fails and
    // the serial is cleared.
    EXPECT_FALSE(info.setDrive(DriveSlot::SecondaryMaster)); // only drive 0 exists here
    EXPECT_EQ(info.deviceName(), "PhysicalDrive2");
    EXPECT_EQ(info.serial(), "");
}

} // namespace
} // namespace qm::core
