// The state image: a packed, little-endian sequence of unnamed fields. Pure code over bytes.
#include "notifier/core/state_file.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <string_view>

namespace qm::core {
namespace {

class ImageReader {
public:
    explicit ImageReader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

    std::size_t position() const { return pos_; }
    std::size_t left() const { return bytes_.size() - pos_; }

    // Each read takes the whole value or nothing: on failure the position does not move.
    bool byte(std::uint8_t& out) {
        if (left() < 1)
            return false;
        out = bytes_[pos_++];
        return true;
    }
    bool Bool(bool& out) {
        std::uint8_t b = 0;
        if (!byte(b))
            return false;
        out = b != 0;
        return true;
    }
    bool Int(std::int32_t& out) {
        std::uint32_t v = 0;
        if (!Unsigned(v, 4))
            return false;
        out = static_cast<std::int32_t>(v);
        return true;
    }
    bool Double(double& out) {
        std::uint64_t v = 0;
        if (!Unsigned(v, 8))
            return false;
        out = std::bit_cast<double>(v);
        return true;
    }
    bool Text(std::u16string& out) {
        std::uint16_t length = 0;
        if (left() < 2)
            return false;
        length = static_cast<std::uint16_t>(bytes_[pos_] | (bytes_[pos_ + 1] << 8));
        if (left() - 2 < length)
            return false;
        const std::size_t start = pos_ + 2;
        std::u16string text;
        for (std::size_t i = 0; i + 1 < length; i += 2) {
            const auto unit =
                static_cast<char16_t>(bytes_[start + i] | (bytes_[start + i + 1] << 8));
            if (unit == 0)
                break;
            text += unit;
        }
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
    template <typename T>
    bool Unsigned(T& out, std::size_t size) {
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
constexpr std::size_t kMinAccount = 5 * 2 + 4;
constexpr std::size_t kMinEvent = 2 + 8 + 4 + 1;

enum class ListRead { Read, Ended, Impossible };

// Reads a list: the last index (count - 1), then the entries. Entries go to `out` only when
// complete; any count below zero is an empty list. A count that even entries of minEntry bytes
// could not fill from the bytes left, or one beyond kMaxListEntries, is refused before anything
// is reserved.
template <typename Entry, typename ReadEntry>
ListRead readList(ImageReader& in, std::vector<Entry>& out, std::size_t minEntry,
                  ReadEntry readEntry) {
    std::int32_t last = 0;
    if (!in.Int(last))
        return ListRead::Ended;
    const std::size_t count = last < 0 ? 0 : static_cast<std::size_t>(last) + 1;
    if (count > kMaxListEntries || count > in.left() / minEntry)
        return ListRead::Impossible;
    out.reserve(out.size() + count);
    for (std::size_t i = 0; i < count; ++i) {
        Entry entry{};
        if (!readEntry(entry))
            return ListRead::Ended;
        out.push_back(std::move(entry));
    }
    return ListRead::Read;
}

// A version another program could have written: printable ASCII, no blanks.
bool isVersionText(std::string_view version) {
    return !version.empty() &&
           std::all_of(version.begin(), version.end(), [](char c) { return c > ' ' && c < 0x7F; });
}

class ImageWriter {
public:
    void byte(std::uint8_t v) { out_.push_back(v); }
    void Bool(bool v) { out_.push_back(v ? 1 : 0); }
    void Int(std::int32_t v) { Unsigned(static_cast<std::uint32_t>(v), 4); }
    void Double(double v) { Unsigned(std::bit_cast<std::uint64_t>(v), 8); }
    // L = 4n: the n units, a 16-bit zero, then zero filler up to L.
    void Text(std::u16string_view text) {
        text = text.substr(0, text.find(u'\0'));
        text = text.substr(0, kMaxSlotUnits);
        Unsigned(static_cast<std::uint32_t>(4 * text.size()), 2);
        for (char16_t unit : text)
            Unsigned(unit, 2);
        out_.insert(out_.end(), 2 * text.size(), 0);
    }
    void zeros(std::size_t n) { out_.insert(out_.end(), n, 0); }
    std::vector<std::uint8_t> Take() { return std::move(out_); }

private:
    template <typename T>
    void Unsigned(T v, std::size_t size) {
        for (std::size_t i = 0; i < size; ++i)
            out_.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    }

    std::vector<std::uint8_t> out_;
};

} // namespace

ImageReading readStateImage(std::span<const std::uint8_t> bytes, StateImage& image) {
    ImageReading reading;
    ImageReader in(bytes);

    // Field 1 gives where field 3 starts; field 2 is a length byte and the 8-bit characters.
    std::uint8_t headerLength = 0;
    if (!in.byte(headerLength))
        return reading;
    reading.fieldsRead = kFieldHeaderLength;
    if (in.left() < headerLength) {
        reading.offset = in.position();
        return reading;
    }
    std::string version;
    if (headerLength > 0) {
        const std::size_t declared = bytes[1];
        const std::size_t chars = std::min<std::size_t>(declared, headerLength - 1u);
        version.assign(reinterpret_cast<const char*>(bytes.data()) + 2, chars);
    }
    in.skip(headerLength);
    image.version = version;
    reading.fieldsRead = kFieldVersion;
    reading.offset = in.position();
    const bool isA = version == kStateVersionA;
    if (!isA && version != kStateVersionB) {
        if (isVersionText(version))
            reading.status = ImageReading::Status::UnknownVersion;
        return reading;
    }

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
    auto list = [&](ListRead result) {
        impossible = result == ListRead::Impossible;
        return result == ListRead::Read;
    };
    const bool complete =
        field(kFieldSkinIndex, [&] { return in.byte(o.skinIndex); }) &&
        field(kFieldCheckInterval, [&] { return in.Int(o.checkIntervalSeconds); }) &&
        field(kFieldStandardSound, [&] { return in.Bool(o.mailStandardSound); }) &&
        field(kFieldMailSound, [&] { return in.Text(o.mailSoundFile); }) &&
        field(kFieldSoundDialogWidth, [&] { return in.Int(o.soundDialogWidth); }) &&
        field(kFieldSoundDialogHeight, [&] { return in.Int(o.soundDialogHeight); }) &&
        field(kFieldSoundDialogViewStyle, [&] { return in.byte(o.soundDialogViewStyle); }) &&
        field(kFieldAlertTime, [&] { return in.Int(o.alertDisplaySeconds); }) &&
        field(kFieldStartInTray, [&] { return in.Bool(o.startInTray); }) &&
        field(kFieldLetterText, [&] { return in.Bool(o.showLetterText); }) &&
        field(kFieldAutostart, [&] { return in.Bool(o.autostart); }) &&
        field(kFieldRepeatMailSound, [&] { return in.Bool(o.repeatMailSound); }) &&
        field(kFieldMailSoundRepeats, [&] { return in.Int(o.mailSoundRepeats); }) &&
        field(kFieldComputerId, [&] { return in.Text(image.computerId); }) &&
        field(kFieldCheckAllAtOnce, [&] { return in.Bool(o.checkAllAtOnce); }) &&
        field(kFieldImapDirectory,
              [&] {
                  return list(readList(
                      in, image.imapDirectory, kMinDirectoryEntry, [&](ImapDirectoryEntry& e) {
                          return in.Text(e.domain) && in.Text(e.host) && in.Int(e.port);
                      }));
              }) &&
        field(kFieldAccounts,
              [&] {
                  return list(readList(in, image.accounts, kMinAccount, [&](Account& e) {
                      return in.Text(e.domain) && in.Text(e.webMailUrl) && in.Text(e.login) &&
                             in.Text(e.password) && in.Text(e.imapHost) && in.Int(e.imapPort);
                  }));
              }) &&
        field(kFieldEvents,
              [&] {
                  return list(readList(in, image.events, kMinEvent, [&](StoredEvent& e) {
                      return in.Text(e.name) && in.Double(e.timeOfDay) && in.Int(e.day) &&
                             in.byte(e.weekdayMask);
                  }));
              }) &&
        field(kFieldWarningLead, [&] { return in.Int(o.warningLeadMinutes); }) &&
        field(kFieldShowTodaysPast, [&] { return in.Bool(o.showTodaysPastEvents); }) &&
        field(kFieldRemovePast, [&] { return in.Bool(o.removePastEvents); }) &&
        field(kFieldStandardSoundN, [&] { return in.Bool(o.reminderStandardSound); }) &&
        field(kFieldReminderSound, [&] { return in.Text(o.reminderSoundFile); }) &&
        field(kFieldRepeatReminderSound, [&] { return in.Bool(o.repeatReminderSound); }) &&
        field(kFieldReminderSoundRepeats, [&] { return in.Int(o.reminderSoundRepeats); }) &&
        field(kFieldLanguageIndex, [&] { return in.byte(o.languageIndex); }) &&
        field(kFieldLanguageFile, [&] { return in.Text(o.languageFile); }) &&
        field(kFieldPasswordRequired, [&] { return in.Bool(o.startupPasswordRequired); }) &&
        field(kFieldStartupPassword, [&] { return in.Text(o.storedStartupPassword); }) &&
        (isA || (field(kFieldSecurityOff, [&] { return in.Bool(o.securityOff); }) &&
                 field(kFieldWeekRule, [&] { return in.Bool(o.foreignWeekRule); }) &&
                 field(kFieldPassDay, [&] { return in.Int(image.passwordDay); })));
    if (complete)
        reading.status = ImageReading::Status::Complete;
    else if (impossible)
        reading.status = ImageReading::Status::Damaged;
    return reading;
}

std::vector<std::uint8_t> writeStateImage(const StateImage& image) {
    constexpr std::string_view version = kStateVersionB;
    const Options& o = image.options;
    ImageWriter out;
    out.byte(static_cast<std::uint8_t>(version.size() + 1));
    out.byte(static_cast<std::uint8_t>(version.size()));
    for (char c : version)
        out.byte(static_cast<std::uint8_t>(c));
    out.byte(o.skinIndex);
    out.Int(o.checkIntervalSeconds);
    out.Bool(o.mailStandardSound);
    out.Text(o.mailSoundFile);
    out.Int(o.soundDialogWidth);
    out.Int(o.soundDialogHeight);
    out.byte(o.soundDialogViewStyle);
    out.Int(o.alertDisplaySeconds);
    out.Bool(o.startInTray);
    out.Bool(o.showLetterText);
    out.Bool(o.autostart);
    out.Bool(o.repeatMailSound);
    out.Int(o.mailSoundRepeats);
    out.Text(image.computerId);
    out.Bool(o.checkAllAtOnce);
    out.Int(static_cast<std::int32_t>(image.imapDirectory.size()) - 1);
    for (const ImapDirectoryEntry& e : image.imapDirectory) {
        out.Text(e.domain);
        out.Text(e.host);
        out.Int(e.port);
    }
    out.Int(static_cast<std::int32_t>(image.accounts.size()) - 1);
    for (const Account& e : image.accounts) {
        out.Text(e.domain);
        out.Text(e.webMailUrl);
        out.Text(e.login);
        out.Text(e.password);
        out.Text(e.imapHost);
        out.Int(e.imapPort);
    }
    out.Int(static_cast<std::int32_t>(image.events.size()) - 1);
    for (const StoredEvent& e : image.events) {
        out.Text(e.name);
        out.Double(e.timeOfDay);
        out.Int(e.day);
        out.byte(e.weekdayMask);
    }
    out.Int(o.warningLeadMinutes);
    out.Bool(o.showTodaysPastEvents);
    out.Bool(o.removePastEvents);
    out.Bool(o.reminderStandardSound);
    out.Text(o.reminderSoundFile);
    out.Bool(o.repeatReminderSound);
    out.Int(o.reminderSoundRepeats);
    out.byte(o.languageIndex);
    out.Text(o.languageFile);
    out.Bool(o.startupPasswordRequired);
    out.Text(o.storedStartupPassword);
    out.Bool(o.securityOff);
    out.Bool(o.foreignWeekRule);
    out.Int(image.passwordDay);
    out.zeros(kReservedBytes);
    const std::u16string version16(version.begin(), version.end());
    for (int i = 0; i < 4; ++i)
        out.Text(version16);
    out.byte(static_cast<std::uint8_t>(version.size() + 1));
    return out.Take();
}

} // namespace qm::core
