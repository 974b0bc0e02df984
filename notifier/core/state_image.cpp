// The state image: a packed, little-endian sequence of unnamed fields. Pure code over bytes.
#include "notifier/core/state_file.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <string_view>

namespace qm::core {
namespace {

// Cursor over a span of little-endian bytes. Every read first checks left() against its size, so
// it never reads past the end, and pos_ only moves when the whole value was there.
class ImageReader {
public:
    explicit ImageReader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

    std::size_t position() const { return pos_; }
    // pos_ only grows by amounts already checked against left(), so it never exceeds the size and
    // this subtraction cannot wrap.
    std::size_t left() const { return bytes_.size() - pos_; }

    // Each read takes the whole value or nothing: on failure the position does not move.
    bool byte(std::uint8_t& out) {
        if (left() < 1)
            return false;
        out = bytes_[pos_++];
        return true;
    }
    bool readBool(bool& out) {
        std::uint8_t b = 0;
        if (!byte(b))
            return false;
        out = b != 0;
        return true;
    }
    bool readInt(std::int32_t& out) {
        std::uint32_t v = 0;
        if (!readUnsigned(v, 4))
            return false;
        out = static_cast<std::int32_t>(v);
        return true;
    }
    bool readDouble(double& out) {
        std::uint64_t v = 0;
        if (!readUnsigned(v, 8))
            return false;
        out = std::bit_cast<double>(v);
        return true;
    }
    // A text slot is a 16-bit byte length L followed by L bytes of UTF-16LE units. Units are taken
    // up to the first zero unit or the last whole pair, and the whole slot is consumed. Example: L
    // = 8 holding 'h',0,'i',0,0,0,0,0 gives "hi" and moves the position by 10.
    bool readText(std::u16string& out) {
        std::uint16_t length = 0;
        if (left() < 2)
            return false;
        length = static_cast<std::uint16_t>(bytes_[pos_] | (bytes_[pos_ + 1] << 8));
        // left() is at least 2 here, so left() - 2 cannot wrap.
        if (left() - 2 < length)
            return false;
        const std::size_t start = pos_ + 2;
        std::u16string text;
        // With an odd L the last byte is not part of any unit; it is still skipped by the jump
        // below.
        for (std::size_t i = 0; i + 1 < length; i += 2) {
            const auto unit =
                static_cast<char16_t>(bytes_[start + i] | (bytes_[start + i + 1] << 8));
            if (unit == 0)
                break;
            text += unit;
        }
        // The jump covers the whole declared slot, wherever the zero unit was found, so the next
        // field starts right after it.
        pos_ = start + length;
        out = std::move(text);
        return true;
    }
    bool skip(std::size_t n) {
        if (left() < n)
            return false;
        pos_ += n;
        return true;
    }

private:
    // Builds the value least significant byte first; callers pass size 4 for 32-bit and 8 for
    // 64-bit values.
    template <typename T>
    bool readUnsigned(T& out, std::size_t size) {
        if (left() < size)
            return false;
        T v = 0;
        for (std::size_t i = 0; i < size; ++i)
            v |= static_cast<T>(bytes_[pos_ + i]) << (8 * i);
        pos_ += size;
        out = v;
        return true;
    }

    std::span<const std::uint8_t> bytes_;
    std::size_t pos_ = 0;
};

// Smallest stored entries: empty text slots (2 bytes each) and the numbers.
constexpr std::size_t kMinDirectoryEntry = 2 + 2 + 4;
// Five empty text slots plus the 4-byte IMAP port.
constexpr std::size_t kMinAccount = 5 * 2 + 4;
// An empty name slot, the 8-byte time of day, the 4-byte day and the weekday mask byte.
constexpr std::size_t kMinEvent = 2 + 8 + 4 + 1;

// Read: every entry was complete. Ended: the bytes ran out in the count or in an entry.
// Impossible: the count was refused.
enum class ListRead { Read, Ended, Impossible };

// Reads a list: the last index (count - 1), then the entries. Entries go to `out` only when
// complete; any count below zero is an empty list. A count that even entries of minEntry bytes
// could not fill from the bytes left, or one beyond kMaxListEntries, is refused before anything
// is reserved.
template <typename Entry, typename ReadEntry>
ListRead readList(ImageReader& in, std::vector<Entry>& out, std::size_t minEntry,
                  ReadEntry readEntry) {
    std::int32_t last = 0;
    if (!in.readInt(last))
        return ListRead::Ended;
    // Example: last = 2 gives count 3, and last = -1 or lower gives 0. With 20 bytes left and
    // minEntry 8, 20 / 8 = 2 < 3, so the list is Impossible without reading any entry.
    const std::size_t count = last < 0 ? 0 : static_cast<std::size_t>(last) + 1;
    if (count > kMaxListEntries || count > in.left() / minEntry)
        return ListRead::Impossible;
    // Reserving only after the check keeps a count from the file from reserving more than the
    // remaining bytes could ever hold.
    out.reserve(out.size() + count);
    for (std::size_t i = 0; i < count; ++i) {
        Entry entry{};
        // Entries read before this one stay in `out`; the partial entry is dropped.
        if (!readEntry(entry))
            return ListRead::Ended;
        out.push_back(std::move(entry));
    }
    return ListRead::Read;
}

// A version another program could have written: printable ASCII, no blanks.
bool isVersionText(std::string_view version) {
    // Tells a version string of a format not handled here from header bytes that are not text at
    // all.
    return !version.empty() &&
           std::all_of(version.begin(), version.end(), [](char c) { return c > ' ' && c < 0x7F; });
}

// Appends the same little-endian layout that ImageReader reads to a growing buffer.
class ImageWriter {
public:
    void byte(std::uint8_t v) { out_.push_back(v); }
    void writeBool(bool v) { out_.push_back(v ? 1 : 0); }
    void writeInt(std::int32_t v) { writeUnsigned(static_cast<std::uint32_t>(v), 4); }
    void writeDouble(double v) { writeUnsigned(std::bit_cast<std::uint64_t>(v), 8); }
    // L = 4n: the n units, a 16-bit zero, then zero filler up to L.
    void writeText(std::u16string_view text) {
        // First cut at the first zero unit, since a reader stops there anyway, then cap the slot
        // at kMaxSlotUnits. Example: "ab" gives length 8, then 'a',0,'b',0, then four zero bytes:
        // the zero unit and its filler.
        text = text.substr(0, text.find(u'\0'));
        text = text.substr(0, kMaxSlotUnits);
        writeUnsigned(static_cast<std::uint32_t>(4 * text.size()), 2);
        for (char16_t unit : text)
            writeUnsigned(unit, 2);
        out_.insert(out_.end(), 2 * text.size(), 0);
    }
    void zeros(std::size_t n) { out_.insert(out_.end(), n, 0); }
    // Hands the finished bytes over by move; it is meant to be called once, after the last write.
    std::vector<std::uint8_t> take() { return std::move(out_); }

private:
    template <typename T>
    void writeUnsigned(T v, std::size_t size) {
        for (std::size_t i = 0; i < size; ++i)
            out_.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    }

    std::vector<std::uint8_t> out_;
};

} // namespace

// Fills `image` field by field and reports in the result how far it got: fieldsRead is the last
// field read whole and offset is where the next would start. Fields already read stay in `image`
// even when the result is not Complete.
ImageReading readStateImage(std::span<const std::uint8_t> bytes, StateImage& image) {
    ImageReading reading;
    ImageReader in(bytes);

    // Field 1 gives where field 3 starts; field 2 is a length byte and the 8-bit characters.
    std::uint8_t headerLength = 0;
    // Empty input: nothing is read, and the result keeps its initial status and counters.
    if (!in.byte(headerLength))
        return reading;
    reading.fieldsRead = FieldHeaderLength;
    // The header claims more bytes than exist; offset is 1, just past the length byte.
    if (in.left() < headerLength) {
        reading.offset = in.position();
        return reading;
    }
    std::string version;
    if (headerLength > 0) {
        // The header is non-empty and fits, so bytes[1] exists. Example: header length 3 with
        // declared 2 copies two characters; a declared 5 is cut to headerLength - 1 = 2.
        const std::size_t declared = bytes[1];
        const std::size_t chars = std::min<std::size_t>(declared, headerLength - 1u);
        version.assign(reinterpret_cast<const char*>(bytes.data()) + 2, chars);
    }
    // Cannot fail, because left() >= headerLength was checked above.
    in.skip(headerLength);
    image.version = version;
    reading.fieldsRead = FieldVersion;
    reading.offset = in.position();
    // Only the two known versions go on to the fields. Any other version ends the reading here,
    // and only a printable one changes the status.
    const bool isA = version == kStateVersionA;
    if (!isA && version != kStateVersionB) {
        if (isVersionText(version))
            reading.status = ImageReading::Status::UnknownVersion;
        return reading;
    }

    // From here a failure means the bytes ran out, unless a list count was refused; see the end.
    reading.status = ImageReading::Status::Truncated;
    Options& o = image.options;
    // Each step reads one field; the first that does not fit ends the reading.
    auto field = [&](int number, auto&& read) {
        if (!read())
            return false;
        reading.fieldsRead = number;
        reading.offset = in.position();
        return true;
    };
    bool impossible = false;
    // Each list step overwrites `impossible`. Because the chain stops at the first failure, the
    // value left behind belongs to the failing list, or is false when no list failed.
    auto list = [&](ListRead result) {
        impossible = result == ListRead::Impossible;
        return result == ListRead::Read;
    };
    // The && chain reads the fields strictly in file order and stops at the first that fails.
    // Version A ends after the stored startup password; version B has three more fields.
    const bool complete =
        field(FieldSkinIndex, [&] { return in.byte(o.skinIndex); }) &&
        field(FieldCheckInterval, [&] { return in.readInt(o.checkIntervalSeconds); }) &&
        field(FieldStandardSound, [&] { return in.readBool(o.mailStandardSound); }) &&
        field(FieldMailSound, [&] { return in.readText(o.mailSoundFile); }) &&
        field(FieldSoundDialogWidth, [&] { return in.readInt(o.soundDialogWidth); }) &&
        field(FieldSoundDialogHeight, [&] { return in.readInt(o.soundDialogHeight); }) &&
        field(FieldSoundDialogViewStyle, [&] { return in.byte(o.soundDialogViewStyle); }) &&
        field(FieldAlertTime, [&] { return in.readInt(o.alertDisplaySeconds); }) &&
        field(FieldStartInTray, [&] { return in.readBool(o.startInTray); }) &&
        field(FieldLetterText, [&] { return in.readBool(o.showLetterText); }) &&
        field(FieldAutostart, [&] { return in.readBool(o.autostart); }) &&
        field(FieldRepeatMailSound, [&] { return in.readBool(o.repeatMailSound); }) &&
        field(FieldMailSoundRepeats, [&] { return in.readInt(o.mailSoundRepeats); }) &&
        field(FieldComputerId, [&] { return in.readText(image.computerId); }) &&
        field(FieldCheckAllAtOnce, [&] { return in.readBool(o.checkAllAtOnce); }) &&
        field(FieldImapDirectory,
              [&] {
                  return list(readList(
                      in, image.imapDirectory, kMinDirectoryEntry, [&](ImapDirectoryEntry& e) {
                          return in.readText(e.domain) && in.readText(e.host) && in.readInt(e.port);
                      }));
              }) &&
        field(FieldAccounts,
              [&] {
                  return list(readList(in, image.accounts, kMinAccount, [&](Account& e) {
                      return in.readText(e.domain) && in.readText(e.webMailUrl) &&
                             in.readText(e.login) && in.readText(e.password) &&
                             in.readText(e.imapHost) && in.readInt(e.imapPort);
                  }));
              }) &&
        field(FieldEvents,
              [&] {
                  return list(readList(in, image.events, kMinEvent, [&](StoredEvent& e) {
                      return in.readText(e.name) && in.readDouble(e.timeOfDay) &&
                             in.readInt(e.day) && in.byte(e.weekdayMask);
                  }));
              }) &&
        field(FieldWarningLead, [&] { return in.readInt(o.warningLeadMinutes); }) &&
        field(FieldShowTodaysPast, [&] { return in.readBool(o.showTodaysPastEvents); }) &&
        field(FieldRemovePast, [&] { return in.readBool(o.removePastEvents); }) &&
        field(FieldStandardSoundN, [&] { return in.readBool(o.reminderStandardSound); }) &&
        field(FieldReminderSound, [&] { return in.readText(o.reminderSoundFile); }) &&
        field(FieldRepeatReminderSound, [&] { return in.readBool(o.repeatReminderSound); }) &&
        field(FieldReminderSoundRepeats, [&] { return in.readInt(o.reminderSoundRepeats); }) &&
        field(FieldLanguageIndex, [&] { return in.byte(o.languageIndex); }) &&
        field(FieldLanguageFile, [&] { return in.readText(o.languageFile); }) &&
        field(FieldPasswordRequired, [&] { return in.readBool(o.startupPasswordRequired); }) &&
        field(FieldStartupPassword, [&] { return in.readText(o.storedStartupPassword); }) &&
        (isA || (field(FieldSecurityOff, [&] { return in.readBool(o.securityOff); }) &&
                 field(FieldWeekRule, [&] { return in.readBool(o.foreignWeekRule); }) &&
                 field(FieldPassDay, [&] { return in.readInt(image.passwordDay); })));
    // Damaged is chosen only when the step that stopped the reading was a list whose count was
    // refused; any other stop stays Truncated.
    if (complete)
        reading.status = ImageReading::Status::Complete;
    else if (impossible)
        reading.status = ImageReading::Status::Damaged;
    return reading;
}

// Always writes version B with every field, in the order readStateImage reads them.
std::vector<std::uint8_t> writeStateImage(const StateImage& image) {
    constexpr std::string_view version = kStateVersionB;
    const Options& o = image.options;
    ImageWriter out;
    // Header length is the version's characters plus its own length byte, so the reader's
    // min(declared, headerLength - 1) takes exactly the version.
    out.byte(static_cast<std::uint8_t>(version.size() + 1));
    out.byte(static_cast<std::uint8_t>(version.size()));
    for (char c : version)
        out.byte(static_cast<std::uint8_t>(c));
    out.byte(o.skinIndex);
    out.writeInt(o.checkIntervalSeconds);
    out.writeBool(o.mailStandardSound);
    out.writeText(o.mailSoundFile);
    out.writeInt(o.soundDialogWidth);
    out.writeInt(o.soundDialogHeight);
    out.byte(o.soundDialogViewStyle);
    out.writeInt(o.alertDisplaySeconds);
    out.writeBool(o.startInTray);
    out.writeBool(o.showLetterText);
    out.writeBool(o.autostart);
    out.writeBool(o.repeatMailSound);
    out.writeInt(o.mailSoundRepeats);
    out.writeText(image.computerId);
    out.writeBool(o.checkAllAtOnce);
    // Lists store their last index, so an empty list is written as -1.
    out.writeInt(static_cast<std::int32_t>(image.imapDirectory.size()) - 1);
    for (const ImapDirectoryEntry& e : image.imapDirectory) {
        out.writeText(e.domain);
        out.writeText(e.host);
        out.writeInt(e.port);
    }
    out.writeInt(static_cast<std::int32_t>(image.accounts.size()) - 1);
    for (const Account& e : image.accounts) {
        out.writeText(e.domain);
        out.writeText(e.webMailUrl);
        out.writeText(e.login);
        out.writeText(e.password);
        out.writeText(e.imapHost);
        out.writeInt(e.imapPort);
    }
    out.writeInt(static_cast<std::int32_t>(image.events.size()) - 1);
    for (const StoredEvent& e : image.events) {
        out.writeText(e.name);
        out.writeDouble(e.timeOfDay);
        out.writeInt(e.day);
        out.byte(e.weekdayMask);
    }
    out.writeInt(o.warningLeadMinutes);
    out.writeBool(o.showTodaysPastEvents);
    out.writeBool(o.removePastEvents);
    out.writeBool(o.reminderStandardSound);
    out.writeText(o.reminderSoundFile);
    out.writeBool(o.repeatReminderSound);
    out.writeInt(o.reminderSoundRepeats);
    out.byte(o.languageIndex);
    out.writeText(o.languageFile);
    out.writeBool(o.startupPasswordRequired);
    out.writeText(o.storedStartupPassword);
    out.writeBool(o.securityOff);
    out.writeBool(o.foreignWeekRule);
    out.writeInt(image.passwordDay);
    // Reserved zeros, four copies of the version as text slots, and a closing byte follow
    // passwordDay; readStateImage stops before them.
    out.zeros(kReservedBytes);
    const std::u16string version16(version.begin(), version.end());
    for (int i = 0; i < 4; ++i)
        out.writeText(version16);
    // The same value as the header's first byte.
    out.byte(static_cast<std::uint8_t>(version.size() + 1));
    return out.take();
}

} // namespace qm::core
