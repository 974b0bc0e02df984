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
// <center>) that are centred by align="center"; the entities &amp; &lt; &gt; &quot; &apos;
// &nbsp; and &#N; / &#xH;. A block's start or end ends a line that has text; <br> always ends
// one. Anything else (other tags, a lone '<' or '&', control characters) shows as plain text,
// so a message can never make the window load, run or link anything. Never fails; linear.
std::vector<AlertLine> parseAlertMarkup(std::u16string_view markup);

// The lines' text without weights, lines joined by '\n': what a reader of the message sees.
std::u16string alertPlainText(const std::vector<AlertLine>& lines);

} // namespace qm::core
