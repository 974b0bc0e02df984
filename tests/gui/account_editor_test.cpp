/*
 * Tests for the account editor's controls. The fixture creates the six controls as children of one
 * window, lets setUpAccountEditor configure them, fills the directory with the built-in IMAP
 * entries and then fills the domain combo from that directory. The tests check the configured
 * ranges and modes, check that choosing an entry writes the host and port but not the web mail
 * URL, and check that an account shown in the controls reads back field for field.
 */
#include "notifier/ui/account_editor.h"

#include <QComboBox>
#include <QLineEdit>
#include <QSpinBox>
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>

namespace qm::ui {
namespace {

class AccountEditorTest : public ::testing::Test {
protected:
    AccountEditorTest() {
        // The controls are configured before the combo is filled, so the filled items are what the
        // first test counts against the directory.
        setUpAccountEditor(controls);
        core::setImapDirectory(directory, core::builtInImapEntries());
        fillDomainCombo(controls.domainCombo, directory);
    }

    // Members are built in declaration order, so the window exists before the widgets that take it
    // as parent. In reverse, the window is destroyed last and deletes them.
    QWidget window;
    AccountEditorControls controls{.domainCombo = new QComboBox(&window),
                                   .webMailUrlEdit = new QLineEdit(&window),
                                   .loginEdit = new QLineEdit(&window),
                                   .passwordEdit = new QLineEdit(&window),
                                   .imapHostEdit = new QLineEdit(&window),
                                   .imapPortSpin = new QSpinBox(&window)};
    core::ImapList directory;
};

TEST_F(AccountEditorTest, ControlsBehaveAsTheEditorNeeds) {
    EXPECT_EQ(controls.imapPortSpin->minimum(), 0);
    EXPECT_EQ(controls.imapPortSpin->maximum(), 99999);
    EXPECT_EQ(controls.imapPortSpin->value(), 993);
    EXPECT_EQ(controls.passwordEdit->echoMode(), QLineEdit::Password);
    EXPECT_EQ(controls.domainCombo->maxVisibleItems(), 23);

    // The combo holds exactly the directory's entries in its order; each item's text is compared
    // as UTF-16 with the entry's domain.
    ASSERT_EQ(controls.domainCombo->count(), static_cast<int>(directory.size()));
    for (int i = 0; i < controls.domainCombo->count(); ++i)
        EXPECT_EQ(controls.domainCombo->itemText(i).toStdU16String(),
                  directory[static_cast<std::size_t>(i)]->domain);

    // A domain typed and confirmed is no new item: the items stay the directory's entries.
    window.show();
    controls.domainCombo->setFocus();
    // The combo takes typed text, since currentText shows it afterwards. Return must still add no
    // item.
    QTest::keyClicks(controls.domainCombo, QStringLiteral("my.own.domain"));
    QTest::keyClick(controls.domainCombo, Qt::Key_Return);
    EXPECT_EQ(controls.domainCombo->count(), static_cast<int>(directory.size()));
    EXPECT_EQ(controls.domainCombo->currentText(), QStringLiteral("my.own.domain"));
}

TEST_F(AccountEditorTest, ChoosingADomainFillsHostAndPort) {
    // The test wires activated to applyDirectoryEntry itself, so emitting activated(1) below goes
    // through the same call a chosen item would.
    QObject::connect(controls.domainCombo, &QComboBox::activated, controls.domainCombo,
                     [this](int index) { applyDirectoryEntry(controls, directory, index); });
    controls.webMailUrlEdit->setText(QStringLiteral("https://web.example"));
    // Index 1 is the directory's second entry; directory[1] is read unchecked, so the built-in
    // list needs at least two entries.
    Q_EMIT controls.domainCombo->activated(1);
    EXPECT_EQ(controls.imapHostEdit->text().toStdU16String(), directory[1]->host);
    EXPECT_EQ(controls.imapPortSpin->value(), directory[1]->port);
    EXPECT_EQ(controls.webMailUrlEdit->text(), QStringLiteral("https://web.example"));

    controls.imapHostEdit->setText(QStringLiteral("typed.host"));
    // Index -1 selects no entry. The call reports false and leaves the typed host as it was.
    EXPECT_FALSE(applyDirectoryEntry(controls, directory, -1));
    EXPECT_EQ(controls.imapHostEdit->text(), QStringLiteral("typed.host"));
}

TEST_F(AccountEditorTest, ShowsAndReadsAnAccount) {
    // The values are non-ASCII, and the port 143 differs from the spin's default of 993, so
    // reading back 143 proves that showInAccountEditor set the spin.
    const core::AccountForm account{.domain = u"почта.рф",
                                    .webMailUrl = u"https://почта.рф/вход",
                                    .login = u" ёжик ",
                                    .password = u"пароль",
                                    .imapHost = u"imap.почта.рф",
                                    .imapPort = 143};
    showInAccountEditor(controls, account);
    const core::AccountForm read = readAccountEditor(controls);
    EXPECT_EQ(read.domain, account.domain);
    EXPECT_EQ(read.webMailUrl, account.webMailUrl);
    EXPECT_EQ(read.login, account.login); // untrimmed: the rules trim
    EXPECT_EQ(read.password, account.password);
    EXPECT_EQ(read.imapHost, account.imapHost);
    EXPECT_EQ(read.imapPort, 143);
}

} // namespace
} // namespace qm::ui
