#pragma once

#include <QImage>
#include <QList>
#include <QObject>
#include <QPoint>
#include <QString>
#include <memory>

namespace qm::platform {

// One entry of the item's menu as the tray host shows it.
struct TrayMenuEntry {
    int id = 0; // above 0
    QString label;
    bool enabled = true;
};

// The program's icon in a D-Bus tray (StatusNotifierItem, with its menu over
// com.canonical.dbusmenu) on the session bus. Unlike Qt's own, it follows the desktop: it registers
// with a tray watcher that appears after the program (autostart wins the race against the panel at
// log-in) and again with one that restarts, and it says whether a tray host is there at all. Every
// exchange with the bus is asynchronous: a hung tray never holds the window.
class StatusNotifierItem : public QObject {
    Q_OBJECT
public:
    // `id` names the program to the tray host; `title` is its readable name. The item lives on
    // the session bus, or on the bus at `busAddress` when one is given.
    StatusNotifierItem(const QString& id, const QString& title, QObject* parent = nullptr,
                       const QString& busAddress = {});
    ~StatusNotifierItem() override;

    // Whether a tray host shows items now.
    bool hostAvailable() const;
    // Whether the first look at the bus has been answered (or given up on); until then
    // hostAvailable() may still turn true.
    bool settled() const;

    // On: the item is offered to the tray (once there is one); off: it leaves the tray.
    void setVisible(bool visible);
    bool isVisible() const;

    // The picture at a few sizes, smallest first; the host picks one. `key` names the picture
    // (the same picture, the same key): where a host takes pictures as files, each is written once.
    void setIcon(const QList<QImage>& sizes, const QString& key);
    void setToolTip(const QString& text);
    void setMenu(const QList<TrayMenuEntry>& entries);

    // The bus name the item is offered under (a new one each time it is shown).
    QString serviceName() const;

Q_SIGNALS:
    void settledChanged();
    void hostAvailableChanged(bool available);
    // The host's activation, with the name of the host's process ("gnome-shell", "plasmashell",
    // …; empty when unknown): hosts differ in what they mean by one.
    void activated(const QString& hostProcess);
    // The host asks the program to show its own menu there (hosts without dbusmenu).
    void contextMenuAsked(QPoint at);
    void menuChosen(int id);

public:
    // The bus side: the objects it serves are defined beside it.
    struct Private;

private:
    std::unique_ptr<Private> d_;
};

} // namespace qm::platform
