/*
 * Builds a JSON picture of the running program's visible windows and tray icons and, when an
 * environment variable names an existing folder, rewrites it to a file on a timer.
 * automationSnapshot walks the top-level widgets; each visible window goes through describeWindow,
 * which runs describe on the window and on each of its visible non-window children. describe adds
 * type-specific details through addTabs, addRows or addMenu. Tray icons are found by object name
 * and read only through dynamic properties. startAutomationProbe creates the timer that calls
 * writeSnapshot; it is parented to the application and never stopped.
 */
#include "notifier/ui/automation_probe.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QHeaderView>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QSaveFile>
#include <QTabBar>
#include <QTimer>
#include <QWidget>

namespace qm::ui {
namespace {

// Caps the rows read from each item view so a long list keeps the snapshot bounded; every column
// of a kept row is still read.
constexpr int kMaxRows = 200;

// Every described thing carries the same x, y, w, h keys, so a reader locates any of them the same
// way.
QJsonObject rectJson(const QRect& r) {
    return {{QStringLiteral("x"), r.x()},
            {QStringLiteral("y"), r.y()},
            {QStringLiteral("w"), r.width()},
            {QStringLiteral("h"), r.height()}};
}

// Only the top-left corner is mapped to screen coordinates; the size is taken over unchanged.
QRect globalRect(const QWidget* widget, const QRect& local) {
    return {widget->mapToGlobal(local.topLeft()), local.size()};
}

// Each tab gets its screen rectangle and text; "current" is -1 when the bar has no current tab, as
// QTabBar reports it.
void addTabs(const QTabBar* bar, QJsonObject& entry) {
    QJsonArray tabs;
    for (int i = 0; i < bar->count(); ++i) {
        QJsonObject tab = rectJson(globalRect(bar, bar->tabRect(i)));
        tab.insert(QStringLiteral("text"), bar->tabText(i));
        tabs.append(tab);
    }
    entry.insert(QStringLiteral("tabs"), tabs);
    entry.insert(QStringLiteral("current"), bar->currentIndex());
}

// A view without a model gets no "rows" key at all rather than an empty array.
void addRows(const QAbstractItemView* view, QJsonObject& entry) {
    const QAbstractItemModel* model = view->model();
    if (!model)
        return;
    QJsonArray rows;
    // Only top-level rows are read, since rowCount and columnCount are asked for the root.
    const int count = std::min(model->rowCount(), kMaxRows);
    for (int r = 0; r < count; ++r) {
        QJsonArray cells;
        for (int c = 0; c < model->columnCount(); ++c)
            cells.append(model->index(r, c).data(Qt::DisplayRole).toString());
        // visualRect is in viewport coordinates, hence mapping from the viewport; the rectangle of
        // column 0 stands for the row and may lie outside the visible area for a row scrolled
        // away.
        QJsonObject row =
            rectJson(globalRect(view->viewport(), view->visualRect(model->index(r, 0))));
        row.insert(QStringLiteral("cells"), cells);
        rows.append(row);
    }
    entry.insert(QStringLiteral("rows"), rows);
}

void addMenu(const QMenu* menu, QJsonObject& entry) {
    QJsonArray items;
    // Every action is listed, including separators and hidden ones; actionGeometry is in menu
    // coordinates.
    for (QAction* action : menu->actions()) {
        QJsonObject item = rectJson(globalRect(menu, menu->actionGeometry(action)));
        item.insert(QStringLiteral("name"), action->objectName());
        item.insert(QStringLiteral("text"), action->text());
        items.append(item);
    }
    entry.insert(QStringLiteral("items"), items);
}

QJsonObject describe(const QWidget* widget) {
    QJsonObject entry = rectJson(globalRect(widget, widget->rect()));
    entry.insert(QStringLiteral("name"), widget->objectName());
    // metaObject gives the most derived class that has Q_OBJECT, so a subclass reports its own
    // name.
    entry.insert(QStringLiteral("class"), QString::fromLatin1(widget->metaObject()->className()));
    entry.insert(QStringLiteral("enabled"), widget->isEnabled());
    if (const auto* button = qobject_cast<const QAbstractButton*>(widget)) {
        entry.insert(QStringLiteral("text"), button->text());
        // "checked" is present only for checkable buttons, so its absence means the button cannot
        // be checked.
        if (button->isCheckable())
            entry.insert(QStringLiteral("checked"), button->isChecked());
    } else if (const auto* label = qobject_cast<const QLabel*>(widget)) {
        entry.insert(QStringLiteral("text"), label->text());
    } else if (const auto* edit = qobject_cast<const QLineEdit*>(widget)) {
        // A masked field reports only its length.
        entry.insert(QStringLiteral("text"), edit->echoMode() == QLineEdit::Normal
                                                 ? edit->text()
                                                 : QString(edit->text().size(), QLatin1Char('*')));
    } else if (const auto* combo = qobject_cast<const QComboBox*>(widget)) {
        entry.insert(QStringLiteral("text"), combo->currentText());
    } else if (const auto* spin = qobject_cast<const QAbstractSpinBox*>(widget)) {
        // QAbstractSpinBox::text includes any prefix and suffix, so this is the text as displayed.
        entry.insert(QStringLiteral("text"), spin->text());
    } else if (const auto* progress = qobject_cast<const QProgressBar*>(widget)) {
        entry.insert(QStringLiteral("value"), progress->value());
    } else if (const auto* bar = qobject_cast<const QTabBar*>(widget)) {
        addTabs(bar, entry);
    } else if (const auto* view = qobject_cast<const QAbstractItemView*>(widget);
               view && !qobject_cast<const QHeaderView*>(widget)) {
        addRows(view, entry);
    } else if (const auto* menu = qobject_cast<const QMenu*>(widget)) {
        addMenu(menu, entry);
    }
    // Widgets that paint their own text tell it to screen readers.
    if (!entry.contains(QStringLiteral("text")) && !widget->accessibleName().isEmpty())
        entry.insert(QStringLiteral("text"), widget->accessibleName());
    return entry;
}

QJsonObject describeWindow(const QWidget* window) {
    QJsonObject entry = describe(window);
    entry.insert(QStringLiteral("title"), window->windowTitle());
    entry.insert(QStringLiteral("active"), window->isActiveWindow());
    QJsonArray widgets;
    // findChildren is recursive, so nested widgets come out as one flat list; isVisible is false
    // when any ancestor up to the window is hidden. Child windows are skipped because
    // topLevelWidgets describes them on their own.
    for (const QWidget* child : window->findChildren<QWidget*>())
        if (child->isVisible() && !child->isWindow())
            widgets.append(describe(child));
    entry.insert(QStringLiteral("widgets"), widgets);
    return entry;
}

// The notifier's tray icon, by the properties it offers for this: the report stays free of the
// notifier's own classes, as the installer carries it too.
QJsonObject describeTray(const QObject* icon) {
    // A missing property gives an invalid QVariant, read as an empty rectangle, false or an empty
    // string.
    QJsonObject entry = rectJson(icon->property("geometry").toRect());
    entry.insert(QStringLiteral("name"), icon->objectName());
    entry.insert(QStringLiteral("visible"), icon->property("shown").toBool());
    entry.insert(QStringLiteral("tooltip"), icon->property("toolTip").toString());
    const QVariant image = icon->property("trayImage");
    // Only the image is tested for validity, so an icon without "trayImage" reports -1 rather than
    // 0.
    entry.insert(QStringLiteral("image"), image.isValid() ? image.toInt() : -1);
    entry.insert(QStringLiteral("kind"), icon->property("kind").toString());
    entry.insert(QStringLiteral("service"), icon->property("service").toString());
    return entry;
}

void writeSnapshot(const QString& path) {
    // QSaveFile replaces the target only on commit, so a reader polling the file never sees half a
    // snapshot; a failed open skips this round and the next tick tries again.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return;
    file.write(QJsonDocument(automationSnapshot()).toJson(QJsonDocument::Compact));
    file.commit();
}

} // namespace

QJsonObject automationSnapshot() {
    QJsonArray windows;
    QJsonArray trays;
    // Hidden windows are left out of "windows" but still searched for tray icons, so an icon owned
    // by a hidden window is reported.
    for (const QWidget* window : QApplication::topLevelWidgets()) {
        if (window->isVisible())
            windows.append(describeWindow(window));
        for (const QObject* icon : window->findChildren<QObject*>(QStringLiteral("trayIcon")))
            trays.append(describeTray(icon));
    }
    return {{QStringLiteral("pid"), QCoreApplication::applicationPid()},
            {QStringLiteral("windows"), windows},
            {QStringLiteral("trays"), trays}};
}

QString startAutomationProbe() {
    // An unset or empty variable, or a folder that does not exist, leaves the probe off and
    // creates no timer.
    const QString folder = qEnvironmentVariable("QM_AUTOMATION_DIR");
    if (folder.isEmpty() || !QDir(folder).exists())
        return {};
    // Naming the file after the application lets several programs share one folder without
    // overwriting each other.
    const QString path =
        QDir(folder).filePath(QCoreApplication::applicationName() + QStringLiteral(".json"));
    auto* timer = new QTimer(qApp);
    // The path is captured by value, so the lambda keeps its own copy after this function returns.
    QObject::connect(timer, &QTimer::timeout, qApp, [path] { writeSnapshot(path); });
    timer->start(250);
    return path;
}

} // namespace qm::ui
