#pragma once

#include "notifier/core/imap_directory.h"

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <functional>

class QObject;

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
// maxBytes, and an end after timeoutMs at the latest, answer or not. Returns at once; `done`
// runs later on the caller's thread, from the reply's end, unless `owner` is gone by then.
void downloadImapDirectory(const QUrl& url, const DirectoryDownloadOptions& options, QObject* owner,
                           std::function<void(const DirectoryDownload&)> done);

enum class ImapDirectorySource { Downloaded, BuiltIn };

// Downloads and parses the directory into the list, replacing what it held
// (only called while NeedsImapDownload). When the download fails or gives no entry, the built-in
// directory stands in, so the domain list is never empty; a later start tries again, because
// NeedsImapDownload still holds for the built-in list. The list is filled and `done` runs once
// the download ended, as with downloadImapDirectory; `owner` keeps the list alive until then.
void loadImapDirectory(core::ImapList& list, const QUrl& url,
                       const DirectoryDownloadOptions& options, QObject* owner,
                       std::function<void(ImapDirectorySource)> done);

} // namespace qm::ui
