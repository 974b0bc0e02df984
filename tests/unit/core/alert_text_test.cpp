/*
 * Tests the alert text path. letterAlertText and reminderAlertText write a small markup of bold,
 * breaks and centred blocks. parseAlertMarkup reads that markup back into lines of bold or plain
 * runs, and alertPlainText and alertNotification turn those lines into plain text. The round-trip
 * tests check that escaping on the way in and parsing on the way out undo each other, so a
 * sender's own characters show exactly, while control and direction characters are removed first.
 * Also covered are character-entity decoding, linear time on long runs of '&' and '<', and keeping
 * the message-kind list in step when a message is deleted.
 */
#include "notifier/core/alert_markup.h"
#include "notifier/core/alert_notification.h"
#include "notifier/core/alert_rules.h"
#include "notifier/core/alert_text.h"
#include "notifier/core/text.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace qm::core {
namespace {

// The date text is passed in ready-made, so the expected strings can spell it out literally.
constexpr std::u16string_view kDate = u"01.02.2024   10:11:12";

// Fixes the account address, so only the sender, subject and text vary per row.
Letter makeLetter(std::u16string name, std::u16string subject, std::u16string body) {
    Letter letter;
    letter.login = u"ivan";
    letter.domain = u"mail.ru";
    letter.webMailUrl = u"https://e.mail.ru";
    letter.senderName = std::move(name);
    letter.subject = std::move(subject);
    letter.bodyStart = std::move(body);
    return letter;
}

TEST(LetterAlertText, PiecesInOrder) {
    // The header is the date, then '   -   ' and the bold sender when there is one. With more than
    // one account, or none, ' - ' and the address follow. The subject and the text each follow two
    // breaks; an empty subject is dropped, but an empty text still leaves its breaks.
    struct Row {
        const char* name;
        Letter letter;
        std::size_t accounts;
        std::u16string_view expected;
    } rows[] = {
        {"one account", makeLetter(u"Иван", u"Тема", u"Текст"), 1,
         u"01.02.2024   10:11:12   -   <b>Иван</b><br><br>Тема<br><br>Текст"},
        {"no sender name", makeLetter(u"", u"Тема", u"Текст"), 1,
         u"01.02.2024   10:11:12<br><br>Тема<br><br>Текст"},
        {"no subject", makeLetter(u"Иван", u"", u"Текст"), 1,
         u"01.02.2024   10:11:12   -   <b>Иван</b><br><br>Текст"},
        {"text not shown ends in two breaks", makeLetter(u"Иван", u"Тема", u""), 1,
         u"01.02.2024   10:11:12   -   <b>Иван</b><br><br>Тема<br><br>"},
        {"two accounts name the address", makeLetter(u"Иван", u"Тема", u"Текст"), 2,
         u"01.02.2024   10:11:12   -   <b>Иван</b> - ivan@mail.ru<br><br>Тема<br><br>Текст"},
        {"no account left names it too", makeLetter(u"", u"", u""), 0,
         u"01.02.2024   10:11:12 - ivan@mail.ru<br><br>"},
        {"markup from outside is escaped",
         makeLetter(u"<img src=\"http://x/\">", u"a</b><script>&", u"1 < 2 > 0 'q'"), 1,
         u"01.02.2024   10:11:12   -   <b>&lt;img src=&quot;http://x/&quot;&gt;</b>"
         u"<br><br>a&lt;/b&gt;&lt;script&gt;&amp;<br><br>1 &lt; 2 &gt; 0 &#39;q&#39;"},
        {"the text's entities are its characters, the sender's and subject's are text",
         makeLetter(u"A&amp;B", u"&nbsp;x", u"Hi&nbsp;all &mdash; &laquo;&#8212;&#x41;&raquo;"), 1,
         u"01.02.2024   10:11:12   -   <b>A&amp;amp;B</b><br><br>&amp;nbsp;x<br><br>"
         u"Hi\u00A0all \u2014 \u00AB\u2014A\u00BB"},
        {"an entity of the text cannot turn the row round",
         makeLetter(u"", u"", u"Invoice &#x202E;fdp.exe&#8236;"), 1,
         u"01.02.2024   10:11:12<br><br>Invoice fdp.exe"},
        {"an entity of the text that stands for markup is escaped",
         makeLetter(u"", u"", u"&lt;b&gt;&amp;amp;"), 1,
         u"01.02.2024   10:11:12<br><br>&lt;b&gt;&amp;amp;"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(letterAlertText(row.letter, kDate, row.accounts), row.expected) << row.name;
}

// Whatever a sender writes comes back to the reader exactly: the escaping and the reading of
// the markup undo each other.
TEST(LetterAlertText, OutsideTextShowsLiterally) {
    // Each string goes into the sender, subject and text at once.
    const std::u16string hostile[] = {
        u"<b>bold</b>",
        u"<br>",
        u"&amp; &lt;",
        u"<div align=center>",
        u"\"quoted\" & 'single'",
        u"<<>>&&;;",
        u"&#1046; &#x41; &nbsp;",
        u"Ω < ∞ > 0",
        u"a<script>alert(1)</script>b",
    };
    for (const std::u16string& text : hostile) {
        const auto lines =
            parseAlertMarkup(letterAlertText(makeLetter(text, text, text), kDate, 1));
        // The five lines are the header, a blank line, the subject, a blank line and the text.
        ASSERT_EQ(lines.size(), 5u) << toUtf8(text);
        EXPECT_EQ(alertPlainText({lines[0]}), std::u16string(kDate) + u"   -   " + text);
        // The header has exactly two runs, the plain date with its separator and the whole sender
        // in bold, so none of the sender's markup turned into tags.
        ASSERT_EQ(lines[0].runs.size(), 2u);
        EXPECT_TRUE(lines[0].runs[1].bold);
        EXPECT_EQ(lines[0].runs[1].text, text);
        EXPECT_TRUE(lines[1].runs.empty());
        EXPECT_EQ(alertPlainText({lines[2]}), text);
        EXPECT_FALSE(lines[2].runs[0].bold);
        // The text's entities show as characters; the rest of it as written.
        EXPECT_EQ(alertPlainText({lines[4]}), decodeCharacterEntities(text));
    }
}

// A sender's name, subject or text cannot hide in control characters nor turn the row round:
// the message holds them cleaned.
TEST(LetterAlertText, ControlAndDirectionCharactersAreCleaned) {
    struct Row {
        std::u16string field, shown;
    };
    std::vector<Row> rows = {
        {u"Invoice \u202Efdp.exe", u"Invoice fdp.exe"},
        {u"\u2067Bank\u2069 <notice>", u"Bank &lt;notice&gt;"},
        {u"two\r\nlines\tand a tab", u"two  lines and a tab"},
        {u"a\u2028b", u"a b"},
    };
    // Covers the C0 controls except tab, CR and LF, which are replaced rather than dropped.
    for (char16_t c = 0; c < 0x20; ++c)
        if (c != u'\t' && c != u'\r' && c != u'\n')
            rows.push_back({std::u16string{u'A', c, u'B'}, u"AB"});
    // Covers DEL and the C1 range, 0x7F to 0x9F inclusive.
    for (char16_t c = 0x7F; c <= 0x9F; ++c)
        rows.push_back({std::u16string{u'A', c, u'B'}, u"AB"});
    // Covers the bidi embedding, override, pop and isolate characters.
    for (const char16_t c :
         {0x202A, 0x202B, 0x202C, 0x202D, 0x202E, 0x2066, 0x2067, 0x2068, 0x2069})
        rows.push_back({std::u16string{u'A', c, u'B'}, u"AB"});
    for (const Row& row : rows) {
        const std::u16string message =
            letterAlertText(makeLetter(row.field, row.field, row.field), kDate, 1);
        // Cleaning comes before escaping: the '<' left once U+2067 is removed is still escaped to
        // &lt;.
        EXPECT_EQ(message, std::u16string(kDate) + u"   -   <b>" + row.shown + u"</b><br><br>" +
                               row.shown + u"<br><br>" + row.shown)
            << toUtf8(row.field);
    }
}

TEST(ReminderAlertText, CentredBoldBlocks) {
    // Each part becomes a centred bold block. With the first flag set, the heading comes first
    // with one break after it; two breaks always separate the other two parts.
    EXPECT_EQ(
        reminderAlertText(false, u"ПРЕДУПРЕЖДЕНИЕ", u"Сегодня понедельник 10:00:00", u"Звонок"),
        u"<div width=\"100%\"><p align=\"center\"><b>Сегодня понедельник 10:00:00</b></p>"
        u"</div><br><br><div width=\"100%\"><p align=\"center\"><b>Звонок</b></p></div>");
    EXPECT_EQ(reminderAlertText(true, u"ПРЕДУПРЕЖДЕНИЕ", u"W", u"N"),
              u"<div width=\"100%\"><p align=\"center\"><b>ПРЕДУПРЕЖДЕНИЕ</b></p></div><br>"
              u"<div width=\"100%\"><p align=\"center\"><b>W</b></p></div><br><br>"
              u"<div width=\"100%\"><p align=\"center\"><b>N</b></p></div>");

    // Parsed back, each block ends its own line and each break after a block adds a blank line,
    // which gives six lines. The unsupported <i> tag stays text.
    const auto lines = parseAlertMarkup(reminderAlertText(
        true, u"ПРЕДУПРЕЖДЕНИЕ", u"Сегодня вторник 09:55:00", u"<i>Врач</i> & аптека"));
    ASSERT_EQ(lines.size(), 6u);
    const std::vector<AlertLine> expected = {
        {true, {{u"ПРЕДУПРЕЖДЕНИЕ", true}}},
        {false, {}},
        {true, {{u"Сегодня вторник 09:55:00", true}}},
        {false, {}},
        {false, {}},
        {true, {{u"<i>Врач</i> & аптека", true}}},
    };
    EXPECT_EQ(lines, expected);
}

TEST(ParseAlertMarkup, Subset) {
    using L = std::vector<AlertLine>;
    // Only b, br, p, div and center are read as tags, in any letter case. Any other tag, an
    // unfinished tag or one with an open quote stays text. align=center works with any quoting and
    // is inherited by inner blocks unless they set their own. Entities for 0, surrogates or values
    // past 0x10FFFF stay as written.
    struct Row {
        const char* name;
        std::u16string_view markup;
        L expected;
    } rows[] = {
        {"empty", u"", {}},
        {"plain", u"plain", {{false, {{u"plain", false}}}}},
        {"bold in a line", u"a<b>b</b>c", {{false, {{u"a", false}, {u"b", true}, {u"c", false}}}}},
        {"tags ignore case", u"<B>x</B>", {{false, {{u"x", true}}}}},
        {"nested bold", u"<b><b>x</b>y</b>z", {{false, {{u"xy", true}, {u"z", false}}}}},
        {"break", u"x<br>y", {{false, {{u"x", false}}}, {false, {{u"y", false}}}}},
        {"two breaks leave a blank line",
         u"x<br><br>y",
         {{false, {{u"x", false}}}, {false, {}}, {false, {{u"y", false}}}}},
        {"a last break adds nothing", u"x<br>", {{false, {{u"x", false}}}}},
        {"self-closing breaks",
         u"x<br/>y<br />z",
         {{false, {{u"x", false}}}, {false, {{u"y", false}}}, {false, {{u"z", false}}}}},
        {"centred paragraph",
         u"<p align=\"center\">a</p>b",
         {{true, {{u"a", false}}}, {false, {{u"b", false}}}}},
        {"bare and single-quoted values",
         u"<DIV ALIGN=center>a</DIV><p align='CENTER'>b</p>",
         {{true, {{u"a", false}}}, {true, {{u"b", false}}}}},
        {"centre tag", u"<center>a</center>", {{true, {{u"a", false}}}}},
        {"alignment is inherited", u"<div align=center><p>a</p></div>", {{true, {{u"a", false}}}}},
        {"own alignment wins",
         u"<div align=center><p align=left>a</p>b</div>",
         {{false, {{u"a", false}}}, {true, {{u"b", false}}}}},
        {"blocks end lines but add no blank ones",
         u"a<div>b</div><p></p>c",
         {{false, {{u"a", false}}}, {false, {{u"b", false}}}, {false, {{u"c", false}}}}},
        {"stray closing tags", u"</b></div></p>x", {{false, {{u"x", false}}}}},
        {"entities",
         u"&amp;&lt;&gt;&quot;&apos;&#39;&#x41;&#1046;&#X1F600;",
         {{false, {{u"&<>\"''AЖ\U0001F600", false}}}}},
        {"entities that are text",
         u"&unknown; &#0; &#xD800; &#1114112; &#; & x &amp",
         {{false, {{u"&unknown; &#0; &#xD800; &#1114112; &#; & x &amp", false}}}}},
        {"other tags are text",
         u"<a href='http://x'>link</a><img src=x>",
         {{false, {{u"<a href='http://x'>link</a><img src=x>", false}}}}},
        {"unfinished tags are text", u"<b<br", {{false, {{u"<b<br", false}}}}},
        {"an open quote makes the tag text",
         u"<p align=\"center>x",
         {{false, {{u"<p align=\"center>x", false}}}}},
        {"control characters",
         u"a\r\nb\tc\x01\x7F"
         u"d",
         {{false, {{u"a  b cd", false}}}}},
    };
    for (const Row& row : rows)
        EXPECT_EQ(parseAlertMarkup(row.markup), row.expected) << row.name;
}

// The entities of a letter's HTML as the letter shows them; what is no entity stays as written.
TEST(DecodeCharacterEntities, NamedAndNumbered) {
    // Only named entities in their exact case with a closing ';', and numeric ones, are decoded.
    // Control code points such as 9 and 150, surrogates and values past the Unicode range stay as
    // written. Decoding is one pass, so &amp;amp; gives &amp;.
    struct Row {
        std::u16string_view text, decoded;
    } rows[] = {
        {u"a&nbsp;b&amp;c&lt;d&gt;&quot;&apos;", u"a\u00A0b&c<d>\"'"},
        {u"&mdash;&ndash;&hellip;&laquo;&raquo;&ldquo;&rdquo;&rsquo;&bull;&euro;&trade;&copy;",
         u"\u2014\u2013\u2026\u00AB\u00BB\u201C\u201D\u2019\u2022\u20AC\u2122\u00A9"},
        {u"&iexcl;&eacute;&Eacute;&szlig;&yuml;&times;", u"\u00A1\u00E9\u00C9\u00DF\u00FF\u00D7"},
        {u"&#8212;&#x2014;&#X41;&#1046;&#x1F600;", u"\u2014\u2014AЖ\U0001F600"},
        {u"&unknown; &NBSP; &nbsp &#0; &#x9; &#150; &#xD800; &#1114112; &#; &#x; &#12a; & x",
         u"&unknown; &NBSP; &nbsp &#0; &#x9; &#150; &#xD800; &#1114112; &#; &#x; &#12a; & x"},
        {u"&amp;amp; &&nbsp; &#38;#38;", u"&amp; &\u00A0 &#38;"},
        {u"cut at the end &nbs", u"cut at the end &nbs"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(decodeCharacterEntities(row.text), row.decoded) << toUtf8(row.text);
    // A long run of '&' with nothing after any of them must come back unchanged.
    const std::u16string amps(200000, u'&');
    EXPECT_EQ(decodeCharacterEntities(amps), amps);
}

TEST(ParseAlertMarkup, LongRunsStayLinear) {
    // Every '&' and '<' here starts something that is no entity or tag.
    const std::u16string amps(200000, u'&');
    const auto lines = parseAlertMarkup(amps);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].runs[0].text.size(), amps.size());
    std::u16string opens;
    // Repeats an open attribute quote that never closes. Each one must fall back to text, and the
    // whole string must read back unchanged.
    for (int i = 0; i < 50000; ++i)
        opens += u"<p align=\"";
    EXPECT_EQ(alertPlainText(parseAlertMarkup(opens)), opens);
}

TEST(AlertMessageDeleted, KeepsListAlertInStep) {
    using Kinds = std::vector<std::uint8_t>;
    // Deleting removes the entry at index, and an index outside the list changes nothing. The
    // outcome is {true, false} when a message of the deleted kind remains, {false, true} when the
    // list becomes empty, and {false, false} otherwise.
    struct Row {
        const char* name;
        Kinds before;
        int index;
        Kinds after;
        AlertDeleteOutcome outcome;
    } rows[] = {
        {"letter among letters", {1, 2, 1}, 2, {1, 2}, {true, false}},
        {"the only reminder", {1, 2, 1}, 1, {1, 1}, {false, false}},
        {"one of two reminders", {2, 1, 2}, 0, {1, 2}, {true, false}},
        {"the last message", {2}, 0, {}, {false, true}},
        {"index past the end", {1, 2}, 2, {1, 2}, {false, false}},
        {"negative index", {2}, -1, {2}, {false, false}},
        {"empty list", {}, 0, {}, {false, false}},
    };
    for (const Row& row : rows) {
        Kinds list = row.before;
        EXPECT_EQ(alertMessageDeleted(list, row.index), row.outcome) << row.name;
        EXPECT_EQ(list, row.after) << row.name;
    }
}

// A desktop notification carries the message as plain text: what the alert's reader sees.
TEST(AlertNotification, FirstLineSummaryTheRestBody) {
    // The first parsed line becomes the summary and the later lines the body, joined by newlines.
    // Leading and trailing blank lines are dropped and a run of blank lines becomes one. Escaped
    // characters come back as the sender's own.
    struct Row {
        std::u16string markup;
        std::u16string summary;
        std::u16string body;
    } rows[] = {
        {letterAlertText(makeLetter(u"Анна <a&b>", u"Re: <b>1</b>", u"Text & more"), kDate, 1),
         u"01.02.2024   10:11:12   -   Анна <a&b>", u"Re: <b>1</b>\n\nText & more"},
        // No name, no subject, no text: nothing but the date, no blank body lines.
        {letterAlertText(makeLetter(u"", u"", u""), kDate, 1), u"01.02.2024   10:11:12", u""},
        {reminderAlertText(true, u"ПРЕДУПРЕЖДЕНИЕ", u"Сегодня вторник 09:55:00", u"<i>Врач</i>"),
         u"ПРЕДУПРЕЖДЕНИЕ", u"Сегодня вторник 09:55:00\n\n<i>Врач</i>"},
        {reminderAlertText(false, u"", u"01.02.2024 10:00:00", u"Звонок"), u"01.02.2024 10:00:00",
         u"Звонок"},
        {u"", u"", u""},
    };
    for (const Row& row : rows) {
        const platform::DesktopNotification n = alertNotification(row.markup);
        EXPECT_EQ(n.summary, row.summary);
        EXPECT_EQ(n.body, row.body);
        EXPECT_EQ(n.actionLabel, kNotificationOpenLabel); // a click does what the alert's does
    }
}

} // namespace
} // namespace qm::core
