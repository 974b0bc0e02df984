#include "notifier/core/alert_text.h"

#include "notifier/core/text.h"

namespace qm::core {

std::u16string EscapeAlertText(std::u16string_view text) {
    std::u16string out;
    out.reserve(text.size());
    for (const char16_t c : displayText(text)) {
        switch (c) {
        case u'&':
            out += u"&amp;";
            break;
        case u'<':
            out += u"&lt;";
            break;
        case u'>':
            out += u"&gt;";
            break;
        case u'"':
            out += u"&quot;";
            break;
        case u'\'':
            out += u"&#39;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

std::u16string LetterAlertText(const AListPism& letter, std::u16string_view dateText,
                               std::size_t accountCount) {
    std::u16string first = EscapeAlertText(dateText);
    if (!letter.Name.empty())
        first += u"  "
                 u" - "
                 u"  " +
                 AlertBold(EscapeAlertText(letter.Name));

    std::u16string second;
    if (!letter.Subject.empty())
        second = u"<br><br>" + EscapeAlertText(letter.Subject);
    second += u"<br>"
              u"<br>" +
              EscapeAlertText(letter.Body);

    if (accountCount == 1)
        return first + second;
    // `AdresEm` of the letter: the address it came to.
    const std::u16string address = letter.Login + u"@" + letter.Domain;
    return first + u" - " + EscapeAlertText(address) + second;
}

std::u16string AlertBold(std::u16string_view markup) {
    std::u16string out = u"<b>";
    out += markup;
    out += u"</b>";
    return out;
}

std::u16string AlertCentred(std::u16string_view markup) {
    std::u16string out = u"<div width=\"100%\"><p align=\"center\">";
    out += markup;
    out += u"</p></div>";
    return out;
}

std::u16string ReminderAlertText(bool warning, std::u16string_view warningHeader,
                                 std::u16string_view whenText, std::u16string_view eventName) {
    std::u16string text;
    if (warning)
        text = AlertCentred(AlertBold(EscapeAlertText(warningHeader))) + u"<br>";
    text += AlertCentred(AlertBold(EscapeAlertText(whenText)));
    text += u"<br>"
            u"<br>";
    text += AlertCentred(AlertBold(EscapeAlertText(eventName)));
    return text;
}

} // namespace qm::core
