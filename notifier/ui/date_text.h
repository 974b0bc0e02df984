#pragma once

#include "notifier/core/records.h"

#include <QDate>
#include <QString>
#include <QTime>
#include <QWidget>
#include <cstdint>
#include <optional>

namespace qm::ui {

// The system's short date format made numeric and fixed-width, e.g. "dd.MM.yyyy": the locale's
// order of day, month and year and its separator (a dot when it has none we can type). The
// events list, the date field and the date texts all use it, so what the list shows the field
// reads back.
QString shortDateFormat();
// The date field's input mask for that format: digits that may be left blank, shown as spaces.
QString shortDateMask();

QDate dateOfDay(core::LocalDay day);
core::LocalDay dayOfDate(QDate date);
QTime timeOfDay(core::TimeOfDay time);

// A date-time that sizes the date columns: 15 December 2026, noon.
inline constexpr core::LocalTime kSampleDateTime{core::LocalDay{std::chrono::year{2026} / 12 / 15} +
                                                 std::chrono::hours{12}};

// A day in the short date format.
QString shortDateText(core::LocalDay day);
// The date field's text as a day; none when it does not parse.
core::OptionalDay parseShortDate(const QString& text);

// A time of day in the system's long time format, without the time zone.
QString longTimeText(core::TimeOfDay time);

// The short date, three spaces and the time as "hh:nn:ss"; a moment with no date shows the
// calendar's first day at midnight, as the lists have always shown it.
QString dateTimeText(const core::OptionalTime& t);

// The width a list column needs to show a date text like `sample` whole in `view`'s font, and never
// less than the `designed` width (the designed widths assume a smaller font than a desktop's).
int dateColumnWidth(const QWidget& view, const QString& sample, int designed);

} // namespace qm::ui
