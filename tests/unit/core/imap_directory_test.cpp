/*
 * Tests reading the mail-server directory: fixed columns of a line, whole files, caps, the
 * built-in copy, and the choice helpers. A line holds the domain in its first 29 characters, the
 * host in the next 40, and the port after character 69. parseImapDirectoryLine turns one line into
 * an entry, with port 993 when the port column does not read as a decimal number.
 * parseImapDirectory splits bytes into lines, decodes them to UTF-16 and stops on whole lines at a
 * byte cap or an entry cap. needsImapDownload and chosenImapServer then work on an ImapList filled
 * through setImapDirectory.
 */
#include "notifier/core/imap_directory.h"

#include <gtest/gtest.h>

namespace qm::core {
namespace {

// A line in the file's columns: the domain padded to 29 characters, the host to 40.
std::string directoryLine(std::string_view domain, std::string_view host, std::string_view port) {
    // resize pads short fields with spaces and truncates long ones, so the host always starts at
    // column 29 and the port at 69.
    std::string line(domain);
    line.resize(29, ' ');
    line += host;
    line.resize(69, ' ');
    line += port;
    return line;
}

// The url argument is compared with the entry's domain field.
void expectEntry(const ImapDirectoryEntry& entry, std::u16string_view url, std::u16string_view host,
                 std::int32_t port, const char* name) {
    EXPECT_EQ(entry.domain, url) << name;
    EXPECT_EQ(entry.host, host) << name;
    EXPECT_EQ(entry.port, port) << name;
}

// The port is trimmed of blanks and may carry a sign; "-5" is kept as it is. Letters, hex, values
// beyond 32 bits or a missing column all give 993. A line shorter than the host column yields only
// a domain. A 33-character line with no separating blank still splits at column 29, giving "host".
// In the tab row, 9 + 20 characters fill the domain and 13 + 27 the host, so tabs count as single
// characters before being trimmed.
TEST(ParseImapDirectoryLine, ReadsTheFixedColumns) {
    struct Row {
        const char* name;
        std::u16string line;
        std::u16string url;
        std::u16string host;
        std::int32_t port;
    };
    // The same layout as directoryLine, built in UTF-16 without the port so rows can append any
    // port text.
    std::u16string full(u"gmail.com");
    full.resize(29, u' ');
    full += u"imap.gmail.com";
    full.resize(69, u' ');
    const Row rows[] = {
        {"port 993", full + u"993", u"gmail.com", u"imap.gmail.com", 993},
        {"port 143", full + u"143", u"gmail.com", u"imap.gmail.com", 143},
        {"port with blanks and a sign", full + u"  +143 ", u"gmail.com", u"imap.gmail.com", 143},
        {"port not a number", full + u"ssl", u"gmail.com", u"imap.gmail.com", 993},
        {"port with a letter", full + u"99x", u"gmail.com", u"imap.gmail.com", 993},
        {"hex is not decimal", full + u"0x3E1", u"gmail.com", u"imap.gmail.com", 993},
        {"port beyond 32 bits", full + u"4294967296", u"gmail.com", u"imap.gmail.com", 993},
        {"negative port read as written", full + u"-5", u"gmail.com", u"imap.gmail.com", -5},
        {"no port column", full, u"gmail.com", u"imap.gmail.com", 993},
        {"a line shorter than 30", u"gmail.com", u"gmail.com", u"", 993},
        {"empty line", u"", u"", u"", 993},
        {"domain filling its columns runs into nothing", u"abcdefghijklmnopqrstuvwxyz123host",
         u"abcdefghijklmnopqrstuvwxyz123", u"host", 993},
        {"tabs are one character and trimmed",
         u"\tmail.ru\t" + std::u16string(20, u' ') + u"\timap.mail.ru" + std::u16string(27, u' ') +
             u"\t993\t",
         u"mail.ru", u"imap.mail.ru", 993},
        {"columns count characters, not bytes",
         u"почта.рф" + std::u16string(21, u' ') + u"imap.почта.рф" + std::u16string(27, u' ') +
             u"993",
         u"почта.рф", u"imap.почта.рф", 993},
    };
    for (const Row& row : rows)
        expectEntry(parseImapDirectoryLine(row.line), row.url, row.host, row.port, row.name);
}

// Every line becomes an entry, empty ones included. LF, CR LF and a lone CR each end a line. A
// final break ends the last line without starting another, so "a\n\n\n" gives three entries and
// "\n" gives one. A leading byte order mark is dropped. Input that is not valid UTF-8 is read one
// character per byte. Without caps, usedBytes is the whole input.
TEST(ParseImapDirectory, EveryLineIsAnEntry) {
    const std::string a = directoryLine("gmail.com", "imap.gmail.com", "993");
    const std::string b = directoryLine("mail.ru", "imap.mail.ru", "143");
    struct Row {
        const char* name;
        std::string bytes;
        std::vector<std::u16string> urls;
    };
    const Row rows[] = {
        {"LF", a + "\n" + b + "\n", {u"gmail.com", u"mail.ru"}},
        {"CR LF", a + "\r\n" + b + "\r\n", {u"gmail.com", u"mail.ru"}},
        {"lone CR", a + "\r" + b, {u"gmail.com", u"mail.ru"}},
        {"last line without a break", a + "\n" + b, {u"gmail.com", u"mail.ru"}},
        {"empty line in the middle", a + "\r\n\r\n" + b, {u"gmail.com", u"", u"mail.ru"}},
        {"blank lines at the end count", a + "\n\n\n", {u"gmail.com", u"", u""}},
        {"UTF-8 byte order mark", "\xEF\xBB\xBF" + a, {u"gmail.com"}},
        {"UTF-8 text", "\xD0\xBF\xD0\xBE\xD1\x87\xD1\x82\xD0\xB0.\xD1\x80\xD1\x84", {u"почта.рф"}},
        {"not UTF-8: one character a byte", "caf\xE9.fr\n" + b, {u"café.fr", u"mail.ru"}},
        {"empty input", "", {}},
        {"a break alone", "\n", {u""}},
        {"a NUL is a character", std::string("x\0y", 3), {std::u16string(u"x\0y", 3)}},
    };
    for (const Row& row : rows) {
        const ImapDirectoryParse parse = parseImapDirectory(row.bytes);
        std::vector<std::u16string> urls;
        for (const ImapDirectoryEntry& e : parse.entries)
            urls.push_back(e.domain);
        EXPECT_EQ(urls, row.urls) << row.name;
        EXPECT_EQ(parse.usedBytes, row.bytes.size()) << row.name;
        EXPECT_FALSE(parse.truncated) << row.name;
    }
    // Checks a later entry's host and port too, not only its domain.
    const ImapDirectoryParse two = parseImapDirectory(a + "\r\n" + b);
    ASSERT_EQ(two.entries.size(), 2u);
    expectEntry(two.entries[1], u"mail.ru", u"imap.mail.ru", 143, "second entry");
}

// Over the byte cap, parsing stops after the last whole line that fits. Here each line is 69 + 3 +
// 2 = 74 bytes, so usedBytes is a multiple of 74. In the CR case the CR sits at the last allowed
// byte and its LF lies past the cap, so the only line is dropped and usedBytes is 0. The entry cap
// also stops on a whole line: kMaxDirectoryEntries + 1 lines of "d\n" keep exactly the cap and 2
// bytes each.
TEST(ParseImapDirectory, StopsAtTheCapsOnWholeLines) {
    const std::string line = directoryLine("gmail.com", "imap.gmail.com", "993") + "\r\n";

    std::string big;
    while (big.size() <= kMaxDirectoryBytes)
        big += line;
    const ImapDirectoryParse bytes = parseImapDirectory(big);
    EXPECT_TRUE(bytes.truncated);
    EXPECT_LE(bytes.usedBytes, kMaxDirectoryBytes);
    EXPECT_EQ(bytes.usedBytes % line.size(), 0u);
    EXPECT_EQ(bytes.entries.size(), bytes.usedBytes / line.size());
    for (const ImapDirectoryEntry& e : bytes.entries)
        ASSERT_EQ(e.host, u"imap.gmail.com");

    // A CR at the cap whose LF lies beyond it: the line is not taken half.
    std::string cut(kMaxDirectoryBytes - 1, 'x');
    cut += "\r\nnext";
    const ImapDirectoryParse atCr = parseImapDirectory(cut);
    EXPECT_TRUE(atCr.truncated);
    EXPECT_TRUE(atCr.entries.empty());
    EXPECT_EQ(atCr.usedBytes, 0u);

    std::string many;
    for (std::size_t i = 0; i <= kMaxDirectoryEntries; ++i)
        many += "d\n";
    const ImapDirectoryParse entries = parseImapDirectory(many);
    EXPECT_TRUE(entries.truncated);
    EXPECT_EQ(entries.entries.size(), kMaxDirectoryEntries);
    EXPECT_EQ(entries.usedBytes, 2 * kMaxDirectoryEntries);

    // Dropping three bytes removes the last "d\n" and the preceding LF, leaving exactly the cap
    // with no trailing break, which is not truncation.
    many.pop_back();
    many.pop_back();
    many.pop_back(); // exactly kMaxDirectoryEntries lines, the last without a break
    EXPECT_FALSE(parseImapDirectory(many).truncated);
}

// The built-in directory text must parse, in this order, to these domains, hosts and ports, all
// 993, without hitting a cap.
TEST(BuiltInImapDirectory, ParsesToTheKnownProviders) {
    const std::vector<ImapDirectoryEntry> expected = {
        {u"mail.ru", u"imap.mail.ru", 993},
        {u"bk.ru", u"imap.mail.ru", 993},
        {u"inbox.ru", u"imap.mail.ru", 993},
        {u"list.ru", u"imap.mail.ru", 993},
        {u"internet.ru", u"imap.mail.ru", 993},
        {u"yandex.ru", u"imap.yandex.ru", 993},
        {u"ya.ru", u"imap.yandex.ru", 993},
        {u"yandex.by", u"imap.yandex.ru", 993},
        {u"yandex.ua", u"imap.yandex.ru", 993},
        {u"yandex.kz", u"imap.yandex.ru", 993},
        {u"yandex.com", u"imap.yandex.com", 993},
        {u"rambler.ru", u"imap.rambler.ru", 993},
        {u"ukr.net", u"imap.ukr.net", 993},
        {u"i.ua", u"imap.i.ua", 993},
        {u"gmail.com", u"imap.gmail.com", 993},
        {u"googlemail.com", u"imap.gmail.com", 993},
        {u"outlook.com", u"outlook.office365.com", 993},
        {u"hotmail.com", u"outlook.office365.com", 993},
        {u"live.com", u"outlook.office365.com", 993},
        {u"msn.com", u"outlook.office365.com", 993},
        {u"yahoo.com", u"imap.mail.yahoo.com", 993},
        {u"ymail.com", u"imap.mail.yahoo.com", 993},
        {u"icloud.com", u"imap.mail.me.com", 993},
        {u"me.com", u"imap.mail.me.com", 993},
        {u"mac.com", u"imap.mail.me.com", 993},
        {u"aol.com", u"imap.aol.com", 993},
        {u"gmx.com", u"imap.gmx.com", 993},
        {u"gmx.net", u"imap.gmx.net", 993},
        {u"gmx.de", u"imap.gmx.net", 993},
        {u"web.de", u"imap.web.de", 993},
        {u"mail.com", u"imap.mail.com", 993},
        {u"zoho.com", u"imap.zoho.com", 993},
        {u"fastmail.com", u"imap.fastmail.com", 993},
    };
    const ImapDirectoryParse parse = parseImapDirectory(builtInImapDirectory());
    EXPECT_FALSE(parse.truncated);
    ASSERT_EQ(parse.entries.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i)
        expectEntry(parse.entries[i], expected[i].domain, expected[i].host, expected[i].port,
                    "built-in entry");
}

// A download is needed while the list is empty or equals the built-in entries exactly. Changing
// one port, adding an entry or loading any other directory makes it unnecessary.
TEST(NeedsImapDownload, WhileEmptyOrOnlyTheBuiltIn) {
    ImapList list;
    EXPECT_TRUE(needsImapDownload(list));
    setImapDirectory(list, builtInImapEntries());
    EXPECT_TRUE(needsImapDownload(list));
    list.back()->port = 143;
    EXPECT_FALSE(needsImapDownload(list));
    setImapDirectory(list, builtInImapEntries());
    list.push_back(
        std::make_unique<ImapDirectoryEntry>(ImapDirectoryEntry{u"x.org", u"imap.x.org", 993}));
    EXPECT_FALSE(needsImapDownload(list));
    setImapDirectory(list, parseImapDirectory(directoryLine("x.org", "imap.x.org", "993")).entries);
    EXPECT_FALSE(needsImapDownload(list));
}

// Ports are clamped into the spin field's 0 to 99999: 123456 gives 99999 and -1 gives 0. An index
// of -1 or one past the four entries gives no choice.
TEST(ChosenImapServer, FillsHostAndPortOfTheChosenEntry) {
    ImapList list;
    setImapDirectory(list, {{u"a.org", u"imap.a.org", 993},
                            {u"b.org", u"imap.b.org", 143},
                            {u"c.org", u"imap.c.org", 123456},
                            {u"d.org", u"imap.d.org", -1}});
    struct Row {
        const char* name;
        int index;
        std::optional<std::u16string> host;
        std::int32_t port = 0;
    };
    const Row rows[] = {
        {"second domain", 1, u"imap.b.org", 143},
        {"port above the spin field's range", 2, u"imap.c.org", 99999},
        {"port below it", 3, u"imap.d.org", 0},
        {"nothing chosen", -1, std::nullopt},
        {"index past the list", 4, std::nullopt},
    };
    for (const Row& row : rows) {
        const auto choice = chosenImapServer(list, row.index);
        ASSERT_EQ(choice.has_value(), row.host.has_value()) << row.name;
        if (!choice)
            continue;
        EXPECT_EQ(choice->host, *row.host) << row.name;
        EXPECT_EQ(choice->port, row.port) << row.name;
    }
}

} // namespace
} // namespace qm::core
