#include "fake_machine_facts.h"
#include "notifier/core/hdd_info.h"

#include <gtest/gtest.h>

namespace qm::core {
namespace {

using platform::TGetInfoMethod;
using testing::FakeMachineFacts;
using testing::IdentifyWithSerial;

TEST(THDDInfo, IdentifyDataReadInReadingOrder) {
    FakeMachineFacts facts;
    facts.drives[TGetInfoMethod::gimNT] = {
        .identify = IdentifyWithSerial("  WD-WCC4E1234567", "WDC WD10EZEX-08WN4A0", "01.01A01")};
    THDDInfo info(facts);
    info.SetMethod(TGetInfoMethod::gimNT);
    ASSERT_TRUE(info.SetDrive(TDrive::dPrimaryMaster));
    EXPECT_EQ(info.Serial(), "WD-WCC4E1234567");
    EXPECT_EQ(info.Model(), "WDC WD10EZEX-08WN4A0");
    EXPECT_EQ(info.Revision(), "01.01A01");
}

TEST(THDDInfo, SerialGivenAsText) {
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
        facts.drives[TGetInfoMethod::gimWMI] = {.serial = r.text};
        THDDInfo info(facts);
        info.SetMethod(TGetInfoMethod::gimWMI);
        ASSERT_TRUE(info.SetDrive(TDrive::dPrimaryMaster));
        EXPECT_EQ(info.Serial(), r.serial);
    }
}

TEST(THDDInfo, AutoAndByNameFallBack) {
    FakeMachineFacts facts;
    facts.drives[TGetInfoMethod::gimZeroRights] = {.serial = "Z1D2", .model = "ST1000"};
    THDDInfo info(facts);

    info.SetMethod(TGetInfoMethod::gimAuto);
    ASSERT_TRUE(info.SetDrive(TDrive::dPrimaryMaster));
    EXPECT_EQ(info.Serial(), "Z1D2");
    EXPECT_EQ(info.Model(), "ST1000");

    facts.asked.clear();
    info.SetMethod(TGetInfoMethod::gimByName);
    ASSERT_TRUE(info.SetDeviceName("PhysicalDrive0"));
    EXPECT_EQ(info.Serial(), "Z1D2");
    const std::vector<std::pair<TGetInfoMethod, std::string>> asked = {
        {TGetInfoMethod::gimByName, "PhysicalDrive0"},
        {TGetInfoMethod::gimZeroRights, "PhysicalDrive0"}};
    EXPECT_EQ(facts.asked, asked);
}

TEST(THDDInfo, FailingMethodLeavesNothing) {
    FakeMachineFacts facts;
    facts.drives[TGetInfoMethod::gimWMI] = {.serial = "WD-XYZ"};
    THDDInfo info(facts);
    info.SetMethod(TGetInfoMethod::gimWMI);
    ASSERT_TRUE(info.SetDrive(TDrive::dPrimaryMaster));

    for (auto method : {TGetInfoMethod::gim9x, TGetInfoMethod::gimASPI}) {
        info.SetMethod(method);
        EXPECT_FALSE(info.SetDrive(TDrive::dPrimaryMaster));
        EXPECT_EQ(info.Serial(), "");
    }
    info.SetMethod(TGetInfoMethod::gimWMI);
    EXPECT_FALSE(info.SetDrive(TDrive::dSecondaryMaster)); // only drive 0 exists here
    EXPECT_EQ(info.DeviceName(), "PhysicalDrive2");
    EXPECT_EQ(info.Serial(), "");
}

} // namespace
} // namespace qm::core
