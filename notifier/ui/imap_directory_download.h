#pragma once

#include "notifier/core/imap_directory.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

namespace qm::ui {

struct DirectoryDownloadOptions {
    int timeoutMs = 10000; // the whole download, connection and body together
    qint64 maxBytes = static_cast<qint64>(core::kMaxDirectoryBytes);
    int maxRedirects = 5;
    bool allowPlainHttp = false; // only for a server of the tests' own on loopback
};

struct DirectoryDownload {
    bool ok = false;
    QByteArray body;
    QString error; // why it failed; for tests and support, the user is not told
};

// One GET of the directory: HTTPS with Qt's certificate and host-name checks, "text/html, */*"
// accepted, redirects followed only to HTTPS (or plain HTTP when allowed), a body of at most
// maxBytes, and an end after timeoutMs at the latest, answer or not. Runs a local event loop
// that leaves out user input, so the caller waits as for a plain call; timers keep running.
DirectoryDownload downloadImapDirectory(const QUrl& url,
                                        const DirectoryDownloadOptions& options = {});

enum class ImapDirectorySource { Downloaded, BuiltIn };

// Downloads and parses the directory into the list, replacing what it held
// (only called while NeedsImapDownload). When the download fails or gives no entry, the built-in
// directory stands in, so the domain list is never empty; a later start tries again, because
// NeedsImapDownload still holds for the built-in list.
ImapDirectorySource loadImapDirectory(core::ImapList& list, const QUrl& url,
                                      const DirectoryDownloadOptions& options = {});

} // namespace qm::ui
