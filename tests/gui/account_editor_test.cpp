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
        SetUpAccountEditor(controls);
        core::SetImapDirectory(directory, core::BuiltInImapEntries());
        FillDomainCombo(controls.Combo_PNDomain, directory);
    }

    QWidget window;
    AccountEditorControls controls{.Combo_PNDomain = new QComboBox(&window),
                                   .Edit_UrlVhod = new QLineEdit(&window),
                                   .Edit_PNLogin = new QLineEdit(&window),
                                   .PasswordEdit_PNParol = new QLineEdit(&window),
                                   .Edit_PNHostIMAP = new QLineEdit(&window),
                                   .Spin_PNPortIMAP = new QSpinBox(&window)};
    core::ImapList directory;
};

TEST_F(AccountEditorTest, ControlsBehaveAsTheEditorNeeds) {
    EXPECT_EQ(controls.Spin_PNPortIMAP->minimum(), 0);
    EXPECT_EQ(controls.Spin_PNPortIMAP->maximum(), 99999);
    EXPECT_EQ(controls.Spin_PNPortIMAP->value(), 993);
    EXPECT_EQ(controls.PasswordEdit_PNParol->echoMode(), QLineEdit::Password);
    EXPECT_EQ(controls.Combo_PNDomain->maxVisibleItems(), 23);

    ASSERT_EQ(controls.Combo_PNDomain->count(), static_cast<int>(directory.size()));
    for (int i = 0; i < controls.Combo_PNDomain->count(); ++i)
        EXPECT_EQ(controls.Combo_PNDomain->itemText(i).toStdU16String(),
                  directory[static_cast<std::size_t>(i)]->Url);

    // A domain typed and confirmed is no new item: the items stay the directory's entries.
    window.show();
    controls.Combo_PNDomain->setFocus();
    QTest::keyClicks(controls.Combo_PNDomain, QStringLiteral("my.own.domain"));
    QTest::keyClick(controls.Combo_PNDomain, Qt::Key_Return);
    EXPECT_EQ(controls.Combo_PNDomain->count(), static_cast<int>(directory.size()));
    EXPECT_EQ(controls.Combo_PNDomain->currentText(), QStringLiteral("my.own.domain"));
}

TEST_F(AccountEditorTest, ChoosingADomainFillsHostAndPort) {
    QObject::connect(controls.Combo_PNDomain, &QComboBox::activated, controls.Combo_PNDomain,
                     [this](int index) { Combo_PNDomainCloseUp(controls, directory, index); });
    controls.Edit_UrlVhod->setText(QStringLiteral("https://web.example"));
    Q_EMIT controls.Combo_PNDomain->activated(1);
    EXPECT_EQ(controls.Edit_PNHostIMAP->text().toStdU16String(), directory[1]->UrlImap);
    EXPECT_EQ(controls.Spin_PNPortIMAP->value(), directory[1]->PortImap);
    EXPECT_EQ(controls.Edit_UrlVhod->text(), QStringLiteral("https://web.example"));

    controls.Edit_PNHostIMAP->setText(QStringLiteral("typed.host"));
    EXPECT_FALSE(Combo_PNDomainCloseUp(controls, directory, -1));
    EXPECT_EQ(controls.Edit_PNHostIMAP->text(), QStringLiteral("typed.host"));
}

TEST_F(AccountEditorTest, ShowsAndReadsAnAccount) {
    const core::EmEditor account{.Domain = u"почта.рф",
                                 .UrlVhod = u"https://почта.рф/вход",
                                 .Login = u" ёжик ",
                                 .Parol = u"пароль",
                                 .HostIMAP = u"imap.почта.рф",
                                 .PortIMAP = 143};
    ShowInAccountEditor(controls, account);
    const core::EmEditor read = ReadAccountEditor(controls);
    EXPECT_EQ(read.Domain, account.Domain);
    EXPECT_EQ(read.UrlVhod, account.UrlVhod);
    EXPECT_EQ(read.Login, account.Login); // untrimmed: the rules trim
    EXPECT_EQ(read.Parol, account.Parol);
    EXPECT_EQ(read.HostIMAP, account.HostIMAP);
    EXPECT_EQ(read.PortIMAP, 143);
}

} // namespace
} // namespace qm::ui
