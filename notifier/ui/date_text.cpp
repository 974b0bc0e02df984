#include "notifier/ui/date_text.h"

#include "notifier/core/reminder_events.h"

#include <QFontMetrics>
#include <QLocale>
#include <QTime>
#include <algorithm>
#include <cmath>

namespace qm::ui {
namespace {

const QDate kDayZero(1899, 12, 30);

QTime toTime(core::DateTime t) {
    const auto ms = static_cast<int>(std::llround(core::timeOfDayOf(t) * 86'400'000.0) % 86'400'000);
    return QTime::fromMSecsSinceStartOfDay(ms);
}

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
    if (std::any_of(std::begin(parts), std::end(parts), [](const Part& p) { return p.at < 0; }))
        return QStringLiteral("dd.MM.yyyy");
    std::sort(std::begin(parts), std::end(parts),
              [](const Part& a, const Part& b) { return a.at < b.at; });
    // The separator is the first thing between the fields that can be typed into a mask.
    QChar separator = QLatin1Char('.');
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
    for (QChar& c : mask)
        if (c.isLetter())
            c = QLatin1Char('0');
    return mask + QStringLiteral("; ");
}

QDate dateOfDay(std::int32_t day) {
    return kDayZero.addDays(day);
}

std::int32_t dayOfDate(QDate date) {
    return static_cast<std::int32_t>(kDayZero.daysTo(date));
}

QString shortDateText(std::int32_t day) {
    return dateOfDay(day).toString(shortDateFormat());
}

std::optional<std::int32_t> parseShortDate(const QString& text) {
    const QDate date = QDate::fromString(text.trimmed(), shortDateFormat());
    if (!date.isValid())
        return std::nullopt;
    return dayOfDate(date);
}

QString longTimeText(core::DateTime time) {
    QString format = QLocale::system().timeFormat(QLocale::LongFormat);
    format.remove(QLatin1Char('t'));
    return toTime(time).toString(format.trimmed());
}

int dateColumnWidth(const QWidget& view, const QString& sample, int designed) {
    // The cell's own margins and a little air on either side.
    constexpr int kPadding = 16;
    return std::max(designed, view.fontMetrics().horizontalAdvance(sample) + kPadding);
}

QString dateTimeText(core::DateTime t) {
    // Round to the millisecond first, so 10:00 stored as 9:59:59.9999 reads 10:00:00.
    const double ms = std::round(t * 86'400'000.0);
    const auto day = static_cast<std::int32_t>(std::floor(ms / 86'400'000.0));
    return shortDateText(day) + QStringLiteral("   ") +
           toTime(ms / 86'400'000.0).toString(QStringLiteral("HH:mm:ss"));
}

} // namespace qm::ui
