/*
 * Builds alert-markup messages for letters and reminders. Every piece of outside text goes through
 * escapeAlertText. alertBold and alertCentred then wrap that text, inserting their argument as
 * markup without escaping it.
 */
#include "notifier/core/alert_text.h"

#include "notifier/core/alert_markup.h"
#include "notifier/core/text.h"

namespace qm::core {

std::u16string escapeAlertText(std::u16string_view text) {
    std::u16string out;
    out.reserve(text.size());
    // Text is cleaned by displayText before escaping, so the entities added here are never changed
    // by the cleaning.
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
            // The apostrophe becomes a numeric entity, which decodeCharacterEntities reads back as
            // the character.
            out += u"&#39;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

std::u16string letterAlertText(const Letter& letter, std::u16string_view dateText,
                               std::size_t accountCount) {
    std::u16string first = escapeAlertText(dateText);
    // The sender part, escaped and in bold, is added only when there is a sender name.
    if (!letter.senderName.empty())
        first += u"  "
                 u" - "
                 u"  " +
                 alertBold(escapeAlertText(letter.senderName));

    std::u16string second;
    // The subject and its two breaks are added only when the subject is non-empty. The body and
    // its two breaks are always added, even when the body is empty.
    if (!letter.subject.empty())
        second = u"<br><br>" + escapeAlertText(letter.subject);
    // The letter's text keeps the entities of its HTML (its tags are gone, so it holds no
    // markup): they show as the characters they stand for, as the letter itself shows them.
    second += u"<br>"
              u"<br>" +
              escapeAlertText(decodeCharacterEntities(letter.bodyStart));

    // With one account the address is left out. Otherwise " - login@domain" ends the first line,
    // after the sender.
    if (accountCount == 1)
        return first + second;
    // `accountAddress` of the letter: the address it came to.
    const std::u16string address = letter.login + u"@" + letter.domain;
    return first + u" - " + escapeAlertText(address) + second;
}

// The argument is not escaped, so callers must pass text that is already escaped or already
// markup.
std::u16string alertBold(std::u16string_view markup) {
    std::u16string out = u"<b>";
    out += markup;
    out += u"</b>";
    return out;
}

std::u16string alertCentred(std::u16string_view markup) {
    // The align="center" on the paragraph is what makes parseAlertMarkup centre the block.
    std::u16string out = u"<div width=\"100%\"><p align=\"center\">";
    out += markup;
    out += u"</p></div>";
    return out;
}

std::u16string reminderAlertText(bool warning, std::u16string_view warningHeader,
                                 std::u16string_view whenText, std::u16string_view eventName) {
    std::u16string text;
    // Only a warning gets the header block and its line break in front of the when-text.
    if (warning)
        text = alertCentred(alertBold(escapeAlertText(warningHeader))) + u"<br>";
    text += alertCentred(alertBold(escapeAlertText(whenText)));
    text += u"<br>"
            u"<br>";
    text += alertCentred(alertBold(escapeAlertText(eventName)));
    return text;
}

} // namespace qm::core
