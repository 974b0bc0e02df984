#pragma once

#include "notifier/core/records.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qm::core {

// The IMAP server directory: a plain text with one entry per line in fixed columns counted in
// characters from 1: the domain in 1..29, the IMAP host in 30..69, the port from 70 to the end of
// the line, each trimmed; a port that is no decimal number is 993.

using ImapList = std::vector<std::unique_ptr<ImapDirectoryEntry>>;

inline constexpr std::int32_t kDefaultImapPort = 993;
// Bounds of what one directory may bring; a longer text is read up to the last line that fits.
inline constexpr std::size_t kMaxDirectoryBytes = 1 << 20;
inline constexpr std::size_t kMaxDirectoryEntries = 10000;

struct ImapDirectoryParse {
    std::vector<ImapDirectoryEntry> entries;
    std::size_t usedBytes = 0; // the bytes the entries came from; the rest was left out
    bool truncated = false;    // a cap was reached before the end of the input
};

// Reads the directory's bytes: UTF-8 (a leading BOM skipped) when the text is valid UTF-8, else
// one character per byte (Latin-1). Lines end at CR LF, LF or a lone CR; the last line needs no
// break and a break at the very end adds no line. Every line is an entry, an empty one too.
// Columns count UTF-16 units; a tab is one character like any other (and trimmed as a blank).
// Reads at most kMaxDirectoryBytes and kMaxDirectoryEntries, whole lines only.
ImapDirectoryParse parseImapDirectory(std::string_view bytes);

// One line by the column table.
ImapDirectoryEntry parseImapDirectoryLine(std::u16string_view line);

// The port column: trimmed, an optional sign and decimal digits within 32 bits; 993 otherwise.
std::int32_t readImapPort(std::u16string_view text);

// The directory the program carries for a start without network: common public mail providers
// with their documented IMAP hosts, port 993, in the file's own format.
std::string_view builtInImapDirectory();
std::vector<ImapDirectoryEntry> builtInImapEntries();

// Whether the stored directory is still to be downloaded: it is empty, or it is just the
// built-in one that stood in when an earlier start got nothing.
bool needsImapDownload(const ImapList& list);

// Fills imapDirectory with entries, in order, replacing what was there.
void setImapDirectory(ImapList& list, std::vector<ImapDirectoryEntry> entries);

// What `applyDirectoryEntry` puts into the editor for the chosen item (the items are the
// entries' domains in list order): the entry's host for `imapHostEdit` and its port, held in
// the range of `imapPortSpin`. None when no item is chosen (a negative index) or the index is
// not in the list; the editor then stays as it is.
struct ImapServerChoice {
    std::u16string host;
    std::int32_t port = kDefaultImapPort;
};
std::optional<ImapServerChoice> chosenImapServer(const ImapList& list, int index);

} // namespace qm::core
