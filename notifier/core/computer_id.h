#pragma once

#include "platform/machine_facts.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace qm::core {

// The identifier of this machine: a tag letter naming the source and up to eight letters made
// from it, normally nine characters, never more. The same machine gives the same identifier on
// every run. No failure is reported: a source that fails is passed over.
std::u16string computerId(const platform::MachineFacts& facts);

// Upper-case, keep "0"-"9" and "A"-"Z", turn the digits into letters by a fixed table (by digit
// and position within the first nine places, by digit alone after them), keep the last eight.
// Upper-casing does not follow the user's locale, so a change of locale changes no identifier.
std::u16string normalizeIdentifier(std::u16string_view s);

// x in base 26 with the digits "A" to "Z", most significant first.
std::u16string base26(std::uint32_t x);

// The serial text of the storage query turned into the serial: all hexadecimal digits are
// decoded as bytes, two per word in swapped order; any other text has each pair of characters
// swapped. Empty for an odd count of digits; no value (the step fails) for an even count that is
// not a multiple of four. Trimmed before and after.
std::optional<std::string> serialFromStorageText(std::string_view text);

// Serial of physical drive 0 from the storage query; empty when there is none, no value when
// the step fails.
std::optional<std::string> diskSerial(const platform::MachineFacts& facts);

// 80 bytes from the start of IDENTIFY DEVICE data as 40 UTF-16 code units, each pair of adjacent
// units exchanged.
std::u16string identifyText80(std::span<const std::uint8_t, 80> data);

// Processor value from CPUID leaves 1 and 3; empty when the processor has no CPUID.
std::u16string processorPart(const platform::MachineFacts& facts);

// The adapter's hardware address as twelve upper-case hexadecimal digits in reverse order;
// empty when there is no adapter.
std::u16string networkAdapterPart(const platform::MachineFacts& facts);

// Value made from the BIOS date and the processor signature.
std::u16string biosPart(const platform::MachineFacts& facts);

// Stands in for the BIOS date when it gives no number; fixed for all runs.
inline constexpr std::int32_t kBiosDateFallback = 271828;
// Put before a processor value of five to seven characters; fixed for all runs.
inline constexpr char16_t kShortProcPrefix[] = u"QMPC";

} // namespace qm::core
