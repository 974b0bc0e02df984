// The reminder rules on events as a damaged state file may hold them (any double for the time,
// any day number, any weekday byte) and on any text typed into the time field: nothing crashes,
// nothing outside the rules fires or goes.
#include "notifier/core/reminder_scheduler.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

using namespace qm::core;

class Bytes {
public:
    Bytes(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    bool Empty() const { return at_ >= size_; }
    std::uint8_t Byte() { return at_ < size_ ? data_[at_++] : 0; }
    template <class T>
    T Raw() {
        unsigned char buffer[sizeof(T)] = {};
        for (auto& b : buffer)
            b = Byte();
        T value;
        std::memcpy(&value, buffer, sizeof value);
        return value;
    }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t at_ = 0;
};

const LanguageTable& Table() {
    static const LanguageTable table = BuiltInTable(0);
    return table;
}

std::u16string Date(std::int32_t day) {
    return std::u16string(1, static_cast<char16_t>(day & 0xFFFF));
}

std::u16string Time(DateTime) {
    return u"t";
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Bytes in(data, size);
    // A clock within the years a desktop can show.
    const DateTime now =
        30000 + in.Raw<std::uint32_t>() % 50000 + in.Raw<std::uint16_t>() / 65536.0;
    Options options;
    options.Spin_ZaSkolkPredupr = in.Byte() % 61;
    options.Check_PokSegodSob = in.Byte() & 1;
    options.Check_UdalProshSob = in.Byte() & 1;

    std::u16string typed;
    for (int i = in.Byte() % 8; i > 0; --i)
        typed += static_cast<char16_t>(in.Raw<std::uint16_t>());
    if (const auto t = ParseTimeField(NormaliseTimeField(typed)); t && (*t < 0 || *t >= 1))
        std::abort();

    EventList events;
    while (!in.Empty() && events.size() < 64) {
        auto e = std::make_unique<AListSob>();
        e->Name = std::u16string(1, static_cast<char16_t>(u'a' + in.Byte() % 26));
        e->Time = in.Raw<double>();
        e->Date = in.Raw<std::int32_t>();
        const std::uint8_t mask = in.Byte();
        for (int d = 1; d <= 7; ++d)
            e->DnNedel[static_cast<std::size_t>(d)] = (mask >> d) & 1;
        e->BilSoob = in.Byte() & 1;
        events.push_back(std::move(e));
    }

    EventEditor editor;
    editor.name = u"a";
    editor.timeText = typed;
    editor.dateDay = static_cast<std::int32_t>(now);
    editor.weekdays[static_cast<std::size_t>(1 + size % 7)] = size & 1;
    ProverkaSob(editor, events, std::nullopt, Table());

    for (const auto& e : events) {
        TextVremSob(*e, Table(), Date);
        const double ostal = RaschetOstal(*e, now);
        TextOstal(ostal, Table());
        const bool sane = std::isfinite(e->Time) && e->Time >= 0 && e->Time < 1;
        if (!IsDated(*e) && HasOccurrence(*e) && sane && !(ostal > 0 && ostal <= 7))
            std::abort(); // a weekly event is always ahead, within a week
    }

    SobSort sort;
    for (int column = 0; column < 3; ++column)
        SortEvents(events, sort, column);

    std::vector<std::u16string> dated;
    for (const auto& e : events)
        if (IsDated(*e))
            dated.push_back(e->Name);
    const std::size_t before = events.size();
    const TickOutcome outcome = SchedulerTick(events, options, now);
    if (outcome.removed.size() + events.size() != before)
        std::abort();
    if (!options.Check_UdalProshSob && !outcome.removed.empty())
        std::abort();
    if (outcome.removed.size() > dated.size())
        std::abort();
    for (const Firing& f : outcome.fired)
        FiringAlertText(f, outcome.weekday, Table(), Date, Time);
    return 0;
}
