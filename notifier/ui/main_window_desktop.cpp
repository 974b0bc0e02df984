// The window and the desktop: skins and the alert's look, autostart, help and web pages.
#include "notifier/ui/main_window.h"
#include "notifier/ui/skin_dialog.h"
#include "notifier/ui/skin_look.h"
#include "platform/shell.h"

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>
#include <QStyleHints>
#include <QTableWidget>
#include <QTimer>
#include <QUrl>
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <system_error>

namespace qm::ui {
namespace {

// Serves as both the file name of the autostart link, before the platform's link extension, and
// the name handed to writeShortcut.
constexpr char kAutostartName[] = "Quorva Mail";

// Encodes through QFile::encodeName, the local file-name encoding, so non-ASCII Qt paths reach the
// std::filesystem calls in the form the platform's file APIs take.
std::filesystem::path localPath(const QString& path) {
    return std::filesystem::path(QFile::encodeName(path).toStdString());
}

// Joins the configured web host with a page path; callers treat an empty result as nothing to
// open.
QString webPageUrl(const ProgramSettings& settings, std::u16string_view path) {
    return QString::fromStdU16String(core::webPageAddress(settings.webHost.toStdU16String(), path));
}

// Milliseconds of a clock that never goes back, for telling clicks apart.
std::int64_t monotonicMilliseconds() {
    using namespace std::chrono;
    // A steady clock is used so that changing the system time between two tray clicks cannot shift
    // the gap between them or make a wait negative.
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

} // namespace

// The single-shot timer is made on the first activation and reused; trayClicks_ decides from the
// kind, the time and the desktop's double-click interval whether to act now and whether to wait
// for a second click.
void MainWindow::trayIconActivated(core::TrayActivation kind) {
    if (!trayClickTimer) {
        trayClickTimer = new QTimer(this);
        trayClickTimer->setSingleShot(true);
        trayClickTimer->setTimerType(Qt::PreciseTimer);
        connect(trayClickTimer, &QTimer::timeout, this, &MainWindow::trayClickDue);
    }
    const std::int64_t now = monotonicMilliseconds();
    const core::TrayClickAction action =
        trayClicks_.activated(kind, now, QGuiApplication::styleHints()->mouseDoubleClickInterval());
    // A due time means a click is pending; the timer is armed for the milliseconds left, clamped
    // to 0 if that moment has passed, and is otherwise stopped so a stale timeout cannot act on a
    // click already settled.
    if (const std::optional<std::int64_t> due = trayClicks_.dueAt())
        trayClickTimer->start(static_cast<int>(std::max<std::int64_t>(0, *due - now)));
    else
        trayClickTimer->stop();
    trayClickAct(action);
}

// Runs when the pending wait ends; elapsed(now) settles the pending click, and the timer is armed
// again only if trayClicks_ still reports a due time.
void MainWindow::trayClickDue() {
    const std::int64_t now = monotonicMilliseconds();
    const core::TrayClickAction action = trayClicks_.elapsed(now);
    if (const std::optional<std::int64_t> due = trayClicks_.dueAt())
        trayClickTimer->start(static_cast<int>(std::max<std::int64_t>(0, *due - now)));
    trayClickAct(action);
}

// The two flags are checked separately, so one action may both open the newest letter and restore
// the window, in that order.
void MainWindow::trayClickAct(const core::TrayClickAction& action) {
    if (action.openNewest)
        openNewestLetterMail();
    if (action.restore)
        restoreFromTray();
}

// If the saved index names no skin, currentSkin_ keeps its value and that skin is applied again.
void MainWindow::applySavedSkin() {
    // A damaged setting keeps the skin the window has.
    if (const core::Skin* skin = core::findSkin(state_.options.skinIndex))
        currentSkin_ = skin->index;
    applySkin(*core::findSkin(currentSkin_));
}

// The click sound plays before and after the dialog, even when it is cancelled; only a chosen skin
// is applied and written back to the options as a byte.
void MainWindow::changeSkin() {
    playClickSound();
    if (const std::optional<int> chosen = chooseSkin(this, currentSkin_, dialogTexts_)) {
        currentSkin_ = *chosen;
        applySkin(*core::findSkin(currentSkin_));
        state_.options.skinIndex = static_cast<std::uint8_t>(currentSkin_);
    }
    playClickSound();
}

void MainWindow::updateAlertLook() {
    // Falls back to the primary screen; with neither, QSize() is invalid, so the look is computed
    // from a width and height of -1.
    const QScreen* shown = screen() ? screen() : QGuiApplication::primaryScreen();
    const QSize size = shown ? shown->geometry().size() : QSize();
    alertLook = core::updateAlertLook(state_.options.skinIndex, size.width(), size.height(),
                                      state_.options.showLetterText);
    if (alertWindow)
        alertWindow->setLook(alertLook);
}

// Does nothing when the platform reports no autostart folder; otherwise the link path is that
// folder, with a trailing slash, followed by the name and the link extension.
void MainWindow::applyAutostart() {
    const std::string folder = platform::withTrailingSlash(platform::autostartFolder());
    if (folder.empty())
        return;
    const std::filesystem::path link =
        localPath(QString::fromStdString(folder) + QLatin1String(kAutostartName) +
                  QLatin1String(platform::kLinkExtension));
    // Any failure leaves the entry as it was; the user hears of none.
    if (state_.options.autostart) {
        // With no known executable path no shortcut is written, so an existing link stays as it
        // was.
        if (!environment_.executablePath.isEmpty())
            platform::writeShortcut(localPath(QString::fromStdU16String(state_.programFolder)),
                                    localPath(environment_.executablePath), kAutostartName, link);
    } else {
        // The error_code overload keeps a missing link or a failed removal from throwing.
        std::error_code ec;
        std::filesystem::remove(link, ec);
    }
}

void MainWindow::openHelp() {
    // By bare name, as every way of starting the program sets its folder as the current one.
    const QString help = QDir::current().absoluteFilePath(QLatin1String(platform::kHelpFileName));
    // Only an existing regular file is opened; the click sound plays either way.
    if (QFileInfo(help).isFile())
        QDesktopServices::openUrl(QUrl::fromLocalFile(help));
    playClickSound();
}

void MainWindow::openThanksPage() {
    const QString page = webPageUrl(environment_.settings, core::kThanksPagePath);
    if (!page.isEmpty())
        QDesktopServices::openUrl(QUrl(page));
    playClickSound();
}

void MainWindow::openLink(int row) {
    // Rejects negative rows as well as rows past the end of core::kLinkRows before indexing it.
    if (row < 0 || row >= static_cast<int>(std::size(core::kLinkRows)))
        return;
    const core::LinkRow& link = core::kLinkRows[row];
    if (link.target == core::LinkTarget::HelpFile) {
        openHelp(); // it acknowledges the click itself
        return;
    }
    const QString page = webPageUrl(environment_.settings, link.path);
    if (!page.isEmpty())
        QDesktopServices::openUrl(QUrl(page));
    playClickSound();
}

void MainWindow::setLinkCell(int row, int column, const QString& text) {
    // A cell that has no item is left alone.
    if (QTableWidgetItem* item = linksTable->item(row, column))
        item->setText(text);
}

} // namespace qm::ui
