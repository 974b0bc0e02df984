#include "notifier/ui/imap_directory_download.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>
#include <optional>

namespace qm::ui {
namespace {

// A small HTTP server of the test's own on loopback: answers every request with the reply it is
// given, or stays silent.
class LoopbackServer {
public:
    // Port 0 lets the system pick a free port; url() reads it back.
    explicit LoopbackServer(QByteArray reply = {}) : reply_(std::move(reply)) {
        server_.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&server_, &QTcpServer::newConnection, &server_, [this] {
            while (QTcpSocket* socket = server_.nextPendingConnection()) {
                ++connections;
                // Each connection gets its own buffer so that the reply waits for that request's
                // complete headers, while request collects the bytes of every connection.
                auto received = std::make_shared<QByteArray>();
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, received] {
                    const QByteArray bytes = socket->readAll();
                    *received += bytes;
                    request += bytes;
                    // An empty reply means the server never answers and the connection stays open,
                    // which is how timeouts are exercised; reply_ is read at request time, so
                    // redirectToSelf still applies after construction.
                    if (!reply_.isEmpty() && received->contains("\r\n\r\n")) {
                        socket->write(reply_);
                        // Closing after the reply marks where the body ends when no Content-Length
                        // is sent.
                        socket->disconnectFromHost();
                    }
                });
            }
        });
    }

    QUrl url(const QString& path = QStringLiteral("/download/quorvamailimap.txt")) const {
        return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(server_.serverPort()).arg(path));
    }

    // withLength false leaves the body's end to the connection closing, which the unannounced-size
    // case uses.
    static QByteArray httpReply(QByteArray status, const QByteArray& body, bool withLength = true,
                                const QByteArray& extraHeaders = {}) {
        QByteArray r = "HTTP/1.1 " + status + "\r\nContent-Type: text/plain\r\n";
        if (withLength)
            r += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
        return r + extraHeaders + "Connection: close\r\n\r\n" + body;
    }

    // Every request is sent back to this server.
    void redirectToSelf() {
        // Location points back at this same server, so every redirect that is followed returns
        // here and the chain never ends.
        reply_ = httpReply("302 Found", {}, true, "Location: " + url().toEncoded() + "\r\n");
    }

    int connections = 0;
    QByteArray request;

private:
    QTcpServer server_;
    QByteArray reply_;
};

DirectoryDownloadOptions loopback(int timeoutMs = 5000) {
    // Plain HTTP is allowed because the loopback server speaks no TLS.
    return {.timeoutMs = timeoutMs, .allowPlainHttp = true};
}

QByteArray directoryText() {
    // Fixed-width lines: the domain is padded to column 29 and the host to column 69, and then the
    // port follows, giving two entries with ports 993 and 143.
    QByteArray a = "example.org";
    a.resize(29, ' ');
    a += "imap.example.org";
    a.resize(69, ' ');
    QByteArray b = "mail.example";
    b.resize(29, ' ');
    b += "imap.mail.example";
    b.resize(69, ' ');
    return a + "993\r\n" + b + "143\r\n";
}

// The download's answer, once its reply has ended.
DirectoryDownload downloaded(const QUrl& url, const DirectoryDownloadOptions& options = {}) {
    QObject owner;
    // The callback only stores the answer, so checking it right after the call shows whether it
    // ran synchronously.
    std::optional<DirectoryDownload> answer;
    downloadImapDirectory(url, options, &owner,
                          [&answer](const DirectoryDownload& d) { answer = d; });
    EXPECT_FALSE(answer) << "the answer comes from the event loop, never from the call";
    EXPECT_TRUE(QTest::qWaitFor([&] { return answer.has_value(); }, 30000));
    // After a 30-second timeout a default DirectoryDownload is returned, which the callers' ok
    // checks then reject.
    return answer.value_or(DirectoryDownload{});
}

ImapDirectorySource loaded(core::ImapList& list, const QUrl& url,
                           const DirectoryDownloadOptions& options = {}) {
    QObject owner;
    std::optional<ImapDirectorySource> source;
    loadImapDirectory(list, url, options, &owner, [&source](ImapDirectorySource s) { source = s; });
    EXPECT_TRUE(QTest::qWaitFor([&] { return source.has_value(); }, 30000));
    // The fallback value is Downloaded, so a test expecting BuiltIn also fails when no answer
    // came.
    return source.value_or(ImapDirectorySource::Downloaded);
}

// Entries are compared in order by domain and host only; ports are not compared.
bool isBuiltIn(const core::ImapList& list) {
    const std::vector<core::ImapDirectoryEntry> builtIn = core::builtInImapEntries();
    if (list.size() != builtIn.size())
        return false;
    for (std::size_t i = 0; i < list.size(); ++i)
        if (list[i]->domain != builtIn[i].domain || list[i]->host != builtIn[i].host)
            return false;
    return true;
}

TEST(LoadImapDirectory, TakesTheDownloadedDirectory) {
    LoopbackServer server(LoopbackServer::httpReply("200 OK", directoryText()));
    const DirectoryDownload download = downloaded(server.url(), loopback());
    ASSERT_TRUE(download.ok) << download.error.toStdString();
    EXPECT_EQ(download.body, directoryText());
    EXPECT_TRUE(server.request.startsWith("GET /download/quorvamailimap.txt HTTP/1.1\r\n"));
    // The request must be a GET for the URL's path and send this Accept header.
    EXPECT_TRUE(server.request.contains("\r\nAccept: text/html, */*\r\n"));

    core::ImapList list;
    // The list starts as the built-in directory; a successful load replaces it with the two
    // downloaded entries.
    setImapDirectory(list, core::builtInImapEntries()); // what an offline start left
    ASSERT_EQ(loaded(list, server.url(), loopback()), ImapDirectorySource::Downloaded);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[1]->domain, u"mail.example");
    EXPECT_EQ(list[1]->host, u"imap.mail.example");
    EXPECT_EQ(list[1]->port, 143);
    // Once the list has been loaded from a download, no further download is needed.
    EXPECT_FALSE(core::needsImapDownload(list));
}

TEST(LoadImapDirectory, FollowsARedirect) {
    LoopbackServer target(LoopbackServer::httpReply("200 OK", directoryText()));
    LoopbackServer first(LoopbackServer::httpReply(
        "302 Found", {}, true, "Location: " + target.url().toEncoded() + "\r\n"));
    const DirectoryDownload download = downloaded(first.url(), loopback());
    ASSERT_TRUE(download.ok) << download.error.toStdString();
    EXPECT_EQ(download.body, directoryText());
}

TEST(LoadImapDirectory, FallsBackToTheBuiltInDirectory) {
    struct Row {
        const char* name;
        QByteArray reply; // empty: the server accepts and never answers
        DirectoryDownloadOptions options = loopback();
        bool redirectToSelf = false;
        bool downloadFails = true; // else it arrives but holds no usable entry
    };
    // 2000 bytes against a 1000-byte limit, once with the size announced and once without.
    const QByteArray big(2000, 'x');
    const Row rows[] = {
        {"not found", LoopbackServer::httpReply("404 Not Found", directoryText())},
        {"server error", LoopbackServer::httpReply("500 Internal Server Error", {})},
        {"silent server", {}, loopback(300)},
        {"empty directory", LoopbackServer::httpReply("200 OK", {}), loopback(), false, false},
        {"only blank lines", LoopbackServer::httpReply("200 OK", "\r\n   \r\n"), loopback(), false,
         false},
        {"announced body too large",
         LoopbackServer::httpReply("200 OK", big),
         {.timeoutMs = 5000, .maxBytes = 1000, .allowPlainHttp = true}},
        {"unannounced body too large",
         LoopbackServer::httpReply("200 OK", big, false),
         {.timeoutMs = 5000, .maxBytes = 1000, .allowPlainHttp = true}},
        {"redirects without end", {}, loopback(), true},
    };
    for (const Row& row : rows) {
        LoopbackServer server(row.reply);
        if (row.redirectToSelf)
            server.redirectToSelf();
        const QUrl url = server.url();
        const DirectoryDownload download = downloaded(url, row.options);
        // Rows with downloadFails false get a 200 reply, so the download is ok, yet the body holds
        // no usable entry and loading still falls back.
        EXPECT_EQ(download.ok, !row.downloadFails) << row.name;
        if (row.downloadFails) {
            EXPECT_TRUE(download.body.isEmpty()) << row.name;
            EXPECT_FALSE(download.error.isEmpty()) << row.name;
        }

        // A fresh list for each row shows that the fallback fills it with the built-in entries.
        core::ImapList list;
        EXPECT_EQ(loaded(list, url, row.options), ImapDirectorySource::BuiltIn) << row.name;
        EXPECT_TRUE(isBuiltIn(list)) << row.name;
        EXPECT_TRUE(core::needsImapDownload(list)) << row.name;
    }
}

TEST(DownloadImapDirectory, AsksOnlyOverHttpsUnlessPlainHttpIsAllowed) {
    LoopbackServer server(LoopbackServer::httpReply("200 OK", directoryText()));
    // Default options do not allow plain HTTP, and zero connections shows the request was refused
    // before any contact.
    const DirectoryDownload refused = downloaded(server.url());
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(server.connections, 0);

    const DirectoryDownload noHost =
        downloaded(QUrl(QStringLiteral("https:///quorvamailimap.txt")));
    EXPECT_FALSE(noHost.ok);

    core::ImapList list;
    // Loading through the refused URL falls back to the built-in directory without ever
    // connecting.
    EXPECT_EQ(loaded(list, server.url()), ImapDirectorySource::BuiltIn);
    EXPECT_EQ(server.connections, 0);
}

} // namespace
} // namespace qm::ui
