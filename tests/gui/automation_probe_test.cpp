/*
 * Tests the automation probe against a small window built for it. automationSnapshot's JSON must
 * report each shown widget with its class, text, checked state, global position and list rows,
 * mask password text, leave hidden widgets out and change none of the widgets.
 * startAutomationProbe must return an empty path unless QM_AUTOMATION_DIR names an existing
 * folder, and must then write the snapshot as JSON into that folder. findWidget searches a
 * snapshot by object name across all windows, and ProbeWindow builds the window that each test
 * inspects.
 */
#include "notifier/ui/automation_probe.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLineEdit>
#include <QListWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>
#include <gtest/gtest.h>

namespace qm::ui {
namespace {

// Walks every window and every widget within it and returns the first whose name matches; an empty
// object means no match, which the hidden-widget check relies on.
QJsonObject findWidget(const QJsonObject& snapshot, const QString& name) {
    for (const QJsonValue window : snapshot[QStringLiteral("windows")].toArray())
        for (const QJsonValue widget : window[QStringLiteral("widgets")].toArray())
            if (widget[QStringLiteral("name")].toString() == name)
                return widget.toObject();
    return {};
}

struct ProbeWindow {
    // Declared before the pointers so it exists when their initialisers parent the widgets to it;
    // its destruction also deletes those children.
    QWidget window;
    QCheckBox* box = new QCheckBox(QStringLiteral("Прописать"), &window);
    QLineEdit* login = new QLineEdit(QStringLiteral("ivan"), &window);
    QLineEdit* password = new QLineEdit(QStringLiteral("secret"), &window);
    QListWidget* list = new QListWidget(&window);
    QCheckBox* hidden = new QCheckBox(QStringLiteral("hidden"), &window);

    ProbeWindow() {
        auto* layout = new QVBoxLayout(&window);
        for (QWidget* w : std::initializer_list<QWidget*>{box, login, password, list, hidden})
            layout->addWidget(w);
        box->setObjectName(QStringLiteral("Box"));
        login->setObjectName(QStringLiteral("Login"));
        password->setObjectName(QStringLiteral("Password"));
        // The password has six characters, so the snapshot is expected to hold six asterisks.
        password->setEchoMode(QLineEdit::Password);
        list->setObjectName(QStringLiteral("List"));
        list->addItems({QStringLiteral("first"), QStringLiteral("second")});
        hidden->setObjectName(QStringLiteral("Hidden"));
        window.setObjectName(QStringLiteral("Probed"));
        window.move(40, 30);
        window.show();
        // Hidden only after show(), so this one child is explicitly hidden while its siblings stay
        // visible.
        hidden->hide();
        box->setChecked(true);
        // Global positions and the probe's view are only meaningful once the window has been
        // placed and exposed.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
};

TEST(AutomationProbe, ReportsVisibleWidgetsTextsRowsAndGlobalPlaces) {
    ProbeWindow probed;
    const QJsonObject snapshot = automationSnapshot();

    const QJsonObject box = findWidget(snapshot, QStringLiteral("Box"));
    EXPECT_EQ(box[QStringLiteral("class")].toString(), QStringLiteral("QCheckBox"));
    EXPECT_EQ(box[QStringLiteral("text")].toString(), QStringLiteral("Прописать"));
    EXPECT_TRUE(box[QStringLiteral("checked")].toBool());
    // The snapshot's x and y are screen coordinates of the widget's top-left corner, not offsets
    // inside the window.
    const QPoint global = probed.box->mapToGlobal(QPoint(0, 0));
    EXPECT_EQ(box[QStringLiteral("x")].toInt(), global.x());
    EXPECT_EQ(box[QStringLiteral("y")].toInt(), global.y());

    EXPECT_EQ(findWidget(snapshot, QStringLiteral("Login"))[QStringLiteral("text")].toString(),
              QStringLiteral("ivan"));
    // A masked field never shows what was typed, only how much.
    EXPECT_EQ(findWidget(snapshot, QStringLiteral("Password"))[QStringLiteral("text")].toString(),
              QStringLiteral("******"));

    const QJsonArray rows =
        findWidget(snapshot, QStringLiteral("List"))[QStringLiteral("rows")].toArray();
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[1][QStringLiteral("cells")].toArray()[0].toString(), QStringLiteral("second"));
    // Each row carries its own y, and the second row must lie below the first.
    EXPECT_GT(rows[1][QStringLiteral("y")].toInt(), rows[0][QStringLiteral("y")].toInt());

    // A hidden widget is omitted rather than flagged, so the lookup yields the empty object.
    EXPECT_TRUE(findWidget(snapshot, QStringLiteral("Hidden")).isEmpty());
}

TEST(AutomationProbe, OnlyReportsAndChangesNothing) {
    ProbeWindow probed;
    (void)automationSnapshot();
    EXPECT_TRUE(probed.box->isChecked());
    EXPECT_EQ(probed.login->text(), QStringLiteral("ivan"));
    EXPECT_EQ(probed.list->count(), 2);
    // Reading the rows must not select one, so the current row stays -1.
    EXPECT_EQ(probed.list->currentRow(), -1);
}

TEST(AutomationProbe, StaysOffWithoutItsFolderAndWritesTheFileWithIt) {
    // Both an unset variable and a folder that does not exist leave the probe off.
    qunsetenv("QM_AUTOMATION_DIR");
    EXPECT_TRUE(startAutomationProbe().isEmpty());
    qputenv("QM_AUTOMATION_DIR", "/nonexistent/folder");
    EXPECT_TRUE(startAutomationProbe().isEmpty());

    QTemporaryDir dir;
    qputenv("QM_AUTOMATION_DIR", QFile::encodeName(dir.path()));
    // The window exists before the probe starts, so the file it writes can include this window's
    // widgets.
    ProbeWindow probed;
    const QString path = startAutomationProbe();
    // Unset at once so that later tests do not start the probe.
    qunsetenv("QM_AUTOMATION_DIR");
    ASSERT_FALSE(path.isEmpty());
    EXPECT_EQ(QFileInfo(path).dir().absolutePath(), QDir(dir.path()).absolutePath());
    // The file may appear only after the call returns, so its existence is polled for up to 5
    // seconds.
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFile::exists(path); }, 5000));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QJsonObject written = QJsonDocument::fromJson(file.readAll()).object();
    EXPECT_EQ(findWidget(written, QStringLiteral("Login"))[QStringLiteral("text")].toString(),
              QStringLiteral("ivan"));
}

} // namespace
} // namespace qm::ui
