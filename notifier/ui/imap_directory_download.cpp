/*
 * Fetches the IMAP directory over HTTP(S) and fills the account list's domain directory from it.
 * downloadImapDirectory turns away a bad address at once. Otherwise it sends one GET whose reply
 * feeds a shared Progress record, and the redirect, header and deadline handlers may abort it with
 * a reason. Only the finished handler builds the DirectoryDownload and calls `done`.
 * loadImapDirectory wraps it, parses the body, and installs either the parsed entries or the
 * built-in ones.
 */
#include "notifier/ui/imap_directory_download.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <algorithm>
#include <memory>
#include <string_view>

namespace qm::ui {
namespace {

// Passes https, and passes http only when the options allow it. The scheme is compared in lower
// case, so "HTTPS" counts too. The same test covers the first address and each redirect target.
bool schemeAllowed(const QUrl& url, const DirectoryDownloadOptions& options) {
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("https") ||
           (options.allowPlainHttp && scheme == QLatin1String("http"));
}

} // namespace

void downloadImapDirectory(const QUrl& url, const DirectoryDownloadOptions& options, QObject* owner,
                           std::function<void(const DirectoryDownload&)> done) {
    // The manager carries the whole download: its reply, its deadline and the connections all go
    // with it, and it goes with the owner.
    auto* const manager = new QNetworkAccessManager(owner);
    // An address with no host, or with any other scheme such as file or ftp, never reaches the
    // network.
    if (!url.isValid() || url.host().isEmpty() || !schemeAllowed(url, options)) {
        DirectoryDownload refused;
        refused.error = QStringLiteral("address refused: ") + url.toString();
        // The answer comes later all the same, as for an address that was asked.
        QTimer::singleShot(0, manager, [manager, refused, done = std::move(done)] {
            manager->deleteLater();
            done(refused);
        });
        return;
    }

    QNetworkRequest request(url);
    request.setRawHeader("Accept", "text/html, */*");
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::UserVerifiedRedirectPolicy);
    request.setMaximumRedirectsAllowed(options.maxRedirects);
    // A silent connection ends by itself too; the deadline below bounds the whole download.
    request.setTransferTimeout(options.timeoutMs);
    QNetworkReply* const reply = manager->get(request); // the manager's child, freed with it

    struct Progress {
        DirectoryDownload result;
        QString failure;
    };
    const auto progress = std::make_shared<Progress>();
    // Keeps only the first reason. The abort makes the reply end with its own cancellation error,
    // which must not replace the cause recorded here. The abort then leads to the finished
    // handler, which reports.
    const auto fail = [reply, progress](QString why) {
        if (progress->failure.isEmpty())
            progress->failure = std::move(why);
        reply->abort();
    };
    const qint64 maxBytes = options.maxBytes;
    // Reads one byte more than still fits, so an overflow is seen without pulling the rest into
    // memory. With maxBytes 100 and 90 held, room is 10 and up to 11 bytes are read. If all 11
    // arrive, the body is 101 long and the download fails.
    const auto take = [reply, progress, fail, maxBytes] {
        QByteArray& body = progress->result.body;
        const qint64 room = maxBytes - body.size();
        body += reply->read(std::max<qint64>(room, 0) + 1);
        if (body.size() > maxBytes)
            fail(QStringLiteral("directory larger than %1 bytes").arg(maxBytes));
    };

    auto* const deadline = new QTimer(manager);
    deadline->setSingleShot(true);
    QObject::connect(deadline, &QTimer::timeout, manager,
                     [fail] { fail(QStringLiteral("no answer in time")); });
    QObject::connect(reply, &QNetworkReply::redirected, manager,
                     [reply, fail, options](const QUrl& target) {
                         if (schemeAllowed(target, options))
                             Q_EMIT reply->redirectAllowed();
                         else
                             fail(QStringLiteral("redirect refused: ") + target.toString());
                     });
    // Refuses early on a declared Content-Length above the limit. A missing or understated length
    // is still caught by take as the bytes arrive.
    QObject::connect(reply, &QNetworkReply::metaDataChanged, manager, [reply, fail, maxBytes] {
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        if (length.isValid() && length.toLongLong() > maxBytes)
            fail(QStringLiteral("directory larger than %1 bytes").arg(maxBytes));
    });
    QObject::connect(reply, &QNetworkReply::readyRead, manager, take);
    QObject::connect(reply, &QNetworkReply::finished, manager,
                     [manager, reply, deadline, progress, take, done = std::move(done)] {
                         deadline->stop();
                         // The end comes once; what the handlers did after it is of no interest.
                         QObject::disconnect(reply, nullptr, manager, nullptr);
                         QString& failure = progress->failure;
                         // Data left unread at the end is taken only on a clean end, since after
                         // any failure the body is cleared anyway.
                         if (failure.isEmpty() && reply->error() == QNetworkReply::NoError)
                             take(); // what came with the end
                         // The status reads as 0 when the reply carries none, so such an end fails
                         // as "HTTP status 0" unless an earlier reason already explains it.
                         const int status =
                             reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
                         if (failure.isEmpty() && reply->error() != QNetworkReply::NoError)
                             failure = reply->errorString();
                         if (failure.isEmpty() && (status < 200 || status > 299))
                             failure = QStringLiteral("HTTP status %1").arg(status);
                         DirectoryDownload result = std::move(progress->result);
                         if (!failure.isEmpty()) {
                             result.body.clear();
                             result.error = failure;
                         } else {
                             result.ok = true;
                         }
                         // deleteLater rather than delete, because the manager still owns the
                         // reply whose signal is being handled.
                         manager->deleteLater();
                         done(result);
                     });
    deadline->start(options.timeoutMs);
}

void loadImapDirectory(core::ImapList& list, const QUrl& url,
                       const DirectoryDownloadOptions& options, QObject* owner,
                       std::function<void(ImapDirectorySource)> done) {
    downloadImapDirectory(
        url, options, owner, [&list, done = std::move(done)](const DirectoryDownload& download) {
            if (download.ok) {
                core::ImapDirectoryParse parse = core::parseImapDirectory(std::string_view(
                    download.body.constData(), static_cast<std::size_t>(download.body.size())));
                // A text without one usable line (an empty file, blank lines) is as good as
                // nothing.
                const bool usable = std::any_of(parse.entries.begin(), parse.entries.end(),
                                                [](const core::ImapDirectoryEntry& e) {
                                                    return !e.domain.empty() && !e.host.empty();
                                                });
                // One entry with both a domain and a host is enough for the whole parsed list to
                // replace the current one, other entries included.
                if (usable) {
                    core::setImapDirectory(list, std::move(parse.entries));
                    done(ImapDirectorySource::Downloaded);
                    return;
                }
            }
            // Reached both on a failed download and on a body without a usable entry, so the list
            // is never left empty.
            core::setImapDirectory(list, core::builtInImapEntries());
            done(ImapDirectorySource::BuiltIn);
        });
}

} // namespace qm::ui
