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

constexpr char kAutostartName[] = "Quorva Mail";

std::filesystem::path LocalPath(const QString& path) {
    return std::filesystem::path(QFile::encodeName(path).toStdString());
}

QString WebPage(const ProgramSettings& settings, std::u16string_view path) {
    return QString::fromStdU16String(core::WebPageAddress(settings.webHost.toStdU16String(), path));
}

// Milliseconds of a clock that never goes back, for telling clicks apart.
std::int64_t MonotonicMilliseconds() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

} // namespace

void TAAForm1::TrayIconActivated(core::TrayActivation kind) {
    if (!Timer_TrayClick) {
        Timer_TrayClick = new QTimer(this);
        Timer_TrayClick->setSingleShot(true);
        Timer_TrayClick->setTimerType(Qt::PreciseTimer);
        connect(Timer_TrayClick, &QTimer::timeout, this, &TAAForm1::TrayClickDue);
    }
    const std::int64_t now = MonotonicMilliseconds();
    const core::TrayClickAction action =
        trayClicks_.Activated(kind, now, QGuiApplication::styleHints()->mouseDoubleClickInterval());
    if (const std::optional<std::int64_t> due = trayClicks_.DueAt())
        Timer_TrayClick->start(static_cast<int>(std::max<std::int64_t>(0, *due - now)));
    else
        Timer_TrayClick->stop();
    TrayClickAct(action);
}

void TAAForm1::TrayClickDue() {
    const std::int64_t now = MonotonicMilliseconds();
    const core::TrayClickAction action = trayClicks_.Elapsed(now);
    if (const std::optional<std::int64_t> due = trayClicks_.DueAt())
        Timer_TrayClick->start(static_cast<int>(std::max<std::int64_t>(0, *due - now)));
    TrayClickAct(action);
}

void TAAForm1::TrayClickAct(const core::TrayClickAction& action) {
    if (action.openNewest)
        TrayIconClick();
    if (action.restore)
        TrayIconDblClick();
}

void TAAForm1::PrimenitSkin() {
    // A damaged setting keeps the skin the window has.
    if (const core::Skin* skin = core::FindSkin(state_.options.SkinIndex))
        currentSkin_ = skin->index;
    ApplySkin(*core::FindSkin(currentSkin_));
}

void TAAForm1::Button_SkinClick() {
    ZvukKlik();
    if (const std::optional<int> chosen = ChooseSkin(this, currentSkin_, dialogTexts_)) {
        currentSkin_ = *chosen;
        ApplySkin(*core::FindSkin(currentSkin_));
        state_.options.SkinIndex = static_cast<std::uint8_t>(currentSkin_);
    }
    ZvukKlik();
}

void TAAForm1::StilAlert() {
    const QScreen* shown = screen() ? screen() : QGuiApplication::primaryScreen();
    const QSize size = shown ? shown->geometry().size() : QSize();
    AlertLook = core::StilAlert(state_.options.SkinIndex, size.width(), size.height(),
                                state_.options.Check_OtobrTextEm);
    if (AdvAlertWindow1)
        AdvAlertWindow1->SetLook(AlertLook);
}

void TAAForm1::ApplyAutostart() {
    const std::string folder =
        platform::Kosaya(platform::GetSpecialFolderLocation(platform::kCsidlStartup));
    if (folder.empty())
        return;
    const std::filesystem::path link =
        LocalPath(QString::fromStdString(folder) + QLatin1String(kAutostartName) +
                  QLatin1String(platform::kLinkExtension));
    // Any failure leaves the entry as it was; the user hears of none.
    if (state_.options.Check_AutoZagr) {
        if (!environment_.executablePath.isEmpty())
            platform::CreateLink(LocalPath(QString::fromStdU16String(state_.PapkaProg)),
                                 LocalPath(environment_.executablePath), kAutostartName, link);
    } else {
        std::error_code ec;
        std::filesystem::remove(link, ec);
    }
}

void TAAForm1::Button_HelpClick() {
    // By bare name, as every way of starting the program sets its folder as the current one.
    const QString help = QDir::current().absoluteFilePath(QLatin1String(platform::kHelpFileName));
    if (QFileInfo(help).isFile())
        QDesktopServices::openUrl(QUrl::fromLocalFile(help));
    ZvukKlik();
}

void TAAForm1::PoblagodarClick() {
    const QString page = WebPage(environment_.settings, core::kThanksPagePath);
    if (!page.isEmpty())
        QDesktopServices::openUrl(QUrl(page));
    ZvukKlik();
}

void TAAForm1::OpenLink(int row) {
    if (row < 0 || row >= static_cast<int>(std::size(core::kLinkRows)))
        return;
    const core::LinkRow& link = core::kLinkRows[row];
    if (link.target == core::LinkTarget::HelpFile) {
        Button_HelpClick(); // it acknowledges the click itself
        return;
    }
    const QString page = WebPage(environment_.settings, link.path);
    if (!page.isEmpty())
        QDesktopServices::openUrl(QUrl(page));
    ZvukKlik();
}

void TAAForm1::SetLinkCell(int row, int column, const QString& text) {
    if (QTableWidgetItem* item = ListView_Links->item(row, column))
        item->setText(text);
}

} // namespace qm::ui
