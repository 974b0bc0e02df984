#include "notifier/ui/imap_directory_download.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <algorithm>
#include <string_view>

namespace qm::ui {
namespace {

bool schemeAllowed(const QUrl& url, const DirectoryDownloadOptions& options) {
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("https") ||
           (options.allowPlainHttp && scheme == QLatin1String("http"));
}

} // namespace

DirectoryDownload downloadImapDirectory(const QUrl& url, const DirectoryDownloadOptions& options) {
    DirectoryDownload result;
    if (!url.isValid() || url.host().isEmpty() || !schemeAllowed(url, options)) {
        result.error = QStringLiteral("address refused: ") + url.toString();
        return result;
    }

    QNetworkAccessManager manager;
    QNetworkRequest request(url);
    request.setRawHeader("Accept", "text/html, */*");
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::UserVerifiedRedirectPolicy);
    request.setMaximumRedirectsAllowed(options.maxRedirects);
    // A silent connection ends by itself too; the deadline below bounds the whole download.
    request.setTransferTimeout(options.timeoutMs);
    QNetworkReply* const reply = manager.get(request); // the manager's child, freed with it

    QString failure;
    const auto fail = [&](QString why) {
        if (failure.isEmpty())
            failure = std::move(why);
        reply->abort();
    };
    const auto take = [&] {
        const qint64 room = options.maxBytes - result.body.size();
        result.body += reply->read(std::max<qint64>(room, 0) + 1);
        if (result.body.size() > options.maxBytes)
            fail(QStringLiteral("directory larger than %1 bytes").arg(options.maxBytes));
    };

    QEventLoop loop;
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, &loop,
                     [&] { fail(QStringLiteral("no answer in time")); });
    QObject::connect(reply, &QNetworkReply::redirected, &loop, [&](const QUrl& target) {
        if (schemeAllowed(target, options))
            Q_EMIT reply->redirectAllowed();
        else
            fail(QStringLiteral("redirect refused: ") + target.toString());
    });
    QObject::connect(reply, &QNetworkReply::metaDataChanged, &loop, [&] {
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        if (length.isValid() && length.toLongLong() > options.maxBytes)
            fail(QStringLiteral("directory larger than %1 bytes").arg(options.maxBytes));
    });
    QObject::connect(reply, &QNetworkReply::readyRead, &loop, take);
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);

    deadline.start(options.timeoutMs);
    if (!reply->isFinished())
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    deadline.stop();

    if (failure.isEmpty() && reply->error() == QNetworkReply::NoError)
        take(); // what came with the end
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (failure.isEmpty() && reply->error() != QNetworkReply::NoError)
        failure = reply->errorString();
    if (failure.isEmpty() && (status < 200 || status > 299))
        failure = QStringLiteral("HTTP status %1").arg(status);

    if (!failure.isEmpty()) {
        result.body.clear();
        result.error = failure;
        return result;
    }
    result.ok = true;
    return result;
}

ImapDirectorySource loadImapDirectory(core::ImapList& list, const QUrl& url,
                                      const DirectoryDownloadOptions& options) {
    const DirectoryDownload download = downloadImapDirectory(url, options);
    if (download.ok) {
        core::ImapDirectoryParse parse = core::parseImapDirectory(std::string_view(
            download.body.constData(), static_cast<std::size_t>(download.body.size())));
        // A text without one usable line (an empty file, blank lines) is as good as nothing.
        const bool usable = std::any_of(
            parse.entries.begin(), parse.entries.end(),
            [](const core::ImapDirectoryEntry& e) { return !e.domain.empty() && !e.host.empty(); });
        if (usable) {
            core::setImapDirectory(list, std::move(parse.entries));
            return ImapDirectorySource::Downloaded;
        }
    }
    core::setImapDirectory(list, core::builtInImapEntries());
    return ImapDirectorySource::BuiltIn;
}

} // namespace qm::ui
