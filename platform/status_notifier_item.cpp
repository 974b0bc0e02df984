/*
 * Puts a tray item on the session bus with the StatusNotifierItem interface and its menu with the
 * dbusmenu interface, both served from the shared state in Private. The constructor registers the
 * bus types, exports the two objects at fixed paths and starts the search for the tray watcher.
 * Finding the watcher leads to a process-ID lookup and to asking whether a host is registered; the
 * first answer settles the item, and changes in availability are signalled. setVisible either
 * offers the item, by taking a fresh bus name and registering it with the watcher, or withdraws it
 * by releasing that name. A generation counter lets late asynchronous answers from an earlier show
 * or hide be dropped. When the watcher runs in gnome-shell, hiding switches the item's status to
 * Passive instead of leaving the tray, and the icon is served as a PNG file.
 */
#include "platform/status_notifier_item.h"

#include <QCoreApplication>
#include <QDBusAbstractAdaptor>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QTemporaryDir>
#include <QTimer>
#include <QVariantMap>
#include <QtEndian>
#include <algorithm>
#include <functional>
#include <utility>

namespace qm::platform::tray_bus {

// Only warnings pass by default, so the qCInfo lines in this file stay silent unless logging rules
// enable the category.
Q_LOGGING_CATEGORY(lcTray, "qm.tray", QtWarningMsg)

const QString kWatcherService = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString kWatcherPath = QStringLiteral("/StatusNotifierWatcher");
const QString kWatcherInterface = QStringLiteral("org.kde.StatusNotifierWatcher");
// Both paths are exported in the constructor on every connection; the item's bus name only points
// a host at them.
const QString kItemPath = QStringLiteral("/StatusNotifierItem");
const QString kMenuPath = QStringLiteral("/MenuBar");
// A watcher that does not answer in this time is taken as no tray for now: the window shows
// instead, and it is asked again, less and less often.
constexpr int kWatcherTimeoutMs = 2000;
// The first delay before asking a watcher again after an error answer. askHostRegistered doubles
// it up to kRetryLimitMs: 1000, 2000, 4000, 8000, 16000, then 30000, because 32000 is capped.
constexpr int kRetryFirstMs = 1000;
// GNOME Shell's AppIndicator extension (46) now and then drops an item while setting it up, with
// an error of its own; a moment after registering, the item looks whether it is still listed.
constexpr int kDroppedCheckMs = 3000;
// reofferings counts across the item's whole life and is never reset, so checkStillListed offers
// the item again at most five times: the sixth drop found is left as it is.
constexpr int kMaxReofferings = 5;
constexpr int kRetryLimitMs = 30000;

// a(iiay): one picture, ARGB32 in network byte order.
struct IconPixmap {
    int width = 0;
    int height = 0;
    // width * height * 4 bytes, each pixel as A, R, G, B; toIconPixmap fills it and iconFile reads
    // it back.
    QByteArray bytes;
};
using IconPixmapList = QList<IconPixmap>;

// (sa(iiay)ss)
struct ToolTip {
    QString iconName;
    IconPixmapList icon;
    QString title;
    QString description;
};

// (ia{sv}av): a menu entry and, nested, its children.
struct MenuLayout {
    int id = 0;
    QVariantMap properties;
    QList<MenuLayout> children;
};

// (ia{sv})
struct MenuItem {
    int id = 0;
    QVariantMap properties;
};
using MenuItemList = QList<MenuItem>;

// (ias)
struct MenuItemKeys {
    int id = 0;
    QStringList properties;
};
using MenuItemKeysList = QList<MenuItemKeys>;

// (isvu)
struct MenuEvent {
    int id = 0;
    QString eventId;
    QDBusVariant data;
    uint timestamp = 0;
};
using MenuEventList = QList<MenuEvent>;

} // namespace qm::platform::tray_bus

// Makes the structs storable in QVariant, which the MenuLayout writer needs to wrap each child in
// a QDBusVariant.
Q_DECLARE_METATYPE(qm::platform::tray_bus::IconPixmap)
Q_DECLARE_METATYPE(qm::platform::tray_bus::ToolTip)
Q_DECLARE_METATYPE(qm::platform::tray_bus::MenuLayout)
Q_DECLARE_METATYPE(qm::platform::tray_bus::MenuItem)
Q_DECLARE_METATYPE(qm::platform::tray_bus::MenuItemKeys)
Q_DECLARE_METATYPE(qm::platform::tray_bus::MenuEvent)

namespace qm::platform::tray_bus {

// Each writer and reader streams the fields in the order of the D-Bus signature above its struct;
// changing the order changes the wire type.
QDBusArgument& operator<<(QDBusArgument& out, const IconPixmap& icon) {
    out.beginStructure();
    out << icon.width << icon.height << icon.bytes;
    out.endStructure();
    return out;
}

const QDBusArgument& operator>>(const QDBusArgument& in, IconPixmap& icon) {
    in.beginStructure();
    in >> icon.width >> icon.height >> icon.bytes;
    in.endStructure();
    return in;
}

QDBusArgument& operator<<(QDBusArgument& out, const ToolTip& tip) {
    out.beginStructure();
    out << tip.iconName << tip.icon << tip.title << tip.description;
    out.endStructure();
    return out;
}

const QDBusArgument& operator>>(const QDBusArgument& in, ToolTip& tip) {
    in.beginStructure();
    in >> tip.iconName >> tip.icon >> tip.title >> tip.description;
    in.endStructure();
    return in;
}

// Children go out as an array of variants (av). The element type is given explicitly, so an entry
// with no children still has the signature av.
QDBusArgument& operator<<(QDBusArgument& out, const MenuLayout& layout) {
    out.beginStructure();
    out << layout.id << layout.properties;
    out.beginArray(QMetaType::fromType<QDBusVariant>());
    for (const MenuLayout& child : layout.children)
        out << QDBusVariant(QVariant::fromValue(child));
    out.endArray();
    out.endStructure();
    return out;
}

// Each child variant arrives holding a QDBusArgument of the nested structure, which is read by
// calling this operator again, down to any depth.
const QDBusArgument& operator>>(const QDBusArgument& in, MenuLayout& layout) {
    in.beginStructure();
    in >> layout.id >> layout.properties;
    in.beginArray();
    while (!in.atEnd()) {
        QDBusVariant child;
        in >> child;
        const QDBusArgument nested = child.variant().value<QDBusArgument>();
        MenuLayout item;
        nested >> item;
        layout.children.append(item);
    }
    in.endArray();
    in.endStructure();
    return in;
}

QDBusArgument& operator<<(QDBusArgument& out, const MenuItem& item) {
    out.beginStructure();
    out << item.id << item.properties;
    out.endStructure();
    return out;
}

const QDBusArgument& operator>>(const QDBusArgument& in, MenuItem& item) {
    in.beginStructure();
    in >> item.id >> item.properties;
    in.endStructure();
    return in;
}

QDBusArgument& operator<<(QDBusArgument& out, const MenuItemKeys& keys) {
    out.beginStructure();
    out << keys.id << keys.properties;
    out.endStructure();
    return out;
}

const QDBusArgument& operator>>(const QDBusArgument& in, MenuItemKeys& keys) {
    in.beginStructure();
    in >> keys.id >> keys.properties;
    in.endStructure();
    return in;
}

QDBusArgument& operator<<(QDBusArgument& out, const MenuEvent& event) {
    out.beginStructure();
    out << event.id << event.eventId << event.data << event.timestamp;
    out.endStructure();
    return out;
}

const QDBusArgument& operator>>(const QDBusArgument& in, MenuEvent& event) {
    in.beginStructure();
    in >> event.id >> event.eventId >> event.data >> event.timestamp;
    in.endStructure();
    return in;
}

// The static local makes the registration run once per process, however many items are built. The
// constructor calls this before it exports the adaptors, whose properties and methods use these
// types.
void registerTypes() {
    static const bool done = [] {
        qDBusRegisterMetaType<IconPixmap>();
        qDBusRegisterMetaType<IconPixmapList>();
        qDBusRegisterMetaType<ToolTip>();
        qDBusRegisterMetaType<MenuLayout>();
        qDBusRegisterMetaType<MenuItem>();
        qDBusRegisterMetaType<MenuItemList>();
        qDBusRegisterMetaType<MenuItemKeys>();
        qDBusRegisterMetaType<MenuItemKeysList>();
        qDBusRegisterMetaType<MenuEvent>();
        qDBusRegisterMetaType<MenuEventList>();
        // The adaptors' methods name the lists by these names: QtDBus finds them only so.
        qRegisterMetaType<IconPixmapList>("qm::platform::tray_bus::IconPixmapList");
        qRegisterMetaType<MenuItemList>("qm::platform::tray_bus::MenuItemList");
        qRegisterMetaType<MenuItemKeysList>("qm::platform::tray_bus::MenuItemKeysList");
        qRegisterMetaType<MenuEventList>("qm::platform::tray_bus::MenuEventList");
        return true;
    }();
    (void)done;
}

// A QImage pixel in Format_ARGB32 is a native-endian quint32 0xAARRGGBB. Writing each one
// big-endian gives the byte order A, R, G, B that the protocol asks for. A 16×16 picture gives
// 1024 bytes.
IconPixmap toIconPixmap(const QImage& image) {
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    IconPixmap icon{argb.width(), argb.height(), {}};
    // The product is computed in qsizetype, not int.
    icon.bytes.resize(static_cast<qsizetype>(argb.width()) * argb.height() * 4);
    auto* out = reinterpret_cast<uchar*>(icon.bytes.data());
    for (int y = 0; y < argb.height(); ++y) {
        const auto* line = reinterpret_cast<const quint32*>(argb.constScanLine(y));
        for (int x = 0; x < argb.width(); ++x, out += 4)
            qToBigEndian(line[x], out);
    }
    return icon;
}

// The process behind a bus peer, as its kernel name; what tells GNOME Shell's tray apart.
QString processName(uint pid) {
    // comm holds the name followed by a newline; at most 64 bytes are read and trimmed. The result
    // is empty when the process is gone or the file cannot be opened.
    QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
    if (!comm.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(comm.read(64)).trimmed();
}

// The objects on the bus: the item and its menu. They hand everything to the owner.
class ItemObject : public QObject, protected QDBusContext {
    Q_OBJECT
public:
    using QObject::QObject;
    // Who is calling, while a call from the bus is answered.
    QString caller() const { return calledFromDBus() ? message().service() : QString(); }
};

// The watcher's signals of tray hosts coming and going.
class HostSignals : public QObject {
    Q_OBJECT
public:
    // `changed` learns whether a host's own signal came (else an item's).
    HostSignals(QObject* parent, std::function<void(bool)> changed)
        : QObject(parent), changed_(std::move(changed)) {}
public Q_SLOTS:
    // Bound by name to the watcher's host-registered and host-unregistered signals in
    // lookForWatcher.
    void hostsChanged() { changed_(true); }
    // Bound to StatusNotifierItemRegistered, whether the item is this one or another program's.
    void itemRegistered() { changed_(false); }

private:
    std::function<void(bool)> changed_;
};

} // namespace qm::platform::tray_bus

namespace qm::platform {

using namespace tray_bus;

// The state shared by StatusNotifierItem and both adaptors; the adaptors hold a raw pointer to it,
// and it lives as long as its owner.
struct StatusNotifierItem::Private {
    StatusNotifierItem* q;
    // Starts as an unconnected, unnamed connection; the constructor replaces it with the session
    // bus or with a private connection.
    QDBusConnection bus{QString()};
    bool ownBus = false; // a connection of its own, closed with it
    QString id;
    QString title;
    QString service;
    ItemObject* itemObject = nullptr;
    // Plain QObject that carries the MenuAdaptor; null when the bus is not connected.
    QObject* menuObject = nullptr;
    QDBusServiceWatcher* watcherWatch = nullptr;
    // Made in lookForWatcher only with a connected bus; askHostRegistered's error path starts it.
    QTimer* retryTimer = nullptr;
    // Set by setIcon and setToolTip, cleared by announce whether or not a signal went out.
    bool iconPending = false;
    bool toolTipPending = false;
    // GNOME Shell's AppIndicator extension takes the picture as a file (its reading of pictures
    // sent over the bus races with their changes): the pictures are written here, once each.
    std::unique_ptr<QTemporaryDir> iconFolder;
    // Names the PNG file in iconFolder; a key that is already on disk reuses that file unchanged.
    QString iconKey;
    QString iconFile() const;
    // Back-off for the next retry; reset by any good answer and by any change of watcher.
    int retryDelayMs = kRetryFirstMs;

    QString watcherOwner; // the unique name of the tray watcher; empty while there is none
    // Kernel name of the watcher's process, empty until the PID answer comes. The value
    // "gnome-shell" switches on the passive status, the icon file and the drop check.
    QString watcherProcess;
    bool hostRegistered = false;
    // True only while a watcher is known and said that a host is registered; hostAvailableChanged
    // fires on each change.
    bool available = false;
    // Set once, by the first conclusive outcome of the search for a watcher, and never cleared.
    bool settled = false;
    bool visible = false;
    // True while `service` is held as this connection's bus name.
    bool nameOwned = false;
    // Out of GNOME Shell's tray by its status, not by leaving: its AppIndicator extension often
    // fails to take an item of the same program again (seen with 43).
    bool passive = false;
    // Keeps each name taken unique within the process: pid 4242 takes ...-4242-1, then ...-4242-2.
    int serial = 0; // of the bus names taken
    int reofferings = 0;
    // Bumped at every show or hide, so late answers of an earlier one are dropped.
    int generation = 0;

    IconPixmapList icon;
    QString toolTip;
    QList<TrayMenuEntry> menu;
    // Sent with LayoutUpdated and returned by GetLayout; setMenu bumps it.
    uint menuRevision = 1;

    void lookForWatcher();
    void watcherChanged(const QString& owner);
    void askHostRegistered();
    void setHostRegistered(bool registered);
    void settle();
    void offer();
    void withdraw();
    void releaseName(const QString& name);
    void registerWithWatcher();
    void checkStillListed(const QString& name);
    void announce();
    MenuLayout layout() const;
    QVariantMap entryProperties(const TrayMenuEntry& entry) const;
    // Calls from any connection other than the watcher's owner give an empty name.
    QString hostProcessOf(const QString& caller) const {
        return caller == watcherOwner ? watcherProcess : QString();
    }
};

namespace tray_bus {

// Every property is read live from Private at the moment a host asks; the signals below only tell
// hosts to read again.
class ItemAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierItem")
    Q_PROPERTY(QString Category READ category)
    Q_PROPERTY(QString Id READ id)
    Q_PROPERTY(QString Title READ title)
    Q_PROPERTY(QString Status READ status)
    Q_PROPERTY(int WindowId READ windowId)
    Q_PROPERTY(QString IconThemePath READ empty)
    Q_PROPERTY(QString IconName READ iconName)
    Q_PROPERTY(qm::platform::tray_bus::IconPixmapList IconPixmap READ iconPixmap)
    Q_PROPERTY(QString OverlayIconName READ empty)
    Q_PROPERTY(qm::platform::tray_bus::IconPixmapList OverlayIconPixmap READ noPixmap)
    Q_PROPERTY(QString AttentionIconName READ empty)
    Q_PROPERTY(qm::platform::tray_bus::IconPixmapList AttentionIconPixmap READ noPixmap)
    Q_PROPERTY(QString AttentionMovieName READ empty)
    // Read by GNOME Shell's AppIndicator extension after every NewIcon: one it cannot read makes
    // it drop the item while setting it up.
    Q_PROPERTY(QString IconAccessibleDesc READ title)
    Q_PROPERTY(QString AttentionAccessibleDesc READ title)
    Q_PROPERTY(qm::platform::tray_bus::ToolTip ToolTip READ toolTip)
    Q_PROPERTY(bool ItemIsMenu READ itemIsMenu)
    Q_PROPERTY(QDBusObjectPath Menu READ menu)
public:
    ItemAdaptor(ItemObject* object, StatusNotifierItem::Private* d)
        : QDBusAbstractAdaptor(object), object_(object), d_(d) {}

    QString category() const { return QStringLiteral("Communications"); }
    QString id() const { return d_->id; }
    QString title() const { return d_->title; }
    QString status() const {
        return d_->passive ? QStringLiteral("Passive") : QStringLiteral("Active");
    }
    int windowId() const { return 0; }
    QString empty() const { return {}; }
    // A file path only when iconFile can give one, that is, for a gnome-shell watcher; otherwise
    // empty.
    QString iconName() const { return d_->iconFile(); }
    // Exactly one of IconName and IconPixmap carries the picture: pixmaps go out only when no file
    // path is given.
    IconPixmapList iconPixmap() const { return d_->iconFile().isEmpty() ? d_->icon : noPixmap(); }
    IconPixmapList noPixmap() const { return {}; }
    // Only the title field of the tooltip is filled, with the text from setToolTip.
    tray_bus::ToolTip toolTip() const { return {{}, {}, d_->toolTip, {}}; }
    bool itemIsMenu() const { return false; }
    QDBusObjectPath menu() const { return QDBusObjectPath(kMenuPath); }

public Q_SLOTS:
    // The owner learns which host process clicked, by way of hostProcessOf.
    void Activate(int, int) { Q_EMIT d_->q->activated(d_->hostProcessOf(object_->caller())); }
    void SecondaryActivate(int, int) {}
    void ContextMenu(int x, int y) { Q_EMIT d_->q->contextMenuAsked(QPoint(x, y)); }
    void Scroll(int, const QString&) {}

Q_SIGNALS:
    void NewTitle();
    void NewIcon();
    void NewAttentionIcon();
    void NewOverlayIcon();
    void NewToolTip();
    void NewStatus(const QString& status);
    void NewMenu();

private:
    ItemObject* object_;
    StatusNotifierItem::Private* d_;
};

// Serves a flat menu: root id 0, whose children are the entries from setMenu, each without
// children.
class MenuAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "com.canonical.dbusmenu")
    Q_PROPERTY(uint Version READ version)
    Q_PROPERTY(QString TextDirection READ textDirection)
    Q_PROPERTY(QString Status READ status)
    Q_PROPERTY(QStringList IconThemePath READ iconThemePath)
public:
    MenuAdaptor(QObject* object, StatusNotifierItem::Private* d)
        : QDBusAbstractAdaptor(object), d_(d) {}

    uint version() const { return 3; }
    QString textDirection() const { return QStringLiteral("ltr"); }
    QString status() const { return QStringLiteral("normal"); }
    QStringList iconThemePath() const { return {}; }

public Q_SLOTS:
    // Ignores the depth and property filters. Parent 0 returns the whole tree. Any other id
    // returns the matching entry, or an empty node with that id when none matches: an unknown
    // parent 7 gives {7, {}, {}}.
    uint GetLayout(int parentId, int, const QStringList&,
                   qm::platform::tray_bus::MenuLayout& layout) {
        layout = d_->layout();
        if (parentId != 0) {
            // The entries have no children of their own.
            for (const MenuLayout& child : layout.children)
                if (child.id == parentId)
                    layout = child;
            if (layout.id != parentId)
                layout = {parentId, {}, {}};
        }
        return d_->menuRevision;
    }
    // An empty id list means every item, root included; the property-name filter is ignored.
    qm::platform::tray_bus::MenuItemList GetGroupProperties(const QList<int>& ids,
                                                            const QStringList&) {
        MenuItemList items;
        const MenuLayout root = d_->layout();
        if (ids.isEmpty() || ids.contains(0))
            items.append({0, root.properties});
        for (const MenuLayout& child : root.children)
            if (ids.isEmpty() || ids.contains(child.id))
                items.append({child.id, child.properties});
        return items;
    }
    // An unknown id or property name gives an empty variant.
    QDBusVariant GetProperty(int id, const QString& name) {
        const MenuLayout root = d_->layout();
        if (id == 0)
            return QDBusVariant(root.properties.value(name));
        for (const MenuLayout& child : root.children)
            if (child.id == id)
                return QDBusVariant(child.properties.value(name));
        return QDBusVariant(QVariant());
    }
    void Event(int id, const QString& eventId, const QDBusVariant&, uint) { take(id, eventId); }
    // Returns the ids that are neither an entry nor the root, as dbusmenu expects for errors.
    QList<int> EventGroup(const qm::platform::tray_bus::MenuEventList& events) {
        QList<int> unknown;
        for (const MenuEvent& event : events)
            if (!take(event.id, event.eventId))
                unknown.append(event.id);
        return unknown;
    }
    // False tells the host that the layout needs no refresh before the menu shows.
    bool AboutToShow(int) { return false; }
    // Returns no ids to update and no errors.
    QList<int> AboutToShowGroup(const QList<int>&, QList<int>& idErrors) {
        idErrors.clear();
        return {};
    }

Q_SIGNALS:
    void ItemsPropertiesUpdated(const qm::platform::tray_bus::MenuItemList& updated,
                                const qm::platform::tray_bus::MenuItemKeysList& removed);
    void LayoutUpdated(uint revision, int parent);
    void ItemActivationRequested(int id, uint timestamp);

private:
    // Only "clicked" on a known entry emits menuChosen. Other events on known ids, and any event
    // on the root 0, are accepted silently.
    bool take(int id, const QString& eventId) {
        const bool known = std::any_of(d_->menu.cbegin(), d_->menu.cend(),
                                       [id](const TrayMenuEntry& e) { return e.id == id; });
        if (known && eventId == QLatin1String("clicked"))
            Q_EMIT d_->q->menuChosen(id);
        return known || id == 0;
    }
    StatusNotifierItem::Private* d_;
};

} // namespace tray_bus

// Doubling underscores makes "a_b" show as written instead of underlining b.
QVariantMap StatusNotifierItem::Private::entryProperties(const TrayMenuEntry& entry) const {
    QString label = entry.label;
    label.replace(QLatin1Char('_'), QLatin1String("__")); // an underscore marks a mnemonic
    return {{QStringLiteral("label"), label}, {QStringLiteral("enabled"), entry.enabled}};
}

// Rebuilt from `menu` on each call, so every answer reflects the latest setMenu.
MenuLayout StatusNotifierItem::Private::layout() const {
    MenuLayout root{0, {{QStringLiteral("children-display"), QStringLiteral("submenu")}}, {}};
    for (const TrayMenuEntry& entry : menu)
        root.children.append({entry.id, entryProperties(entry), {}});
    return root;
}

// The subscriptions are made before GetNameOwner is sent, so an owner change while that call is
// pending still reaches watcherChanged.
void StatusNotifierItem::Private::lookForWatcher() {
    if (!bus.isConnected()) {
        qCInfo(lcTray) << "no session bus: no D-Bus tray";
        // With no bus the outcome is known at once: settled, with no tray.
        settle();
        return;
    }
    retryTimer = new QTimer(q);
    retryTimer->setSingleShot(true);
    // A retry that fires after the watcher left does nothing.
    QObject::connect(retryTimer, &QTimer::timeout, q, [this] {
        if (!watcherOwner.isEmpty())
            askHostRegistered();
    });
    watcherWatch =
        new QDBusServiceWatcher(kWatcherService, bus, QDBusServiceWatcher::WatchForOwnerChange, q);
    QObject::connect(
        watcherWatch, &QDBusServiceWatcher::serviceOwnerChanged, q,
        [this](const QString&, const QString&, const QString& owner) { watcherChanged(owner); });
    // A host that leaves may not be the last one: the watcher is asked again either way. An item
    // registered while no host was known hints that one came (its own signal may have been
    // missed while the watcher was busy).
    auto* hosts = new HostSignals(q, [this](bool hostSignal) {
        // Host signals always ask again. An item signal asks only while no host is known.
        if (!watcherOwner.isEmpty() && (hostSignal || !available))
            askHostRegistered();
    });
    for (const char* name : {"StatusNotifierHostRegistered", "StatusNotifierHostUnregistered"})
        bus.connect(kWatcherService, kWatcherPath, kWatcherInterface, QLatin1String(name), hosts,
                    SLOT(hostsChanged()));
    bus.connect(kWatcherService, kWatcherPath, kWatcherInterface,
                QStringLiteral("StatusNotifierItemRegistered"), hosts, SLOT(itemRegistered()));
    // Fails when nobody owns the watcher name, and the empty owner passed on then settles the item
    // with no tray.
    QDBusMessage ask = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("GetNameOwner"));
    ask << kWatcherService;
    auto* pending = new QDBusPendingCallWatcher(bus.asyncCall(ask, kWatcherTimeoutMs), q);
    QObject::connect(pending, &QDBusPendingCallWatcher::finished, q,
                     [this](QDBusPendingCallWatcher* call) {
                         call->deleteLater();
                         const QDBusPendingReply<QString> reply = *call;
                         // An answer that came after a change of owner is old news.
                         if (watcherOwner.isEmpty())
                             watcherChanged(reply.isValid() ? reply.value() : QString());
                     });
}

// A repeat of the same non-empty owner is ignored. A repeat of the empty owner is ignored only
// once settled, so a first "no watcher" answer at start still settles the item.
void StatusNotifierItem::Private::watcherChanged(const QString& owner) {
    if (owner == watcherOwner && (settled || !owner.isEmpty()))
        return;
    watcherOwner = owner;
    // Cleared until the new owner's PID answer comes; gnome-shell handling stays off meanwhile.
    watcherProcess.clear();
    if (retryTimer)
        retryTimer->stop();
    retryDelayMs = kRetryFirstMs;
    if (owner.isEmpty()) {
        qCInfo(lcTray) << "no tray watcher on the session bus";
        setHostRegistered(false);
        settle();
        return;
    }
    // Which host it is decides what its activations mean; read once per watcher.
    QDBusMessage ask = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("GetConnectionUnixProcessID"));
    ask << owner;
    auto* pending = new QDBusPendingCallWatcher(bus.asyncCall(ask, kWatcherTimeoutMs), q);
    QObject::connect(pending, &QDBusPendingCallWatcher::finished, q,
                     [this, owner](QDBusPendingCallWatcher* call) {
                         call->deleteLater();
                         const QDBusPendingReply<uint> reply = *call;
                         // The answer is dropped if the watcher changed while the call was
                         // pending.
                         if (owner == watcherOwner && reply.isValid())
                             watcherProcess = processName(reply.value());
                         qCInfo(lcTray) << "tray watcher" << owner << "in" << watcherProcess;
                     });
    // Settling for a present watcher waits for this answer, not for the PID lookup.
    askHostRegistered();
    if (visible && nameOwned)
        registerWithWatcher(); // a watcher that restarted knows nothing of the item
    else if (passive)
        withdraw(); // kept only for the watcher that is gone
}

// The owner is captured so that an answer from a watcher that has since been replaced changes
// nothing.
void StatusNotifierItem::Private::askHostRegistered() {
    QDBusMessage ask = QDBusMessage::createMethodCall(
        kWatcherService, kWatcherPath, QStringLiteral("org.freedesktop.DBus.Properties"),
        QStringLiteral("Get"));
    ask << kWatcherInterface << QStringLiteral("IsStatusNotifierHostRegistered");
    const QString owner = watcherOwner;
    auto* pending = new QDBusPendingCallWatcher(bus.asyncCall(ask, kWatcherTimeoutMs), q);
    QObject::connect(pending, &QDBusPendingCallWatcher::finished, q,
                     [this, owner](QDBusPendingCallWatcher* call) {
                         call->deleteLater();
                         const QDBusPendingReply<QDBusVariant> reply = *call;
                         if (owner != watcherOwner)
                             return;
                         if (reply.isError()) {
                             // A watcher busy starting (kded at log-in takes seconds) is asked
                             // again later; what it said before stands meanwhile.
                             qCInfo(lcTray)
                                 << "the tray watcher did not say whether a tray shows items:"
                                 << reply.error().name() << "- asking again in" << retryDelayMs
                                 << "ms";
                             // Retries at 1000 ms, then 2000, 4000 and so on, up to 30000.
                             retryTimer->start(retryDelayMs);
                             retryDelayMs = std::min(retryDelayMs * 2, kRetryLimitMs);
                         } else {
                             retryDelayMs = kRetryFirstMs;
                             setHostRegistered(reply.value().variant().toBool());
                         }
                         // Called after errors too: the first answer, even a failed one, ends the
                         // start-up wait.
                         settle();
                     });
}

// hostRegistered keeps the raw answer; the signal fires only when `available` actually changes.
void StatusNotifierItem::Private::setHostRegistered(bool registered) {
    hostRegistered = registered;
    const bool now = registered && !watcherOwner.isEmpty();
    if (now == available)
        return;
    available = now;
    qCInfo(lcTray) << (available ? "a D-Bus tray is there" : "no D-Bus tray");
    Q_EMIT q->hostAvailableChanged(available);
}

void StatusNotifierItem::Private::settle() {
    if (settled)
        return;
    settled = true;
    Q_EMIT q->settledChanged();
}

// The bump marks this show, so a RequestName answer that returns after a later hide or show
// releases its name instead of using it.
void StatusNotifierItem::Private::offer() {
    const int asked = ++generation;
    // The name is still held, so there is only registering left to do.
    if (nameOwned) {
        registerWithWatcher();
        return;
    }
    // A name of its own each time in the tray: a host still taking down the item of the last time
    // (GNOME's extension gives a vanished name half a second) must not take it for the new one.
    const QString name = QStringLiteral("org.kde.StatusNotifierItem-%1-%2")
                             .arg(QCoreApplication::applicationPid())
                             .arg(++serial);
    QDBusMessage ask = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("RequestName"));
    ask << name << uint(4); // DBUS_NAME_FLAG_DO_NOT_QUEUE
    auto* pending = new QDBusPendingCallWatcher(bus.asyncCall(ask), q);
    QObject::connect(pending, &QDBusPendingCallWatcher::finished, q,
                     [this, asked, name](QDBusPendingCallWatcher* call) {
                         call->deleteLater();
                         const QDBusPendingReply<uint> reply = *call;
                         // A reply of 1 means primary owner; anything else leaves nameOwned false
                         // and the item off the tray.
                         if (!reply.isValid() || reply.value() != 1) {
                             qCWarning(lcTray) << "the tray item's bus name is taken:" << name;
                             return;
                         }
                         if (asked != generation || !visible) {
                             releaseName(name); // hidden again meanwhile
                             return;
                         }
                         // service changes only here, to a name that is actually held.
                         service = name;
                         nameOwned = true;
                         registerWithWatcher();
                     });
}

void StatusNotifierItem::Private::withdraw() {
    // The bump makes pending RequestName answers release their names and disarms any drop check
    // already scheduled.
    ++generation;
    passive = false;
    if (!nameOwned)
        return;
    // Giving the name up is how a watcher learns that the item left.
    nameOwned = false;
    releaseName(service);
}

// NoBlock sends the release without waiting for or reading an answer.
void StatusNotifierItem::Private::releaseName(const QString& name) {
    QDBusMessage release = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("ReleaseName"));
    release << name;
    bus.call(release, QDBus::NoBlock);
}

// Without a watcher nothing is sent; watcherChanged calls this again when one comes.
void StatusNotifierItem::Private::registerWithWatcher() {
    if (watcherOwner.isEmpty())
        return;
    QDBusMessage ask =
        QDBusMessage::createMethodCall(kWatcherService, kWatcherPath, kWatcherInterface,
                                       QStringLiteral("RegisterStatusNotifierItem"));
    ask << service;
    auto* pending = new QDBusPendingCallWatcher(bus.asyncCall(ask, kWatcherTimeoutMs), q);
    QObject::connect(
        pending, &QDBusPendingCallWatcher::finished, q, [this](QDBusPendingCallWatcher* call) {
            call->deleteLater();
            if (call->isError())
                qCWarning(lcTray) << "the tray watcher refused the item:" << call->error().name();
            else if (watcherProcess == QLatin1String("gnome-shell"))
                QTimer::singleShot(kDroppedCheckMs, q, [this, asked = generation, name = service] {
                    if (asked == generation && visible && name == service)
                        checkStillListed(name);
                });
        });
}

// Called only after a gnome-shell watcher accepted the item and kDroppedCheckMs passed with the
// same generation, visibility and name.
void StatusNotifierItem::Private::checkStillListed(const QString& name) {
    QDBusMessage ask = QDBusMessage::createMethodCall(
        kWatcherService, kWatcherPath, QStringLiteral("org.freedesktop.DBus.Properties"),
        QStringLiteral("Get"));
    ask << kWatcherInterface << QStringLiteral("RegisteredStatusNotifierItems");
    auto* pending = new QDBusPendingCallWatcher(bus.asyncCall(ask, kWatcherTimeoutMs), q);
    QObject::connect(pending, &QDBusPendingCallWatcher::finished, q,
                     [this, name](QDBusPendingCallWatcher* call) {
                         call->deleteLater();
                         const QDBusPendingReply<QDBusVariant> reply = *call;
                         if (!reply.isValid() || name != service || !visible || !nameOwned)
                             return;
                         const QStringList items = reply.value().variant().toStringList();
                         // Matches the name as a substring anywhere in any entry, so an entry that
                         // adds an object path after the name still counts as listed.
                         if (items.join(u' ').contains(name) || ++reofferings > kMaxReofferings)
                             return;
                         qCInfo(lcTray)
                             << "the tray dropped the item while taking it; offered again";
                         // Withdraw releases the current name; offer then takes one with the next
                         // serial and registers it.
                         withdraw();
                         offer();
                     });
}

// Signals go out only while the item is on the bus under its name. A host that takes the item
// later reads every property anyway, so pending changes are just dropped then.
void StatusNotifierItem::Private::announce() {
    if (!visible || !nameOwned) {
        iconPending = toolTipPending = false; // a host reads it all when the item comes
        return;
    }
    auto* adaptor = itemObject->findChild<ItemAdaptor*>();
    if (std::exchange(iconPending, false))
        Q_EMIT adaptor->NewIcon();
    if (std::exchange(toolTipPending, false))
        Q_EMIT adaptor->NewToolTip();
}

// A private connection is named after this object's address, so two items on the same address get
// separate connections.
StatusNotifierItem::StatusNotifierItem(const QString& id, const QString& title, QObject* parent,
                                       const QString& busAddress)
    : QObject(parent), d_(std::make_unique<Private>()) {
    registerTypes();
    d_->q = this;
    d_->ownBus = !busAddress.isEmpty();
    d_->bus = d_->ownBus
                  ? QDBusConnection::connectToBus(
                        busAddress, QStringLiteral("tray-item-%1").arg(quintptr(this), 0, 16))
                  : QDBusConnection::sessionBus();
    d_->id = id;
    d_->title = title;
    // Without a connection no objects are made; lookForWatcher then settles at once, and
    // setVisible stays a no-op.
    if (d_->bus.isConnected()) {
        d_->itemObject = new ItemObject(this);
        new ItemAdaptor(d_->itemObject, d_.get());
        d_->menuObject = new QObject(this);
        new MenuAdaptor(d_->menuObject, d_.get());
        // Objects answer on the connection's unique name too; the bus name only points at them.
        d_->bus.registerObject(kItemPath, d_->itemObject, QDBusConnection::ExportAdaptors);
        d_->bus.registerObject(kMenuPath, d_->menuObject, QDBusConnection::ExportAdaptors);
    }
    d_->lookForWatcher();
}

// Withdraw releases the bus name, which tells the watcher that the item is gone, before the
// objects are unregistered.
StatusNotifierItem::~StatusNotifierItem() {
    if (d_->bus.isConnected()) {
        d_->withdraw();
        d_->bus.unregisterObject(kItemPath);
        d_->bus.unregisterObject(kMenuPath);
    }
    if (d_->ownBus)
        QDBusConnection::disconnectFromBus(d_->bus.name());
}

bool StatusNotifierItem::hostAvailable() const {
    return d_->available;
}

bool StatusNotifierItem::settled() const {
    return d_->settled;
}

// Asking for the current visibility, or having no bus, changes nothing.
void StatusNotifierItem::setVisible(bool visible) {
    if (visible == d_->visible || !d_->bus.isConnected())
        return;
    d_->visible = visible;
    // With the name held and gnome-shell, or already passive, only the status flips. Example:
    // shown under gnome-shell, then hidden: passive becomes true, NewStatus("Passive") goes out
    // and the name is kept. Shown again: "Active", with the same name.
    if (d_->nameOwned && (d_->passive || d_->watcherProcess == QLatin1String("gnome-shell"))) {
        d_->passive = !visible;
        Q_EMIT d_->itemObject->findChild<ItemAdaptor*>()->NewStatus(
            visible ? QStringLiteral("Active") : QStringLiteral("Passive"));
        return;
    }
    // Otherwise the item leaves the tray or comes back by giving up or taking a bus name.
    if (visible)
        d_->offer();
    else
        d_->withdraw();
}

bool StatusNotifierItem::isVisible() const {
    return d_->visible;
}

// const because the property getters call it; the cast lets the first call create the folder and
// the file.
QString StatusNotifierItem::Private::iconFile() const {
    if (watcherProcess != QLatin1String("gnome-shell") || icon.isEmpty() || iconKey.isEmpty())
        return {};
    auto* self = const_cast<Private*>(this);
    if (!iconFolder) {
        // Made on first use and kept; a folder that failed stays invalid, so every later call
        // returns empty.
        self->iconFolder = std::make_unique<QTemporaryDir>(); // a new folder only we can write in
        if (!iconFolder->isValid())
            qCWarning(lcTray) << "no folder for the tray's pictures:" << iconFolder->errorString();
    }
    if (!iconFolder->isValid())
        return {};
    const QString path = iconFolder->filePath(iconKey + QStringLiteral(".png"));
    // An existing file for this key is never rewritten, so a different picture needs a different
    // key to show.
    if (!QFileInfo::exists(path)) {
        // The last pixmap is taken as the largest, which relies on setIcon's list going from small
        // to large.
        const IconPixmap& largest = icon.constLast();
        QImage image(largest.width, largest.height, QImage::Format_ARGB32);
        const auto* in = reinterpret_cast<const uchar*>(largest.bytes.constData());
        for (int y = 0; y < image.height(); ++y) {
            auto* line = reinterpret_cast<quint32*>(image.scanLine(y));
            for (int x = 0; x < image.width(); ++x, in += 4)
                line[x] = qFromBigEndian<quint32>(in);
        }
        if (!image.save(path, "PNG"))
            return {};
    }
    return path;
}

// Always marks the icon changed, even for the same pictures and key.
void StatusNotifierItem::setIcon(const QList<QImage>& sizes, const QString& key) {
    d_->icon.clear();
    for (const QImage& image : sizes)
        d_->icon.append(toIconPixmap(image));
    d_->iconKey = key;
    d_->iconPending = true;
    d_->announce();
}

// An unchanged text sends no NewToolTip.
void StatusNotifierItem::setToolTip(const QString& text) {
    if (text == d_->toolTip)
        return;
    d_->toolTip = text;
    d_->toolTipPending = true;
    d_->announce();
}

// Parent 0 in LayoutUpdated makes hosts fetch the whole tree again; without a bus only the stored
// entries change.
void StatusNotifierItem::setMenu(const QList<TrayMenuEntry>& entries) {
    d_->menu = entries;
    ++d_->menuRevision;
    if (d_->menuObject)
        Q_EMIT d_->menuObject->findChild<MenuAdaptor*>()->LayoutUpdated(d_->menuRevision, 0);
}

// Empty until a name is first granted; it keeps the last name after a withdraw.
QString StatusNotifierItem::serviceName() const {
    return d_->service;
}

} // namespace qm::platform

#include "status_notifier_item.moc"
