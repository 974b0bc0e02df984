#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace qm::core {

// A piece of a line in one weight.
struct AlertRun {
    std::u16string text;
    bool bold = false;
    friend bool operator==(const AlertRun&, const AlertRun&) = default;
};

// One line of an alert message as it is shown.
struct AlertLine {
    bool centred = false;
    std::vector<AlertRun> runs; // empty for a blank line
    friend bool operator==(const AlertLine&, const AlertLine&) = default;
};

// Reads an alert message in the alert's small markup: <b>…</b>, <br>, and blocks (<div>, <p>,
// <center>) that are centred by align="center"; character entities as decodeCharacterEntities
// reads them. A block's start or end ends a line that has text; <br> always ends
// one. Anything else (other tags, a lone '<' or '&', control characters) shows as plain text,
// so a message can never make the window load, run or link anything. Never fails; linear.
std::vector<AlertLine> parseAlertMarkup(std::u16string_view markup);

// The text with its character entities as the characters they stand for: the named ones common
// in mail (&amp; &lt; &gt; &quot; &apos;, the Latin-1 ones such as &nbsp; &laquo; &eacute;, and
// punctuation and symbols such as &mdash; &hellip; &rsquo; &euro; &trade;), and &#N; / &#xH;.
// An unknown name, a missing ';', a number past U+10FFFF, a control character or a lone
// surrogate leaves the entity as written. Linear: an entity is looked for only within its
// longest length.
std::u16string decodeCharacterEntities(std::u16string_view text);

// The lines' text without weights, lines joined by '\n': what a reader of the message sees.
std::u16string alertPlainText(const std::vector<AlertLine>& lines);

} // namespace qm::core
