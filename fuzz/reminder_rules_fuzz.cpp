// The reminder rules on events as a damaged state file may hold them (any double for the time,
// any day number, any weekday byte) and on any text typed into the time field: nothing crashes,
// nothing outside the rules fires or goes.
#include "notifier/core/reminder_scheduler.h"
#include "notifier/core/state_file.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

using namespace qm::core;

class Bytes {
public:
    // Hands out the input front to back. Once it is used up, each byte reads as 0, so every read
    // below still yields a value however short the input.
    Bytes(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    bool empty() const { return at_ >= size_; }
    std::uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }
    template <class T>
    T raw() {
        // The bytes are copied into a T unchanged, so any bit pattern can come out, including NaN
        // or infinite doubles.
        unsigned char buffer[sizeof(T)] = {};
        for (auto& b : buffer)
            b = byte();
        T value;
        std::memcpy(&value, buffer, sizeof value);
        return value;
    }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t at_ = 0;
};

// The built-in table is made once and shared by every run.
const LanguageTable& Table() {
    static const LanguageTable table = builtInTable(0);
    return table;
}

// Gives a day as one unit, the low 16 bits of its distance from kDayZero. For example, 65537 days
// after it gives unit 1.
std::u16string Date(LocalDay day) {
    return std::u16string(1, static_cast<char16_t>((day - kDayZero).count() & 0xFFFF));
}

std::u16string Time(TimeOfDay) {
    return u"t";
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The reads below consume the input in a fixed order, so the same bytes always rebuild the
    // same clock, options, typed text and events.
    Bytes in(data, size);
    // A clock within the years a desktop can show.
    const LocalTime now =
        LocalTime{kDayZero + std::chrono::days{30000 + in.raw<std::uint32_t>() % 50000}} +
        std::chrono::milliseconds{std::int64_t{in.raw<std::uint16_t>()} * 86'400'000 / 65536};
    // The clock lies 30000 to 79999 days after kDayZero. Its time of day is the two bytes scaled
    // to milliseconds, from 0 up to 65535 × 86 400 000 / 65536 = 86 398 681, which is always under
    // a day.
    Options options;
    // The warning lead runs from 0 to 60 minutes.
    options.warningLeadMinutes = in.byte() % 61;
    options.showTodaysPastEvents = in.byte() & 1;
    options.removePastEvents = in.byte() & 1;

    std::u16string typed;
    // The typed text holds 0 to 7 units, each built from two bytes.
    for (int i = in.byte() % 8; i > 0; --i)
        typed += static_cast<char16_t>(in.raw<std::uint16_t>());
    // Whatever is typed, a time that parses must lie within one day, from zero up to but not
    // including 24 hours.
    if (const auto t = parseTimeField(normaliseTimeField(typed));
        t && (*t < TimeOfDay::zero() || *t >= std::chrono::days{1}))
        std::abort();

    EventList events;
    // Events are read until the input runs out, capped at 64.
    while (!in.empty() && events.size() < 64) {
        auto e = std::make_unique<ReminderEvent>();
        e->name = std::u16string(1, static_cast<char16_t>(u'a' + in.byte() % 26));
        // As a state file gives them, damaged ones included.
        e->timeOfDay = timeOfDayFromStored(in.raw<double>());
        e->date = eventDateFromStored(in.raw<std::int32_t>());
        const std::uint8_t mask = in.byte();
        // Bits 1 to 7 of the mask set weekday slots 1 to 7, and bit 0 is never read.
        for (int d = 1; d <= 7; ++d)
            e->weekdays[static_cast<std::size_t>(d)] = (mask >> d) & 1;
        e->announced = in.byte() & 1;
        events.push_back(std::move(e));
    }

    EventEditor editor;
    editor.name = u"a";
    editor.timeText = typed;
    editor.date = dayOf(now);
    editor.weekdays[static_cast<std::size_t>(1 + size % 7)] = size & 1;
    validateEvent(editor, events, std::nullopt, Table());

    for (const auto& e : events) {
        eventWhenText(*e, Table(), Date);
        const TimeSpan remaining = timeUntilNext(*e, now);
        remainingText(remaining, Table());
        // An undated event that has an occurrence must come round again within the next seven days
        // and not before this moment.
        if (!isDated(*e) && hasOccurrence(*e) &&
            !(remaining > TimeSpan::zero() && remaining <= std::chrono::days{7}))
            std::abort(); // a weekly event is always ahead, within a week
    }

    EventSort sort;
    // The same sort state is applied for each of the three columns, so any sort order can precede
    // the tick.
    for (int column = 0; column < 3; ++column)
        sortEvents(events, sort, column);

    // Dated names are collected before the tick, because the tick may remove events.
    std::vector<std::u16string> dated;
    for (const auto& e : events)
        if (isDated(*e))
            dated.push_back(e->name);
    const std::size_t before = events.size();
    const TickOutcome outcome = schedulerTick(events, options, now);
    // The tick may only take events away, so what it removed plus what remains must equal the
    // count it started with.
    if (outcome.removed.size() + events.size() != before)
        std::abort();
    if (!options.removePastEvents && !outcome.removed.empty())
        std::abort();
    // No more events may go than there were dated ones.
    if (outcome.removed.size() > dated.size())
        std::abort();
    for (const Firing& f : outcome.fired)
        firingAlertText(f, outcome.weekday, Table(), Date, Time);
    return 0;
}
