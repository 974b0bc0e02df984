/*
 * Checks the letter functions end to end: decodeLetterHeader for sender name, subject and local
 * receipt time, and decodeTextPart for transfer encodings and charsets. It also covers
 * listTextParts, which finds text parts in a raw letter, and bodyFromWholeLetter, which joins them
 * into body text. Test letters are written with LF and converted by crlf. Date rows switch the
 * process time zone through ZoneFixture. decodeTextPart takes the still-encoded content that
 * listTextParts returns, so the two are used in that order.
 */
#include "notifier/core/letter.h"

#include <cstdlib>
#include <ctime>
#include <gtest/gtest.h>

namespace qm::core {
namespace {

// Letters are written with "\n" for readability and sent with CR LF, as a server sends them.
std::string crlf(std::string_view text) {
    // Inserts CR before every LF, so text that already holds CR LF would get a second CR.
    std::string out;
    for (const char c : text) {
        if (c == '\n')
            out += '\r';
        out += c;
    }
    return out;
}

constexpr LocalDay kJune4{std::chrono::year{2024} / 6 / 4};

// A local time on `day`, minutes and seconds after its midnight.
LocalTime at(LocalDay day, int minutes, int seconds = 0) {
    // Adds the offsets to the day's midnight; for example, at(day, 9 * 60 + 30) is 09:30 that day.
    return LocalTime{day} + std::chrono::minutes{minutes} + std::chrono::seconds{seconds};
}

class ZoneFixture : public ::testing::Test {
protected:
    // Resets TZ after every test so that a zone set by one row does not leak into later tests that
    // read local time.
    void TearDown() override { setZone("UTC0"); }
    // setenv alone does not change the zone the C library has already loaded; tzset rereads TZ so
    // that later local-time conversions use it.
    static void setZone(const char* zone) {
        ::setenv("TZ", zone, 1);
        ::tzset();
    }
};

using LetterHeaderTest = ZoneFixture;

// Encoded words are decoded in B or Q form. Whitespace between adjacent encoded words is dropped,
// and their bytes are joined before charset decoding, so a character split across two words
// survives. Folded lines keep their inner blanks and lose their outer ones. Raw 8-bit bytes are
// read as UTF-8, or else as windows-1251. Only the display name of the first sender, or of a
// group's first member, is kept. A bare address gives an empty name, and reading stops at the
// first empty line.
TEST_F(LetterHeaderTest, SubjectsAndNamesInEncodedWords) {
    struct Row {
        const char* name;
        std::string header;
        std::u16string sender, subject;
    } rows[] = {
        {"koi8-r B",
         "From: =?koi8-r?B?4c7OwQ==?= <anna@example.ru>\nSubject: =?koi8-r?B?8NLJ18XULCDNydI=?=\n",
         u"Анна", u"Привет, мир"},
        {"windows-1251 Q",
         "From: =?windows-1251?Q?=D1=E5=F0=E3=E5=E9?= <s@example.ru>\n"
         "Subject: =?windows-1251?Q?=CE=F2=F7=B8=F2_=E7=E0_=EC=E0=E9?=\n",
         u"Сергей", u"Отчёт за май"},
        {"iso-8859-5 B", "From: x@example.ru\nSubject: =?iso-8859-5?B?wefx4iDwIDU=?=\n", u"",
         u"Счёт № 5"},
        {"utf-8 B and Q",
         "From: =?utf-8?Q?=D0=98=D0=B2=D0=B0=D0=BD_=D0=9F=D0=B5=D1=82=D1=80=D0=BE=D0=B2?= "
         "<ivan@example.ru>\nSubject: =?utf-8?B?0JLRgdGC0YDQtdGH0LAg0LIgMTA6MDA=?=\n",
         u"Иван Петров", u"Встреча в 10:00"},
        {"second word after a padded one",
         "From: =?UTF-8?B?0JjQstCw0L0g0J8=?= =?UTF-8?B?0LXRgtGA0L7Qsg==?= <i@example.ru>\n"
         "Subject: =?UTF-8?B?0J/RgNC40LI=?= =?UTF-8?B?0LXRgiDQvNC40YA=?=\n",
         u"Иван Петров", u"Привет мир"},
        {"single-byte charset split over three words",
         "Subject: =?KOI8-R?B?8NLJ1w==?=\n =?KOI8-R?B?xdQg?=\t=?KOI8-R?B?zcnS?=\n", u"",
         u"Привет мир"},
        {"a character split between two words, folded",
         "From: a@example.ru\nSubject: =?UTF-8?B?0J/RgNC40A==?=\n =?UTF-8?B?stC10YIg0LzQuNGA?=\n",
         u"", u"Привет мир"},
        {"plain text before an encoded word",
         "From: \"Shop\" <s@example.com>\nSubject: Re: =?koi8-r?B?4c7OwQ==?= and more\n", u"Shop",
         u"Re: Анна and more"},
        {"folded plain subject, blanks trimmed", "Subject:   Weekly\n   report  \n", u"",
         u"Weekly   report"},
        {"encoded word inside quotes", "From: \"=?utf-8?B?0JjQstCw0L0=?=\" <i@example.ru>\n",
         u"Иван", u""},
        {"raw 8-bit UTF-8",
         "From: \xD0\x98\xD0\xB2\xD0\xB0\xD0\xBD <i@example.ru>\nSubject: "
         "\xD0\xA2\xD0\xB5\xD1\x81\xD1\x82\n",
         u"Иван", u"Тест"},
        {"raw 8-bit windows-1251", "Subject: \xCF\xF0\xE8\xE2\xE5\xF2\n", u"", u"Привет"},
        {"first of several senders", "From: a@example.ru, \"Second\" <b@example.ru>\n", u"", u""},
        {"group stands for its first member",
         "From: Team: \"Anna\" <a@example.ru>, b@example.ru;\n", u"Anna", u""},
        {"no From, no Subject", "Date: Tue, 04 Jun 2024 09:30:00 +0000\n", u"", u""},
        {"header as HEADER.FIELDS gives it, blank line included",
         "Subject: Hello\nFrom: Bob <b@example.com>\n\n", u"Bob", u"Hello"},
        {"whole letter: the body is not read", "Subject: Top\n\nSubject: Body\n", u"", u"Top"},
        {"header without its last line break", "From: Bob <b@example.com>\nSubject: Cut", u"Bob",
         u"Cut"},
        {"bounce: a name with an empty address", "From: MAILER DAEMON <>\nSubject: Undelivered\n",
         u"MAILER DAEMON", u"Undelivered"},
        {"quoted name with an empty address", "From: \"Mail Delivery System\" <>\n",
         u"Mail Delivery System", u""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const LetterHeader header = decodeLetterHeader(crlf(row.header));
        EXPECT_EQ(header.senderName, row.sender);
        EXPECT_EQ(header.subject, row.subject);
    }
}

// Expected values are wall-clock times in the row's zone. POSIX TZ offsets carry the opposite
// sign, so MSK-3 is UTC+3. A -0700 letter at 09:30 is 16:30 UTC and 19:30 there, and a GMT one at
// 09:30 is 12:30. A 23:30 -0100 letter is 00:30 UTC the next day. The CET rule adds 2 hours in
// summer and 1 in winter. Missing, empty, unparseable or out-of-range dates give nullopt.
TEST_F(LetterHeaderTest, DateIsLocalTimeOrZero) {
    const char* moscow = "MSK-3";
    const char* berlin = "CET-1CEST,M3.5.0,M10.5.0/3";
    struct Row {
        const char* name;
        const char* zone;
        std::string header;
        OptionalTime dt;
    } rows[] = {
        {"UTC letter read in UTC", "UTC0", "Date: Tue, 04 Jun 2024 09:30:00 +0000\n",
         at(kJune4, 9 * 60 + 30)},
        {"Moscow letter read in Moscow", moscow, "Date: Tue, 04 Jun 2024 09:30:00 +0300\n",
         at(kJune4, 9 * 60 + 30)},
        {"west of UTC read in Moscow", moscow, "Date: Tue, 04 Jun 2024 09:30:00 -0700\n",
         at(kJune4, 19 * 60 + 30)},
        {"named zone", moscow, "Date: Tue, 04 Jun 2024 09:30:00 GMT\n", at(kJune4, 12 * 60 + 30)},
        {"into the next day", "UTC0", "Date: Mon, 03 Jun 2024 23:30:00 -0100\n", at(kJune4, 30)},
        {"summer time", berlin, "Date: Tue, 04 Jun 2024 09:30:15 +0000\n",
         at(kJune4, 11 * 60 + 30, 15)},
        {"winter time", berlin, "Date: Thu, 04 Jan 2024 09:30:00 +0000\n",
         at(LocalDay{std::chrono::year{2024} / 1 / 4}, 10 * 60 + 30)},
        {"without weekday and seconds", "UTC0", "Date: 4 Jun 2024 09:30 +0000\n",
         at(kJune4, 9 * 60 + 30)},
        {"no Date", "UTC0", "Subject: x\n", std::nullopt},
        {"garbage Date", "UTC0", "Date: next Tuesday, probably\n", std::nullopt},
        {"empty Date", "UTC0", "Date: \n", std::nullopt},
        {"impossible Date", "UTC0", "Date: Mon, 32 Foo 2024 25:99:00 +0000\n", std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The zone must be set before decoding, because the expected local time depends on it.
        setZone(row.zone);
        EXPECT_EQ(decodeLetterHeader(crlf(row.header)).receivedAt, row.dt);
    }
}

// Uses plain TEST without the zone fixture; no row has a usable Date, so the zone does not matter.
// Damaged input must still decode without a date or sender name. This covers an embedded NUL, bad
// base64 in an encoded word, an unknown charset and a malformed address.
TEST(LetterHeader, DamagedHeadersGiveEmptyFields) {
    const std::string rows[] = {
        "",
        "\r\n",
        "no colon at all\r\n",
        std::string("Subject: a\0b\r\n", 14),
        "Subject: =?utf-8?B?####?=\r\n",
        "From: <<<@>>>\r\n",
        "Subject: =?x-unknown?Q?abc?=\r\n",
    };
    for (const std::string& row : rows) {
        const LetterHeader header = decodeLetterHeader(row);
        EXPECT_EQ(header.receivedAt, std::nullopt) << row;
        EXPECT_EQ(header.senderName, u"") << row;
    }
}

// One decodeTextPart case: the raw part bytes, the part's description, and the expected UTF-16
// text.
struct PartRow {
    const char* name;
    std::string bytes;
    TextPartInfo info;
    std::u16string text;
};

// Encoding and charset names match in any case, and cp1251 is accepted as an alias.
// Quoted-printable soft breaks join lines, while the final CR LF is kept. With no charset, an
// unknown one, or us-ascii over 8-bit bytes, valid UTF-8 is read as UTF-8 and anything else as
// windows-1251. A declared utf-8 turns invalid bytes into U+FFFD. An unknown transfer encoding
// passes bytes through, so "=41" stays as typed.
TEST(LetterTextPart, TransferEncodingsAndCharsets) {
    const PartRow rows[] = {
        {"quoted-printable utf-8, soft break",
         "=D0=9F=D1=80=D0=B8=D0=B2=D0=B5=D1=82, =D0=BC=D0=B8=D1=80! long=\r\nline\r\n",
         {"1", "plain", "utf-8", "quoted-printable"},
         u"Привет, мир! longline\r\n"},
        {"base64 koi8-r, names in capitals as BODYSTRUCTURE gives them",
         "8NLJ18XUIMnaIEtP\r\nSTg=\r\n",
         {"TEXT", "PLAIN", "KOI8-R", "BASE64"},
         u"Привет из KOI8"},
        {"8bit windows-1251",
         "\xCF\xF0\xE8\xE2\xE5\xF2",
         {"1", "plain", "windows-1251", "8bit"},
         u"Привет"},
        {"8bit iso-8859-5", "\xBE\xE2\xE7\xF1\xE2", {"1", "plain", "ISO-8859-5", "8bit"}, u"Отчёт"},
        {"cp1251 alias", "\xCF\xF0\xE8\xE2\xE5\xF2", {"1", "plain", "cp1251", ""}, u"Привет"},
        {"no charset, UTF-8 bytes",
         "\xD0\xA2\xD0\xB5\xD1\x81\xD1\x82",
         {"1", "plain", "", ""},
         u"Тест"},
        {"no charset, windows-1251 bytes",
         "\xCF\xF0\xE8\xE2\xE5\xF2",
         {"1", "plain", "", ""},
         u"Привет"},
        {"us-ascii that is not",
         "\xCF\xF0\xE8\xE2\xE5\xF2",
         {"1", "plain", "us-ascii", "7bit"},
         u"Привет"},
        {"unknown charset, UTF-8 bytes",
         "\xD0\xA2\xD0\xB5\xD1\x81\xD1\x82",
         {"1", "plain", "x-no-such-charset", ""},
         u"Тест"},
        {"invalid UTF-8 inside", "a\xFFz", {"1", "plain", "utf-8", "binary"}, u"a\uFFFDz"},
        {"unknown transfer encoding: bytes as they are",
         "=41",
         {"1", "plain", "utf-8", "x-foo"},
         u"=41"},
    };
    for (const PartRow& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(decodeTextPart(row.bytes, row.info), row.text);
    }
}

// A partial fetch cuts a part anywhere: what is incomplete at the end is dropped.
TEST(LetterTextPart, CutPartsDropTheirIncompleteEnd) {
    // Worked base64 cut: 14 characters hold three whole 4-character groups, which give 9 bytes,
    // and the 2 left over are dropped. In the second row only "IH" follows 8 whole characters, so
    // the result is 6 bytes. A trailing lone = or an incomplete final character is dropped rather
    // than becoming U+FFFD, unlike an invalid byte mid-part.
    const PartRow rows[] = {
        {"base64 cut inside a quantum",
         "SGVsbG8sIHdvcm",
         {"1", "plain", "utf-8", "base64"},
         u"Hello, wo"},
        {"base64 cut after a line break",
         "SGVsbG8s\r\nIH",
         {"1", "plain", "utf-8", "base64"},
         u"Hello,"},
        {"quoted-printable cut inside an escape",
         "ab=D0=9F=D0",
         {"1", "plain", "utf-8", "quoted-printable"},
         u"abП"},
        {"quoted-printable cut after =", "ab=", {"1", "plain", "utf-8", "quoted-printable"}, u"ab"},
        {"UTF-8 cut inside a character",
         "\xD0\x9F\xD1\x80\xD0",
         {"1", "plain", "utf-8", "8bit"},
         u"Пр"},
        {"unlabelled UTF-8 cut inside a character",
         "\xD0\x9F\xD1\x80\xD0",
         {"1", "plain", "", ""},
         u"Пр"},
        {"nothing", "", {"1", "plain", "utf-8", "base64"}, u""},
    };
    for (const PartRow& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(decodeTextPart(row.bytes, row.info), row.text);
    }
}

// A multipart/alternative letter with a quoted-printable plain part and a base64 HTML part that
// decodes to markup with a style block. Cut rows below end the letter at "OnJl", which falls
// inside that base64.
const std::string kAlternative = crlf(R"(From: Bob <bob@example.com>
Subject: Hello
MIME-Version: 1.0
Content-Type: multipart/alternative; boundary="alt"

--alt
Content-Type: text/plain; charset=utf-8
Content-Transfer-Encoding: quoted-printable

=D0=9F=D1=80=D0=B8=D0=B2=D0=B5=D1=82
--alt
Content-Type: text/html; charset="utf-8"
Content-Transfer-Encoding: base64

PGh0bWw+PGJvZHk+PHA+0JfQtNGA0LDQstGB0YLQstGD0LnRgtC1PC9wPjxzdHlsZT5we2NvbG9y
OnJlZH08L3N0eWxlPjwvYm9keT48L2h0bWw+
--alt--
)");

// Parts in order: 1 is an inner alternative with 1.1 and 1.2, 2 a PDF attachment, 3 a text file
// with attachment disposition, 4 a text part with a name parameter, 5 an attached letter, and 6 an
// inline plain part. The preamble before the first boundary is not a part.
const std::string kMixed = crlf(R"(From: Bob <bob@example.com>
Content-Type: multipart/mixed; boundary=outer

This is a multi-part message in MIME format.
--outer
Content-Type: multipart/alternative; boundary=inner

--inner
Content-Type: text/plain; charset=koi8-r
Content-Transfer-Encoding: 8bit

)" + std::string("\xF4\xC5\xD3\xD4") +
                                R"(
--inner
Content-Type: text/html; charset=utf-8

<p>Test</p>
--inner--
--outer
Content-Type: application/pdf; name=report.pdf
Content-Transfer-Encoding: base64
Content-Disposition: attachment; filename=report.pdf

JVBERi0xLjQK
--outer
Content-Type: text/plain; charset=utf-8
Content-Disposition: attachment; filename=notes.txt

attached notes
--outer
Content-Type: text/plain; name=inline.txt

named inline file
--outer
Content-Type: message/rfc822

Subject: forwarded
Content-Type: text/plain

forwarded text
--outer
Content-Type: text/plain
Content-Disposition: inline

closing words
--outer--
)");

// A letter that is nothing but a forwarded one.
const std::string kForwarded = crlf(R"(From: Anna <anna@example.ru>
Subject: Fwd: Report
MIME-Version: 1.0
Content-Type: message/rfc822

From: Bob <bob@example.com>
Subject: Report
Content-Type: text/plain; charset=utf-8
Content-Transfer-Encoding: quoted-printable

=D0=9E=D1=82=D1=87=D1=91=D1=82 ready
)");

// The forwarded letter is itself multipart.
const std::string kForwardedAlternative =
    crlf("From: Anna <anna@example.ru>\nContent-Type: message/rfc822\n\n") + kAlternative;

// A single-part letter gives section TEXT, subtypes are lowercased, and a missing charset or
// transfer-encoding header gives an empty string. A letter without MIME headers counts as one
// plain part. A letter cut in the middle of a part still lists that part. A letter that is only
// message/rfc822 lists its inner parts under 1, as in the structure tests.
TEST(LetterTextParts, OnlyTextPartsInLetterOrder) {
    struct Row {
        const char* name;
        std::string letter;
        std::vector<TextPartInfo> parts;
    } rows[] = {
        {"alternative: plain and html",
         kAlternative,
         {{"1", "plain", "utf-8", "quoted-printable"}, {"2", "html", "utf-8", "base64"}}},
        {"mixed: attachments, named files and an attached letter left out",
         kMixed,
         {{"1.1", "plain", "koi8-r", "8bit"},
          {"1.2", "html", "utf-8", ""},
          {"6", "plain", "", ""}}},
        {"single part",
         crlf("Subject: x\nContent-Type: text/HTML; charset=windows-1251\n\n<b>x</b>\n"),
         {{"TEXT", "html", "windows-1251", ""}}},
        {"no MIME at all", crlf("Subject: x\n\nplain text\n"), {{"TEXT", "plain", "", ""}}},
        {"single non-text part",
         crlf("Content-Type: image/png\nContent-Transfer-Encoding: base64\n\niVBORw0K\n"),
         {}},
        {"letter cut inside its second part",
         kAlternative.substr(0, kAlternative.find("OnJl")),
         {{"1", "plain", "utf-8", "quoted-printable"}, {"2", "html", "utf-8", "base64"}}},
        {"nothing", "", {}},
        {"only a forwarded letter: its text",
         kForwarded,
         {{"1.1", "plain", "utf-8", "quoted-printable"}}},
        {"only a forwarded multipart letter: its text parts",
         kForwardedAlternative,
         {{"1.1", "plain", "utf-8", "quoted-printable"}, {"1.2", "html", "utf-8", "base64"}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<TextPartInfo> infos;
        for (const LetterTextPart& part : listTextParts(row.letter))
            infos.push_back(part.info);
        EXPECT_EQ(infos, row.parts);
    }
}

TEST(LetterTextParts, ContentIsTheStillEncodedPart) {
    // content is the part still encoded. It starts after the part's header and ends before the
    // line break that precedes the next boundary, which is why the first part has no trailing CR
    // LF.
    const std::vector<LetterTextPart> parts = listTextParts(kAlternative);
    ASSERT_EQ(parts.size(), 2u);
    EXPECT_EQ(parts[0].content, "=D0=9F=D1=80=D0=B8=D0=B2=D0=B5=D1=82");
    EXPECT_EQ(decodeTextPart(parts[0].content, parts[0].info), u"Привет");
    EXPECT_EQ(decodeTextPart(parts[1].content, parts[1].info),
              u"<html><body><p>Здравствуйте</p><style>p{color:red}</style></body></html>");
}

// Text parts are decoded, cleaned of HTML and joined. A multipart with no text parts gives the
// text before its first boundary, and a lone non-text part gives nothing. If the boundary is
// missing, empty or absent from the body, the whole raw body is cleaned and used, with the same
// UTF-8 or windows-1251 choice as for parts. The cut letter gives the same text as the whole one,
// because its unterminated style block is removed to the end either way.
TEST(LetterBody, WholeLetters) {
    struct Row {
        const char* name;
        std::string letter;
        std::u16string body;
    } rows[] = {
        {"alternative gives both parts, html cleaned", kAlternative, u"Привет Здравствуйте"},
        {"mixed gives its text parts only", kMixed, u"Тест Test closing words"},
        {"plain letter of three lines", crlf("Subject: x\n\nword\n\nsecond\n"), u"word second"},
        {"html with one word and a style block",
         crlf("Content-Type: text/html\n\n<html><body><p>Hello</p>\n<style>\np { color: red; }\n"
              "</style></body></html>\n"),
         u"Hello"},
        {"no text parts: the text before the first boundary",
         crlf("Content-Type: multipart/mixed; boundary=b\n\nThis is a multi-part message.\n--b\n"
              "Content-Type: application/zip\n\nPK\n--b--\n"),
         u"This is a multi-part message."},
        {"a single non-text part has no text",
         crlf("Content-Type: application/pdf\nContent-Transfer-Encoding: base64\n\nJVBERi0xLjQK\n"),
         u""},
        {"letter cut inside the html part's style block",
         kAlternative.substr(0, kAlternative.find("OnJl")), u"Привет Здравствуйте"},
        {"only a forwarded letter: its text", kForwarded, u"Отчёт ready"},
        {"only a forwarded multipart letter", kForwardedAlternative, u"Привет Здравствуйте"},
        // Multiparts whose boundary cannot be found: no part can be read, so the start of the
        // raw body is the text.
        {"multipart without a boundary",
         crlf("Content-Type: multipart/mixed\n\nHello from <b>a</b> letter\nwith no boundary\n"),
         u"Hello from a letter with no boundary"},
        {"boundary missing from the body",
         crlf("Content-Type: multipart/alternative; boundary=zz\n\nPlain words only\n"),
         u"Plain words only"},
        {"an empty boundary",
         crlf("Content-Type: multipart/related; boundary=\"\"\n\nRelated words\n"),
         u"Related words"},
        {"Windows-1251 text in a multipart without a boundary",
         crlf("Content-Type: multipart/mixed\n\n\xcf\xf0\xe8\xe2\xe5\xf2\n"), u"Привет"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(bodyFromWholeLetter(row.letter), row.body);
    }
}

} // namespace
} // namespace qm::core
