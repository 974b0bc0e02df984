/*
 * Checks each step that builds the computer identifier from machine facts: text normalization,
 * disk-serial decoding, the Base26 digits, and the parts made from the adapter, processor and
 * BIOS. It then checks computerId itself, which tries the sources in order until one yields nine
 * characters. Most tests fill a FakeMachineFacts with only the answers a case needs, so every
 * unset source behaves as absent. One test reads the fake's record of drive queries to pin their
 * order. A randomized run and a run on this machine's Linux facts check that any input gives only
 * letters, at most 29 of them, and the same answer twice.
 */
#include "fake_machine_facts.h"
#include "notifier/core/computer_id.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <random>

namespace qm::core {
namespace {

using platform::CpuidResult;
using platform::DiskIdentity;
using platform::DriveQueryMethod;
using testing::FakeMachineFacts;
using testing::identifyWithSerial;

// Used to check that every identifier, whatever its source, is made only of the capital letters A
// to Z; all_of makes an empty string pass.
bool onlyLetters(std::u16string_view s) {
    return std::all_of(s.begin(), s.end(), [](char16_t c) { return c >= u'A' && c <= u'Z'; });
}

TEST(NormalizeIdentifier, KeepsLettersTurnsDigitsByPlaceAndKeepsLastEight) {
    struct Row {
        const char* name;
        std::u16string in, out;
    } rows[] = {
        {"empty", u"", u""},
        {"lower case and separators", u" ab-cd ef\t", u"ABCDEF"},
        {"nothing in A to Z", u"Привет, мир", u""},
        {"last eight of eleven", u"ABCDEFGHIJK", u"DEFGHIJK"},
        {"same casing in every locale", u"\u0131\u017F", u"IS"},
        {"digits by place", u"12345", u"BFDXO"},
        {"a digit's letter depends on its place", u"A0", u"AA"},
        // places 0..8 differ, from the tenth on the digit alone counts
        {"twelve zeros", u"000000000000", u"ATLMOUUU"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(normalizeIdentifier(r.in), r.out);
    }
}

// Text made only of hexadecimal digits is decoded to bytes, and the two bytes of each pair are
// swapped: 3457 gives 0x34 0x57, which is 4 and W, swapped to W4. Other text is trimmed and its
// characters are swapped pairwise, and an unpaired last character is dropped. An odd count of hex
// digits gives empty text. An even count that is not a multiple of four gives no value at all.
TEST(DiskSerial, HexadecimalAndPairSwapRules) {
    struct Row {
        const char* name;
        std::string in;
        std::optional<std::string> out;
    } rows[] = {
        {"hexadecimal, two per word swapped", "3457", "W4"},
        {"hexadecimal in lower case", "5734", "4W"},
        {"odd count of hexadecimal digits", "ABCDE", ""},
        {"even count not a multiple of four fails", "345A57", std::nullopt},
        {"other text, pairs swapped", "XY12", "YX21"},
        {"last unpaired character dropped", "XYZ", "YX"},
        {"trimmed before", "  XY12\t", "YX21"},
        {"decoded spaces trimmed after", "57203334", "W43"},
        {"empty", "", ""},
    };
    // For 57203334 the bytes are W, space, 3 and 4. The pair swap gives space, W, 4, 3, and
    // trimming leaves W43.
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(serialFromStorageText(r.in), r.out);
    }

    // With no storage serial answer the fake reports nothing, and diskSerial turns that into empty
    // text rather than failing.
    FakeMachineFacts facts;
    EXPECT_EQ(diskSerial(facts), ""); // no drive: nothing found
    // The string is built with an explicit length so that the zero byte and the junk after it are
    // really in it. diskSerial stops at the zero, keeping XY12, which the pair swap turns into
    // YX21.
    facts.storageSerialAnswer = std::string("XY12\0junk", 9);
    EXPECT_EQ(diskSerial(facts), "YX21"); // the text ends at its zero
}

// The digits are the letters A to Z, with A for zero, written most significant first. So 26 is BA,
// one twenty-six and no units, and 676 is BAA. The largest 32-bit value needs seven letters,
// because it lies between 26 to the sixth and 26 to the seventh.
TEST(Base26, DigitsAToZMostSignificantFirst) {
    EXPECT_EQ(base26(0), u"A");
    EXPECT_EQ(base26(25), u"Z");
    EXPECT_EQ(base26(26), u"BA");
    EXPECT_EQ(base26(676), u"BAA");
    EXPECT_EQ(base26(0xFFFFFFFF), u"NXMRLXV");
}

// Without an adapter address the part is empty. With one, the six bytes are written as twelve
// hexadecimal digits, 001A2B3C4D5E, and the whole string is then reversed character by character,
// giving E5D4C3B2A100.
TEST(NetworkAdapterPart, AdapterAddressInReverse) {
    FakeMachineFacts facts;
    EXPECT_EQ(networkAdapterPart(facts), u"");
    facts.adapter = {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E};
    EXPECT_EQ(networkAdapterPart(facts), u"E5D4C3B2A100");
}

// Only leaf 1 EAX matters from leaf 1; the other registers are all ones to show that they are
// ignored. Leaf 3 EDX and then ECX are appended in hexadecimal, ABCD then 12345678, and zero
// registers add nothing. A result of five to seven characters gets a prefix, while one of four or
// fewer stays as it is.
TEST(ProcessorPart, SignatureFieldsAndLeafThree) {
    struct Row {
        const char* name;
        std::uint32_t eax1, edx3, ecx3;
        std::u16string out;
    } rows[] = {
        // stepping 10, model E, family 6, type 0, extended model 9, extended family 0
        {"zeros dropped", 0x000906EA, 0, 0, u"1E6996EA"},
        {"leaf three appended", 0x000906EA, 0x0000ABCD, 0x12345678, u"1E6996EAABCD12345678"},
        {"five to seven characters get the prefix", 0x00000611, 0, 0, u"QMPC116611"},
        {"four or fewer stay short", 0x00000001, 0, 0, u"11"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        FakeMachineFacts facts;
        facts.cpuidAnswer[1] = {r.eax1, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF};
        facts.cpuidAnswer[3] = {0xFFFFFFFF, 0xFFFFFFFF, r.ecx3, r.edx3};
        EXPECT_EQ(processorPart(facts), r.out);
    }
    // A default fake answers no CPUID leaf, and the processor part is then empty.
    EXPECT_EQ(processorPart(FakeMachineFacts{}), u""); // no CPUID
}

// The date's number is combined with leaf 1 EAX, and a missing CPUID counts as zero. In the first
// row the two values are 1 and 26, so the part is base26(1) then base26(26), B followed by BA. A
// missing date, letters in the date, or a value beyond 32 bits all fall back to the same fixed
// number, written PMCYPMCY. The 2147483647 row checks that the arithmetic wraps at 32 bits.
TEST(BiosPart, DateNumberAndSignature) {
    struct Row {
        const char* name;
        std::optional<std::string> date;
        std::optional<std::uint32_t> eax1;
        std::u16string out;
    } rows[] = {
        {"l 1, a 25: Base26 of 1 and 26", "00/00/0001", 25u, u"BBA"},
        {"no CPUID counts as 0", "01/02/03", std::nullopt, u"PCLPCL"},
        {"32-bit wrap-around", "2147483647", 1u, u"GYTISYXC"},
        {"no date: the fixed number", std::nullopt, std::nullopt, u"PMCYPMCY"},
        {"letters are no number", "1A", std::nullopt, u"PMCYPMCY"},
        {"beyond 32 bits is no number", "99999999999", std::nullopt, u"PMCYPMCY"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        FakeMachineFacts facts;
        facts.biosDateAnswer = r.date;
        // Only rows with a signature answer leaf 1; the rest leave CPUID unanswered.
        if (r.eax1)
            facts.cpuidAnswer[1] = {*r.eax1, 0, 0, 0};
        EXPECT_EQ(biosPart(facts), r.out);
    }
}

// The 80 bytes are read as 40 little-endian 16-bit units, and the two units of each pair are
// exchanged. Units A and B become BA, and units 0x5744 and 1 become 1 followed by U+5744. Zero
// bytes stay zero units, so the result keeps all 40 units.
TEST(IdentifyText80, UnitsOfEachPairExchanged) {
    std::array<std::uint8_t, 80> data{};
    data[0] = 'A';  // unit 0
    data[2] = 'B';  // unit 1
    data[4] = 0x44; // unit 2: 0x5744
    data[5] = 0x57;
    data[6] = '1'; // unit 3
    std::u16string expected(40, u'\0');
    expected.replace(0, 4, u"BA1\u5744");
    EXPECT_EQ(identifyText80(data), expected);
}

// Each row leaves only some sources on the machine and names the step that ends the search.
TEST(ComputerIdentity, SourcesInOrderUntilNineCharacters) {
    // Leaf 1 gives a processor part long enough for the processor steps. Leaf 3 is answered with
    // zeros so that it adds nothing.
    const auto cpu = [](FakeMachineFacts& f) {
        f.cpuidAnswer[1] = {0x000906EA, 0, 0, 0};
        f.cpuidAnswer[3] = {};
    };
    const auto nic = [](FakeMachineFacts& f) { f.adapter = {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E}; };
    struct Row {
        const char* name;
        std::function<void(FakeMachineFacts&)> machine;
        std::u16string expected; // exact, or just the tag when only the tag is fixed
    } rows[] = {
        {"storage serial of eight or more",
         [](FakeMachineFacts& f) { f.storageSerialAnswer = "WD-WCC4E1234567"; }, u"B"},
        {"short storage serial does not end the search",
         [](FakeMachineFacts& f) {
             // The storage serial 3457 decodes to only two characters, too few to end the search.
             // So the drive readers are asked, and the Windows NT reader's identify data supplies
             // the serial, tag C.
             f.storageSerialAnswer = "3457";
             f.drives[DriveQueryMethod::WindowsNt] = {.identify =
                                                          identifyWithSerial("S3Z9NB0K123456")};
         },
         u"C"},
        {"odd hexadecimal serial: the no-rights read of gimAuto",
         [](FakeMachineFacts& f) {
             // Fifteen hexadecimal digits are an odd count, which decodes to empty text, so the
             // serial has to come from the zero-rights drive query instead.
             f.storageSerialAnswer = "906632912124832";
             f.drives[DriveQueryMethod::ZeroRights] = {.serial = "906632912124832"};
         },
         u"C"},
        {"only WMI",
         [](FakeMachineFacts& f) {
             // With no storage serial and no other drive answers, the readers are tried until WMI
             // answers, which ends the search with tag J.
             f.drives[DriveQueryMethod::Wmi] = {.serial = "WD-WMC4N0123456"};
         },
         u"J"},
        {"a short reader serial goes on to the next method",
         [](FakeMachineFacts& f) {
             // The Windows NT reader answers first, but its four-character serial is too short, so
             // the search goes on and WMI supplies the value.
             f.drives[DriveQueryMethod::WindowsNt] = {.identify = identifyWithSerial("AB12")};
             f.drives[DriveQueryMethod::Wmi] = {.serial = "WD-WMC4N0123456"};
         },
         u"J"},
        {"identify data through SCSI",
         [](FakeMachineFacts& f) {
             // Every even byte holds a letter and every odd byte is zero, so the identify text is
             // forty letters. With no drive answers, this is what the SCSI step reads, tag K.
             platform::IdentifyData data{};
             for (std::size_t i = 0; i < 40; ++i)
                 data[2 * i] = static_cast<std::uint8_t>('A' + i % 26);
             f.scsiIdentifyAnswer = data;
         },
         u"K"},
        {"processor and adapter",
         [&](FakeMachineFacts& f) {
             cpu(f);
             nic(f);
         },
         u"OBEMDCGBZ"},
        {"processor only", [&](FakeMachineFacts& f) { cpu(f); }, u"PBEMDDWEA"},
        {"adapter only", [&](FakeMachineFacts& f) { nic(f); }, u"MCGBZAQUU"},
        {"short processor value: no O, no P",
         [&](FakeMachineFacts& f) {
             // A signature of 1 gives a processor part of only two characters. Both processor
             // steps are skipped, and the adapter step, tag M, decides, exactly as in the
             // adapter-only row.
             f.cpuidAnswer[1] = {1, 0, 0, 0};
             f.cpuidAnswer[3] = {};
             nic(f);
         },
         u"MCGBZAQUU"},
        {"nothing: the BIOS step", [](FakeMachineFacts&) {}, u"SPMCYPMCY"},
        {"no step reaches nine: the last one's value",
         [](FakeMachineFacts& f) {
             // No step reaches nine characters here. With BIOS number 1 and signature 25 the BIOS
             // part is BBA, as in the BiosPart test. The identifier is the last step's tag S with
             // that value, SBBA.
             f.biosDateAnswer = "00/00/0001";
             f.cpuidAnswer[1] = {25, 0, 0, 0};
         },
         u"SBBA"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        FakeMachineFacts facts;
        r.machine(facts);
        const std::u16string id = computerId(facts);
        // A one-character expectation fixes only the tag of the step that ended the search, and
        // the identifier must then have nine characters; any other expectation is compared in
        // full. So the empty machine gives S followed by the fixed BIOS value PMCYPMCY.
        if (r.expected.size() == 1) {
            EXPECT_EQ(id.size(), 9u);
            EXPECT_EQ(id.substr(0, 1), r.expected);
        } else {
            EXPECT_EQ(id, r.expected);
        }
        EXPECT_TRUE(onlyLetters(id));
    }
}

// A short storage serial sends the search to the drive readers, and this test pins every query
// they make, in order, all for PhysicalDrive0. Some methods are asked more than once. The list
// ends at WMI because that is where a serial of eight or more characters is found.
TEST(ComputerIdentity, ShortSerialAsksTheReaderForDriveZero) {
    FakeMachineFacts facts;
    facts.storageSerialAnswer = "3457";
    facts.drives[DriveQueryMethod::Wmi] = {.serial = "WD-WMC4N0123456"};
    ASSERT_EQ(computerId(facts)[0], u'J');
    std::vector<std::pair<DriveQueryMethod, std::string>> expected = {
        {DriveQueryMethod::WindowsNt, "PhysicalDrive0"},
        {DriveQueryMethod::Scsi, "PhysicalDrive0"},
        {DriveQueryMethod::ZeroRights, "PhysicalDrive0"},
        {DriveQueryMethod::WindowsNt, "PhysicalDrive0"},
        {DriveQueryMethod::Scsi, "PhysicalDrive0"},
        {DriveQueryMethod::Windows9x, "PhysicalDrive0"},
        {DriveQueryMethod::ByName, "PhysicalDrive0"},
        {DriveQueryMethod::ZeroRights, "PhysicalDrive0"},
        {DriveQueryMethod::Aspi, "PhysicalDrive0"},
        {DriveQueryMethod::ZeroRights, "PhysicalDrive0"},
        {DriveQueryMethod::Wmi, "PhysicalDrive0"},
    };
    EXPECT_EQ(facts.asked, expected);
}

// Whatever the machine reports, the identifier is made of letters and fits the 29 characters
// the state file keeps; asking twice gives the same answer.
TEST(ComputerIdentity, AnyFactsGiveAShortStableIdentifier) {
    // A fixed seed makes each of the 400 rounds repeatable, so a round number printed by a failing
    // assert can be replayed.
    std::mt19937 random(20240601);
    // Random byte strings of up to max characters. About one character in four is a hexadecimal
    // digit, so the hex-decoding paths are reached as well as arbitrary bytes.
    const auto bytes = [&](std::size_t max) {
        std::string s(random() % (max + 1), '\0');
        for (auto& c : s)
            c = static_cast<char>(random() % 4 == 0 ? "0123456789ABCDEF"[random() % 16]
                                                    : static_cast<char>(random()));
        return s;
    };
    for (int round = 0; round < 400; ++round) {
        FakeMachineFacts facts;
        if (random() % 2)
            facts.storageSerialAnswer = bytes(64);
        // Each of the method values 1 to 7 gets a drive answer in about one round in three,
        // sometimes with random identify data.
        for (int k = 1; k < 8; ++k) {
            if (random() % 3 != 0)
                continue;
            DiskIdentity disk{.serial = bytes(64), .model = bytes(50), .revision = bytes(10)};
            if (random() % 2) {
                platform::IdentifyData data;
                for (auto& b : data)
                    b = static_cast<std::uint8_t>(random());
                disk.identify = data;
            }
            facts.drives[static_cast<DriveQueryMethod>(k)] = disk;
        }
        if (random() % 2) {
            platform::IdentifyData data;
            for (auto& b : data)
                b = static_cast<std::uint8_t>(random());
            facts.scsiIdentifyAnswer = data;
        }
        if (random() % 2) {
            facts.cpuidAnswer[1] = {static_cast<std::uint32_t>(random()), 0, 0, 0};
            facts.cpuidAnswer[3] = {0, 0, static_cast<std::uint32_t>(random()),
                              static_cast<std::uint32_t>(random())};
        }
        if (random() % 2)
            facts.adapter = {1, 2, 3, static_cast<std::uint8_t>(random()), 5, 6};
        if (random() % 2)
            facts.biosDateAnswer = bytes(20);

        const std::u16string id = computerId(facts);
        ASSERT_FALSE(id.empty());
        ASSERT_LE(id.size(), 29u);
        ASSERT_TRUE(onlyLetters(id)) << round;
        ASSERT_EQ(computerId(facts), id) << round;
    }
}

// Two separate facts objects for the machine running the tests must give the same identifier, so
// the result cannot depend on state held in one object.
TEST(ComputerIdentity, ThisMachineGivesTheSameIdentifierTwice) {
    const platform::LinuxMachineFacts first;
    const platform::LinuxMachineFacts second;
    const std::u16string id = computerId(first);
    EXPECT_EQ(computerId(second), id);
    EXPECT_FALSE(id.empty());
    EXPECT_LE(id.size(), 29u);
    EXPECT_TRUE(onlyLetters(id));
}

} // namespace
} // namespace qm::core
