/*
 * Converts between the core's days and times and Qt's QDate and QTime, and writes and reads them
 * as text. shortDateFormat builds one numeric format from the system locale, and shortDateText,
 * parseShortDate, dateTimeText and the mask all use it, so a text made here parses back to the
 * same day. Day conversions count days from a zero day that both Qt's side and the core's side
 * name, so a day count carries across unchanged.
 */
#include "notifier/ui/date_text.h"

#include "notifier/core/reminder_events.h"

#include <QFontMetrics>
#include <QLocale>
#include <QTime>
#include <algorithm>

namespace qm::ui {
namespace {

// The day Qt's Julian day numbers and the core's days share.
const QDate kDayZero(1899, 12, 30);

} // namespace

QString shortDateFormat() {
    const QString locale = QLocale::system().dateFormat(QLocale::ShortFormat);
    struct Part {
        qsizetype at;
        QString field;
    };
    Part parts[] = {{locale.indexOf(QLatin1Char('d')), QStringLiteral("dd")},
                    {locale.indexOf(QLatin1Char('M')), QStringLiteral("MM")},
                    {locale.indexOf(QLatin1Char('y')), QStringLiteral("yyyy")}};
    // A locale format that lacks a day, month or year letter falls back to the dot-separated
    // day-month-year form.
    if (std::any_of(std::begin(parts), std::end(parts), [](const Part& p) { return p.at < 0; }))
        return QStringLiteral("dd.MM.yyyy");
    // Sorting by position keeps the locale's field order: "M/d/yy" gives M at 0, d at 2, y at 4,
    // so the result is "MM/dd/yyyy".
    std::sort(std::begin(parts), std::end(parts),
              [](const Part& a, const Part& b) { return a.at < b.at; });
    // The separator is the first thing between the fields that can be typed into a mask.
    QChar separator = QLatin1Char('.');
    // The scan starts at the first field, so text before it is not taken as a separator; when no
    // dot, slash or dash is found the dot stays.
    for (qsizetype i = parts[0].at; i < locale.size(); ++i) {
        const QChar c = locale.at(i);
        if (c == QLatin1Char('.') || c == QLatin1Char('/') || c == QLatin1Char('-')) {
            separator = c;
            break;
        }
    }
    return parts[0].field + separator + parts[1].field + separator + parts[2].field;
}

QString shortDateMask() {
    QString mask = shortDateFormat();
    // Every letter becomes a mask digit that may be left blank, and "; " shows blanks as spaces:
    // "dd.MM.yyyy" gives "00.00.0000; ".
    for (QChar& c : mask)
        if (c.isLetter())
            c = QLatin1Char('0');
    return mask + QStringLiteral("; ");
}

QDate dateOfDay(core::LocalDay day) {
    // The offset from the core's zero day is added to Qt's zero day, which is the same calendar
    // day.
    return kDayZero.addDays((day - core::kDayZero).count());
}

core::LocalDay dayOfDate(QDate date) {
    return core::kDayZero + std::chrono::days{kDayZero.daysTo(date)};
}

QTime timeOfDay(core::TimeOfDay time) {
    // The count is taken as milliseconds since midnight and narrowed to int.
    return QTime::fromMSecsSinceStartOfDay(static_cast<int>(time.count()));
}

QString shortDateText(core::LocalDay day) {
    return dateOfDay(day).toString(shortDateFormat());
}

core::OptionalDay parseShortDate(const QString& text) {
    const QDate date = QDate::fromString(text.trimmed(), shortDateFormat());
    // A partly blank or impossible date such as 31.02 does not parse and yields no day.
    if (!date.isValid())
        return std::nullopt;
    return dayOfDate(date);
}

QString longTimeText(core::TimeOfDay time) {
    QString format = QLocale::system().timeFormat(QLocale::LongFormat);
    // Dropping the zone field leaves its space behind, which trimmed removes: "HH:mm:ss t" becomes
    // "HH:mm:ss".
    format.remove(QLatin1Char('t'));
    return timeOfDay(time).toString(format.trimmed());
}

int dateColumnWidth(const QWidget& view, const QString& sample, int designed) {
    // The cell's own margins and a little air on either side.
    constexpr int kPadding = 16;
    return std::max(designed, view.fontMetrics().horizontalAdvance(sample) + kPadding);
}

QString dateTimeText(const core::OptionalTime& t) {
    // With no moment, the zero day at midnight is shown.
    const core::LocalTime time = t.value_or(core::LocalTime{core::kDayZero});
    return shortDateText(core::dayOf(time)) + QStringLiteral("   ") +
           timeOfDay(core::timeOfDayOf(time)).toString(QStringLiteral("HH:mm:ss"));
}

} // namespace qm::ui
