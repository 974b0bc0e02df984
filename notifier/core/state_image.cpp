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

    std::size_t Position() const { return pos_; }
    std::size_t Left() const { return bytes_.size() - pos_; }

    // Each read takes the whole value or nothing: on failure the position does not move.
    bool Byte(std::uint8_t& out) {
        if (Left() < 1)
            return false;
        out = bytes_[pos_++];
        return true;
    }
    bool Bool(bool& out) {
        std::uint8_t b = 0;
        if (!Byte(b))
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
        if (Left() < 2)
            return false;
        length = static_cast<std::uint16_t>(bytes_[pos_] | (bytes_[pos_ + 1] << 8));
        if (Left() - 2 < length)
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
    bool Skip(std::size_t n) {
        if (Left() < n)
            return false;
        pos_ += n;
        return true;
    }

private:
    template <typename T>
    bool Unsigned(T& out, std::size_t size) {
        if (Left() < size)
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
ListRead ReadList(ImageReader& in, std::vector<Entry>& out, std::size_t minEntry,
                  ReadEntry readEntry) {
    std::int32_t last = 0;
    if (!in.Int(last))
        return ListRead::Ended;
    const std::size_t count = last < 0 ? 0 : static_cast<std::size_t>(last) + 1;
    if (count > kMaxListEntries || count > in.Left() / minEntry)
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
bool IsVersionText(std::string_view version) {
    return !version.empty() &&
           std::all_of(version.begin(), version.end(), [](char c) { return c > ' ' && c < 0x7F; });
}

class ImageWriter {
public:
    void Byte(std::uint8_t v) { out_.push_back(v); }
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
    void Zeros(std::size_t n) { out_.insert(out_.end(), n, 0); }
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

ImageReading ReadStateImage(std::span<const std::uint8_t> bytes, StateImage& image) {
    ImageReading reading;
    ImageReader in(bytes);

    // Field 1 gives where field 3 starts; field 2 is a length byte and the 8-bit characters.
    std::uint8_t headerLength = 0;
    if (!in.Byte(headerLength))
        return reading;
    reading.fieldsRead = kFieldHeaderLength;
    if (in.Left() < headerLength) {
        reading.offset = in.Position();
        return reading;
    }
    std::string version;
    if (headerLength > 0) {
        const std::size_t declared = bytes[1];
        const std::size_t chars = std::min<std::size_t>(declared, headerLength - 1u);
        version.assign(reinterpret_cast<const char*>(bytes.data()) + 2, chars);
    }
    in.Skip(headerLength);
    image.Version = version;
    reading.fieldsRead = kFieldVersion;
    reading.offset = in.Position();
    const bool isA = version == kStateVersionA;
    if (!isA && version != kStateVersionB) {
        if (IsVersionText(version))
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
        reading.offset = in.Position();
        return true;
    };
    bool impossible = false;
    auto list = [&](ListRead result) {
        impossible = result == ListRead::Impossible;
        return result == ListRead::Read;
    };
    const bool complete =
        field(kFieldSkinIndex, [&] { return in.Byte(o.SkinIndex); }) &&
        field(kFieldCheckInterval, [&] { return in.Int(o.Spin_ProvEmSek); }) &&
        field(kFieldStandardSound, [&] { return in.Bool(o.Check_IspZvuk); }) &&
        field(kFieldMailSound, [&] { return in.Text(o.Edit_FZvuk); }) &&
        field(kFieldSoundDialogWidth, [&] { return in.Int(o.SoundDialogWidth); }) &&
        field(kFieldSoundDialogHeight, [&] { return in.Int(o.SoundDialogHeight); }) &&
        field(kFieldSoundDialogViewStyle, [&] { return in.Byte(o.SoundDialogViewStyle); }) &&
        field(kFieldAlertTime, [&] { return in.Int(o.Spin_VremPokVspOkn); }) &&
        field(kFieldStartInTray, [&] { return in.Bool(o.Check_VTray); }) &&
        field(kFieldLetterText, [&] { return in.Bool(o.Check_OtobrTextEm); }) &&
        field(kFieldAutostart, [&] { return in.Bool(o.Check_AutoZagr); }) &&
        field(kFieldRepeatMailSound, [&] { return in.Bool(o.Check_PovtorZvuk); }) &&
        field(kFieldMailSoundRepeats, [&] { return in.Int(o.Spin_PovtorZvukI); }) &&
        field(kFieldComputerId, [&] { return in.Text(image.ComputerId); }) &&
        field(kFieldCheckAllAtOnce, [&] { return in.Bool(o.Check_ProvVseSrazu); }) &&
        field(kFieldImapDirectory,
              [&] {
                  return list(ReadList(in, image.ListImap, kMinDirectoryEntry, [&](AListImap& e) {
                      return in.Text(e.Url) && in.Text(e.UrlImap) && in.Int(e.PortImap);
                  }));
              }) &&
        field(kFieldAccounts,
              [&] {
                  return list(ReadList(in, image.ListEm, kMinAccount, [&](AListEm& e) {
                      return in.Text(e.Domain) && in.Text(e.UrlVhod) && in.Text(e.Login) &&
                             in.Text(e.Parol) && in.Text(e.HostIMAP) && in.Int(e.PortIMAP);
                  }));
              }) &&
        field(kFieldEvents,
              [&] {
                  return list(ReadList(in, image.ListSob, kMinEvent, [&](StoredEvent& e) {
                      return in.Text(e.Name) && in.Double(e.Time) && in.Int(e.Date) &&
                             in.Byte(e.WeekdayMask);
                  }));
              }) &&
        field(kFieldWarningLead, [&] { return in.Int(o.Spin_ZaSkolkPredupr); }) &&
        field(kFieldShowTodaysPast, [&] { return in.Bool(o.Check_PokSegodSob); }) &&
        field(kFieldRemovePast, [&] { return in.Bool(o.Check_UdalProshSob); }) &&
        field(kFieldStandardSoundN, [&] { return in.Bool(o.Check_IspZvukN); }) &&
        field(kFieldReminderSound, [&] { return in.Text(o.Edit_FZvukN); }) &&
        field(kFieldRepeatReminderSound, [&] { return in.Bool(o.Check_PovtorZvukN); }) &&
        field(kFieldReminderSoundRepeats, [&] { return in.Int(o.Spin_PovtorZvukIN); }) &&
        field(kFieldLanguageIndex, [&] { return in.Byte(o.LanguageIndex); }) &&
        field(kFieldLanguageFile, [&] { return in.Text(o.Edit_lang); }) &&
        field(kFieldPasswordRequired, [&] { return in.Bool(o.Check_ZapuskPass); }) &&
        field(kFieldStartupPassword, [&] { return in.Text(o.Edit_PassZapusk); }) &&
        (isA || (field(kFieldSecurityOff, [&] { return in.Bool(o.Check_OtklSystBezop); }) &&
                 field(kFieldWeekRule, [&] { return in.Bool(o.Check_VklSystBezop); }) &&
                 field(kFieldPassDay, [&] { return in.Int(image.PassDay); })));
    if (complete)
        reading.status = ImageReading::Status::Complete;
    else if (impossible)
        reading.status = ImageReading::Status::Damaged;
    return reading;
}

std::vector<std::uint8_t> WriteStateImage(const StateImage& image) {
    constexpr std::string_view version = kStateVersionB;
    const Options& o = image.options;
    ImageWriter out;
    out.Byte(static_cast<std::uint8_t>(version.size() + 1));
    out.Byte(static_cast<std::uint8_t>(version.size()));
    for (char c : version)
        out.Byte(static_cast<std::uint8_t>(c));
    out.Byte(o.SkinIndex);
    out.Int(o.Spin_ProvEmSek);
    out.Bool(o.Check_IspZvuk);
    out.Text(o.Edit_FZvuk);
    out.Int(o.SoundDialogWidth);
    out.Int(o.SoundDialogHeight);
    out.Byte(o.SoundDialogViewStyle);
    out.Int(o.Spin_VremPokVspOkn);
    out.Bool(o.Check_VTray);
    out.Bool(o.Check_OtobrTextEm);
    out.Bool(o.Check_AutoZagr);
    out.Bool(o.Check_PovtorZvuk);
    out.Int(o.Spin_PovtorZvukI);
    out.Text(image.ComputerId);
    out.Bool(o.Check_ProvVseSrazu);
    out.Int(static_cast<std::int32_t>(image.ListImap.size()) - 1);
    for (const AListImap& e : image.ListImap) {
        out.Text(e.Url);
        out.Text(e.UrlImap);
        out.Int(e.PortImap);
    }
    out.Int(static_cast<std::int32_t>(image.ListEm.size()) - 1);
    for (const AListEm& e : image.ListEm) {
        out.Text(e.Domain);
        out.Text(e.UrlVhod);
        out.Text(e.Login);
        out.Text(e.Parol);
        out.Text(e.HostIMAP);
        out.Int(e.PortIMAP);
    }
    out.Int(static_cast<std::int32_t>(image.ListSob.size()) - 1);
    for (const StoredEvent& e : image.ListSob) {
        out.Text(e.Name);
        out.Double(e.Time);
        out.Int(e.Date);
        out.Byte(e.WeekdayMask);
    }
    out.Int(o.Spin_ZaSkolkPredupr);
    out.Bool(o.Check_PokSegodSob);
    out.Bool(o.Check_UdalProshSob);
    out.Bool(o.Check_IspZvukN);
    out.Text(o.Edit_FZvukN);
    out.Bool(o.Check_PovtorZvukN);
    out.Int(o.Spin_PovtorZvukIN);
    out.Byte(o.LanguageIndex);
    out.Text(o.Edit_lang);
    out.Bool(o.Check_ZapuskPass);
    out.Text(o.Edit_PassZapusk);
    out.Bool(o.Check_OtklSystBezop);
    out.Bool(o.Check_VklSystBezop);
    out.Int(image.PassDay);
    out.Zeros(kReservedBytes);
    const std::u16string version16(version.begin(), version.end());
    for (int i = 0; i < 4; ++i)
        out.Text(version16);
    out.Byte(static_cast<std::uint8_t>(version.size() + 1));
    return out.Take();
}

} // namespace qm::core
