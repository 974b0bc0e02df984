/*
 * Fills a 512-byte block laid out as IDENTIFY DEVICE data for one drive from the machine facts,
 * then reads the serial, revision and model back from fixed byte ranges. getInfo clears the block
 * and calls query, which under Auto tries the methods in turn. fill then either copies raw
 * identify data and swaps each text field's bytes into reading order, or writes the given text
 * values into the same fields. If a query throws an exception, the block is zeroed and getInfo
 * returns false.
 */
#include "hdd_info.h"

#include <exception>
#include <utility>

namespace qm::core {
namespace {

using platform::DiskIdentity;
using platform::DriveQueryMethod;
using platform::IdentifyData;

struct Field {
    std::size_t at;
    std::size_t size;
};
// These are byte offsets and lengths: the serial at byte 20 is words 10 to 19, the revision is
// words 23 to 26 and the model is words 27 to 46.
constexpr Field kSerial{20, 20};
constexpr Field kRevision{46, 8};
constexpr Field kModel{54, 40};

int hexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Bytes below 33 (controls, space and the zero padding left by putText) are trimmed from both ends
// only, so a short value reads back without its padding.
std::string fieldText(const IdentifyData& block, Field field) {
    std::size_t begin = field.at;
    std::size_t end = field.at + field.size;
    while (begin < end && block[begin] < 33)
        ++begin;
    while (end > begin && block[end - 1] < 33)
        --end;
    return std::string(reinterpret_cast<const char*>(block.data()) + begin, end - begin);
}

// The drive keeps the first character of each text word in its high byte.
void toReadingOrder(IdentifyData& block, Field field) {
    for (std::size_t i = field.at; i + 1 < field.at + field.size; i += 2)
        std::swap(block[i], block[i + 1]);
}

void putText(IdentifyData& block, Field field, std::string_view text) {
    for (std::size_t i = 0; i < field.size && i < text.size(); ++i)
        block[field.at + i] = static_cast<std::uint8_t>(text[i]);
}

} // namespace

std::string serialFieldFromText(std::string_view text) {
    // The text counts as hex only for an even length made entirely of hex digits; empty text
    // passes and yields an empty field.
    bool hex = text.size() % 2 == 0;
    for (char c : text)
        hex = hex && hexValue(c) >= 0;
    if (!hex)
        return std::string(text.substr(0, kSerial.size));
    std::string bytes;
    // At most 20 bytes are decoded and any further digits are ignored. For example, "3132" decodes
    // to "12" and the swap makes it "21".
    for (std::size_t i = 0; i + 1 < text.size() && bytes.size() < kSerial.size; i += 2)
        bytes += static_cast<char>(hexValue(text[i]) * 16 + hexValue(text[i + 1]));
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2)
        std::swap(bytes[i], bytes[i + 1]);
    return bytes;
}

bool DriveIdentityReader::setDrive(DriveSlot drive) {
    deviceName_ = "PhysicalDrive" + std::to_string(static_cast<int>(drive));
    return getInfo();
}

bool DriveIdentityReader::setDeviceName(std::string_view name) {
    deviceName_ = std::string(name);
    return getInfo();
}

bool DriveIdentityReader::getInfo() {
    // The block is cleared before the query so that a method that fails leaves every property
    // empty.
    block_ = {};
    try {
        return query(method_);
    } catch (const std::exception&) {
        block_ = {};
        return false;
    }
}

bool DriveIdentityReader::query(DriveQueryMethod method) {
    // The methods run in order WindowsNt, then Scsi, then ZeroRights, and the first one that
    // yields an identity stops the chain.
    if (method == DriveQueryMethod::Auto)
        return query(DriveQueryMethod::WindowsNt) || query(DriveQueryMethod::Scsi) ||
               query(DriveQueryMethod::ZeroRights);
    if (fill(facts_.driveIdentity(method, deviceName_)))
        return true;
    // A name that does not take the pass-through requests is asked again with no rights.
    return method == DriveQueryMethod::ByName && query(DriveQueryMethod::ZeroRights);
}

bool DriveIdentityReader::fill(const std::optional<DiskIdentity>& identity) {
    if (!identity)
        return false;
    // The block is cleared again so that values shorter than their field leave zero bytes behind,
    // which fieldText trims.
    block_ = {};
    if (identity->identify) {
        block_ = *identity->identify;
        toReadingOrder(block_, kSerial);
        toReadingOrder(block_, kRevision);
        toReadingOrder(block_, kModel);
    } else {
        putText(block_, kSerial, serialFieldFromText(identity->serial));
        putText(block_, kRevision, identity->revision);
        putText(block_, kModel, identity->model);
    }
    return true;
}

std::string DriveIdentityReader::serial() const {
    return fieldText(block_, kSerial);
}
std::string DriveIdentityReader::revision() const {
    return fieldText(block_, kRevision);
}
std::string DriveIdentityReader::model() const {
    return fieldText(block_, kModel);
}

} // namespace qm::core
