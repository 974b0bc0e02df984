#include "gui_support.h"
#include "notifier/core/account_password.h"
#include "notifier/core/imap_directory.h"
#include "notifier/core/state_file.h"
#include "notifier/ui/accounts_model.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QTreeView>
#include <gtest/gtest.h>

namespace qm::test {
namespace {

struct Account {
    QString login;
    QString password;
    QString domain;
    QString host = QStringLiteral("imap.example.org");
    int port = 993;
    QString url{};
};

void TypeAccount(ui::TAAForm1& form, const Account& a) {
    form.Edit_PNLogin->setText(a.login);
    form.PasswordEdit_PNParol->setText(a.password);
    form.Combo_PNDomain->setEditText(a.domain);
    form.Edit_PNHostIMAP->setText(a.host);
    form.Spin_PNPortIMAP->setValue(a.port);
    form.Edit_UrlVhod->setText(a.url);
}

void AddAccount(ui::TAAForm1& form, const Account& a) {
    TypeAccount(form, a);
    form.Button_Dobav->click();
}

QRect RowRect(ui::TAAForm1& form, int row) {
    return form.ListView_Em->visualRect(form.ListView_Em->model()->index(row, 0));
}

void ClickRow(ui::TAAForm1& form, int row) {
    QTest::mouseClick(form.ListView_Em->viewport(), Qt::LeftButton, {},
                      RowRect(form, row).center());
}

void ClickHeader(ui::TAAForm1& form, int column) {
    QHeaderView* header = form.ListView_Em->header();
    const QPoint at(header->sectionViewportPosition(column) + header->sectionSize(column) / 2,
                    header->height() / 2);
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, at);
}

std::optional<int> SelectedRow(ui::TAAForm1& form) {
    const QModelIndexList rows = form.ListView_Em->selectionModel()->selectedRows();
    if (rows.size() != 1)
        return std::nullopt;
    return rows.front().row();
}

QStringList Logins(ui::TAAForm1& form) {
    QStringList logins;
    for (const auto& a : form.State().ListEm)
        logins << QString::fromStdU16String(a->Login);
    return logins;
}

TEST(MainWindowAccounts, AnAccountAddedInTheEditorIsShownSelectedAndSurvivesARestart) {
    WindowFixture fixture;
    ModalAnswerer answerer;
    {
        auto form = fixture.Start();
        AddAccount(*form, {QStringLiteral("  ivan "), QStringLiteral(" тайна "),
                           QStringLiteral(" example.org"), QStringLiteral(" imap.example.org "),
                           143, QStringLiteral(" https://mail.example.org ")});
        ASSERT_EQ(form->ListView_Em->model()->rowCount(), 1);
        EXPECT_EQ(SelectedRow(*form), 0);
        EXPECT_EQ(form->ListView_Em->model()->index(0, ui::AccountsModel::Domain).data(),
                  QStringLiteral("example.org"));
        EXPECT_EQ(form->ListView_Em->model()->index(0, ui::AccountsModel::PortIMAP).data(),
                  QStringLiteral("143"));
        // Added is not yet stored: only applying writes the file.
        form->Button_Prim->click();
    }
    auto form = fixture.Start();
    EXPECT_TRUE(answerer.texts.isEmpty());
    EXPECT_EQ(answerer.passwordQuestions, 0);
    ASSERT_EQ(form->State().ListEm.size(), 1u);
    const core::AListEm& a = *form->State().ListEm.front();
    EXPECT_EQ(a.Login, u"ivan");
    EXPECT_TRUE(core::IsProtectedPassword(a.Parol)) << "the record keeps it protected";
    EXPECT_EQ(core::OpenPassword(a.Parol, &fixture.protection()), u"тайна");
    EXPECT_EQ(a.Domain, u"example.org");
    EXPECT_EQ(a.HostIMAP, u"imap.example.org");
    EXPECT_EQ(a.PortIMAP, 143);
    EXPECT_EQ(a.UrlVhod, u"https://mail.example.org");
    ASSERT_EQ(form->ListView_Em->model()->rowCount(), 1);
    EXPECT_EQ(form->ListView_Em->model()->index(0, 0).data(), QStringLiteral("ivan"));

    // A click shows the account in the editor, the password masked.
    ClickRow(*form, 0);
    EXPECT_EQ(form->Edit_PNLogin->text(), QStringLiteral("ivan"));
    EXPECT_EQ(form->Combo_PNDomain->currentText(), QStringLiteral("example.org"));
    EXPECT_EQ(form->PasswordEdit_PNParol->text(), QStringLiteral("тайна"));
    EXPECT_EQ(form->PasswordEdit_PNParol->echoMode(), QLineEdit::Password);
    EXPECT_EQ(form->Spin_PNPortIMAP->value(), 143);
    EXPECT_EQ(form->Edit_UrlVhod->text(), QStringLiteral("https://mail.example.org"));
}

TEST(MainWindowAccounts, TheEditorRefusesDuplicatesAndEmptyFields) {
    WindowFixture fixture;
    auto form = fixture.Start();
    struct Row {
        const char* name;
        Account account;
        int rowsAfter;
        QString message; // trimmed; empty: no box at all
    } rows[] = {
        {"a first account",
         {QStringLiteral("Ivan"), QStringLiteral("Secret"), QStringLiteral("example.org")},
         1,
         {}},
        {"the same login and domain with another password",
         {QStringLiteral("ivan"), QStringLiteral("other"), QStringLiteral("example.org")},
         2,
         {}},
        {"the same triple in other case",
         {QStringLiteral(" IVAN"), QStringLiteral("SECRET"), QStringLiteral("Example.ORG")},
         2,
         QStringLiteral("IVAN@Example.ORG уже существует в списке")},
        {"no password",
         {QStringLiteral("petr"), QStringLiteral("   "), QStringLiteral("example.org")},
         2,
         {}},
        {"no host",
         {QStringLiteral("petr"), QStringLiteral("pw"), QStringLiteral("example.org"),
          QStringLiteral(" ")},
         2,
         {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ModalAnswerer answerer;
        AddAccount(*form, row.account);
        EXPECT_EQ(form->ListView_Em->model()->rowCount(), row.rowsAfter);
        EXPECT_EQ(static_cast<int>(form->State().ListEm.size()), row.rowsAfter);
        if (row.message.isEmpty()) {
            EXPECT_TRUE(answerer.texts.isEmpty());
        } else {
            ASSERT_EQ(answerer.texts.size(), 1);
            EXPECT_EQ(answerer.texts.front().trimmed(), row.message);
        }
    }

    // Editing the second account into the first one's triple is refused alike.
    ClickRow(*form, 1);
    form->PasswordEdit_PNParol->setText(QStringLiteral("secret"));
    {
        ModalAnswerer answerer;
        form->Button_Redakt->click();
        ASSERT_EQ(answerer.texts.size(), 1);
        EXPECT_EQ(answerer.texts.front().trimmed(),
                  QStringLiteral("ivan@example.org уже существует в списке"));
    }
    EXPECT_EQ(core::OpenPassword(form->State().ListEm[1]->Parol, &fixture.protection()), u"other");

    // A password of its own, or a new host for the first one, is accepted.
    ModalAnswerer answerer;
    form->PasswordEdit_PNParol->setText(QStringLiteral("third"));
    form->Button_Redakt->click();
    EXPECT_TRUE(core::IsProtectedPassword(form->State().ListEm[1]->Parol))
        << "protected as soon as it goes into the record";
    EXPECT_EQ(core::OpenPassword(form->State().ListEm[1]->Parol, &fixture.protection()), u"third");
    ClickRow(*form, 0);
    form->Edit_PNHostIMAP->setText(QStringLiteral("imap2.example.org"));
    form->Button_Redakt->click();
    EXPECT_EQ(form->State().ListEm[0]->HostIMAP, u"imap2.example.org");
    EXPECT_EQ(form->ListView_Em->model()->index(0, ui::AccountsModel::HostIMAP).data(),
              QStringLiteral("imap2.example.org"));
    EXPECT_EQ(SelectedRow(*form), 0);
    EXPECT_EQ(form->State().ListEm.size(), 2u);
    EXPECT_TRUE(answerer.texts.isEmpty());
}

TEST(MainWindowAccounts, DeletingAsksFirstAndSelectsTheRowThatTakesItsPlace) {
    WindowFixture fixture;
    auto form = fixture.Start();
    for (const char* login : {"anna", "boris", "vera"})
        AddAccount(*form,
                   {QLatin1String(login), QStringLiteral("pw"), QStringLiteral("example.org")});
    ASSERT_EQ(form->State().ListEm.size(), 3u);

    ClickRow(*form, 2);
    {
        ModalAnswerer no(false);
        form->Button_Udal->click();
        ASSERT_EQ(no.texts.size(), 1);
        EXPECT_EQ(no.texts.front().trimmed(),
                  QStringLiteral("Вы действительно хотите удалить E-mail: vera@example.org ?"));
    }
    EXPECT_EQ(Logins(*form), (QStringList{QStringLiteral("anna"), QStringLiteral("boris"),
                                          QStringLiteral("vera")}));

    ModalAnswerer yes;
    form->Button_Udal->click(); // the last row: the new last row is selected
    EXPECT_EQ(Logins(*form), (QStringList{QStringLiteral("anna"), QStringLiteral("boris")}));
    EXPECT_EQ(SelectedRow(*form), 1);
    EXPECT_EQ(form->Edit_PNLogin->text(), QStringLiteral("boris"));
    EXPECT_TRUE(form->Check_ProvVseSrazu->isEnabled());

    ClickRow(*form, 0);
    form->Button_Udal->click(); // the first row: the next one moves up into it
    EXPECT_EQ(Logins(*form), QStringList{QStringLiteral("boris")});
    EXPECT_EQ(SelectedRow(*form), 0);
    EXPECT_FALSE(form->Check_ProvVseSrazu->isEnabled());

    form->Button_Udal->click();
    EXPECT_TRUE(form->State().ListEm.empty());
    EXPECT_EQ(form->ListView_Em->model()->rowCount(), 0);
    EXPECT_FALSE(form->Check_ProvVseSrazu->isEnabled());
    EXPECT_EQ(yes.texts.size(), 3);

    // Nothing selected: no question, nothing happens.
    form->Button_Udal->click();
    form->Button_Redakt->click();
    EXPECT_EQ(yes.texts.size(), 3);
    EXPECT_TRUE(form->State().ListEm.empty());
}

TEST(MainWindowAccounts, HeaderClicksSortTheAccountsAndTheSelectionFollows) {
    WindowFixture fixture;
    auto form = fixture.Start();
    ModalAnswerer answerer;
    AddAccount(*form, {QStringLiteral("boris"), QStringLiteral("pw"), QStringLiteral("c.example")});
    AddAccount(*form, {QStringLiteral("Vera"), QStringLiteral("pw"), QStringLiteral("a.example")});
    AddAccount(*form, {QStringLiteral("anna"), QStringLiteral("pw"), QStringLiteral("b.example")});
    ClickRow(*form, 0); // boris

    struct Row {
        const char* name;
        int column;
        QStringList logins;
        Qt::SortOrder indicator;
    } rows[] = {
        {"the first click on the login sorts descending",
         ui::AccountsModel::Login,
         {QStringLiteral("Vera"), QStringLiteral("boris"), QStringLiteral("anna")},
         Qt::DescendingOrder},
        {"a second click ascending",
         ui::AccountsModel::Login,
         {QStringLiteral("anna"), QStringLiteral("boris"), QStringLiteral("Vera")},
         Qt::AscendingOrder},
        {"another column ascending",
         ui::AccountsModel::Domain,
         {QStringLiteral("Vera"), QStringLiteral("anna"), QStringLiteral("boris")},
         Qt::AscendingOrder},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ClickHeader(*form, row.column);
        EXPECT_EQ(Logins(*form), row.logins);
        EXPECT_EQ(form->ListView_Em->header()->sortIndicatorSection(), row.column);
        EXPECT_EQ(form->ListView_Em->header()->sortIndicatorOrder(), row.indicator);
        const auto selected = SelectedRow(*form);
        ASSERT_TRUE(selected);
        EXPECT_EQ(form->State().ListEm[static_cast<std::size_t>(*selected)]->Login, u"boris");
    }
    EXPECT_TRUE(answerer.texts.isEmpty());
}

TEST(MainWindowAccounts, AccountsAddedRaiseTheIntervalsLowerBound) {
    WindowFixture fixture;
    auto form = fixture.Start();
    form->Spin_ProvEmSek->setValue(30);
    form->Button_Prim->click();
    struct Step {
        int minimum;
        int value;
        bool checkAllEnabled;
    } steps[] = {{30, 30, false}, {30, 30, true}, {30, 30, true}, {40, 40, true}, {50, 50, true}};
    for (std::size_t i = 0; i < std::size(steps); ++i) {
        SCOPED_TRACE(i + 1);
        AddAccount(*form, {QStringLiteral("user%1").arg(i), QStringLiteral("pw"),
                           QStringLiteral("example.org")});
        ASSERT_EQ(form->State().ListEm.size(), i + 1);
        EXPECT_EQ(form->Spin_ProvEmSek->minimum(), steps[i].minimum);
        EXPECT_EQ(form->Spin_ProvEmSek->value(), steps[i].value);
        EXPECT_EQ(form->State().options.Spin_ProvEmSek, steps[i].value);
        EXPECT_EQ(form->Check_ProvVseSrazu->isEnabled(), steps[i].checkAllEnabled);
    }
}

TEST(MainWindowAccounts, TheDomainBoxHoldsTheBuiltInDirectoryAndFillsHostAndPort) {
    WindowFixture fixture; // its directory address is refused at once
    auto form = fixture.Start();
    const std::vector<core::AListImap> builtIn = core::BuiltInImapEntries();
    ASSERT_GE(builtIn.size(), 2u);
    ASSERT_EQ(form->Combo_PNDomain->count(), static_cast<int>(builtIn.size()));
    for (std::size_t i = 0; i < builtIn.size(); ++i)
        EXPECT_EQ(form->Combo_PNDomain->itemText(static_cast<int>(i)).toStdU16String(),
                  builtIn[i].Url);
    EXPECT_EQ(form->State().ListImap.size(), builtIn.size());
    EXPECT_TRUE(form->Combo_PNDomain->currentText().isEmpty());

    // Choosing the second domain with the keyboard, as from the drop-down.
    form->Edit_UrlVhod->setText(QStringLiteral("https://web.example"));
    form->Combo_PNDomain->setCurrentIndex(0);
    form->Combo_PNDomain->setFocus();
    QTest::keyClick(form->Combo_PNDomain, Qt::Key_Down);
    EXPECT_EQ(form->Combo_PNDomain->currentText().toStdU16String(), builtIn[1].Url);
    EXPECT_EQ(form->Edit_PNHostIMAP->text().toStdU16String(), builtIn[1].UrlImap);
    EXPECT_EQ(form->Spin_PNPortIMAP->value(), builtIn[1].PortImap);
    EXPECT_EQ(form->Edit_UrlVhod->text(), QStringLiteral("https://web.example"));
}

TEST(MainWindowAccounts, ADoubleClickOpensTheWebMail) {
    WindowFixture fixture;
    auto form = fixture.Start();
    ModalAnswerer answerer;
    AddAccount(*form,
               {QStringLiteral("ivan"), QStringLiteral("pw"), QStringLiteral(" example.org ")});
    AddAccount(*form, {QStringLiteral("olga"), QStringLiteral("pw"), QStringLiteral("example.net"),
                       QStringLiteral("imap.example.net"), 993,
                       QStringLiteral("https://mail.example.net/inbox")});
    UrlCatcher catcher;
    for (int row : {0, 1}) {
        const QPoint at = RowRect(*form, row).center();
        QTest::mouseClick(form->ListView_Em->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(form->ListView_Em->viewport(), Qt::LeftButton, {}, at);
    }
    EXPECT_EQ(catcher.urls, (QList<QUrl>{QUrl(QStringLiteral("http://example.org")),
                                         QUrl(QStringLiteral("https://mail.example.net/inbox"))}));
}

TEST(MainWindowAccounts, TheEditorSpeaksTheAppliedLanguageAndItsColumnsStayInRange) {
    WindowFixture fixture;
    auto form = fixture.Start();
    form->OfficeComboBox_lang->setCurrentIndex(form->OfficeComboBox_lang->findData(1));
    form->Button_Prim->click();
    EXPECT_EQ(form->Label_PNDomain->text(), QStringLiteral("Дамен"));
    EXPECT_EQ(form->Label_UrlVhod->text(), QStringLiteral("URL уваходных"));
    EXPECT_EQ(form->Label_PNLogin->text(), QStringLiteral("Лагін"));
    EXPECT_EQ(form->Button_Dobav->toolTip(), QStringLiteral(" Дадаць "));
    EXPECT_EQ(form->Button_Udal->toolTip(), QStringLiteral(" Выдаліць "));
    const QAbstractItemModel* model = form->ListView_Em->model();
    EXPECT_EQ(model->headerData(0, Qt::Horizontal).toString(), QStringLiteral("Лагін"));
    EXPECT_EQ(model->headerData(1, Qt::Horizontal).toString(), QStringLiteral("Дамен"));

    struct Row {
        int column;
        int wanted;
        int held;
    } rows[] = {{ui::AccountsModel::Login, 400, 300},
                {ui::AccountsModel::Domain, 10, 50},
                {ui::AccountsModel::HostIMAP, 200, 200},
                {ui::AccountsModel::PortIMAP, 150, 100},
                {ui::AccountsModel::PortIMAP, 5, 30}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.wanted);
        form->ListView_Em->header()->resizeSection(row.column, row.wanted);
        EXPECT_EQ(form->ListView_Em->header()->sectionSize(row.column), row.held);
    }
}

// Every control of the mail tab whole, inside the tab and clear of the others, in each language.
TEST(MainWindowAccounts, TheMailTabFitsTheWindowInEveryLanguage) {
    for (int language : {0, 1, 2}) {
        SCOPED_TRACE(language);
        WindowFixture fixture;
        auto form = fixture.Start();
        form->OfficeComboBox_lang->setCurrentIndex(form->OfficeComboBox_lang->findData(language));
        form->Button_Prim->click();
        QApplication::processEvents();
        ASSERT_EQ(form->size(), QSize(535, 642));

        QWidget* tab = form->TabSheet_NOsn;
        std::vector<QWidget*> controls;
        for (QWidget* w : tab->findChildren<QWidget*>()) {
            const bool ours =
                w->parentWidget() == tab || w->parentWidget() == form->GroupBox_NastrEm;
            if (ours && w->isVisible() && !w->objectName().startsWith(QLatin1String("qt_")))
                controls.push_back(w);
        }
        ASSERT_GT(controls.size(), 40u);
        for (QWidget* w : controls) {
            SCOPED_TRACE(w->objectName().toStdString());
            const QRect box(w->mapTo(tab, QPoint(0, 0)), w->size());
            EXPECT_TRUE(tab->rect().contains(box));
            const auto* label = qobject_cast<QLabel*>(w);
            const auto* button = qobject_cast<QAbstractButton*>(w);
            if ((label && !label->text().isEmpty()) || (button && !button->text().isEmpty())) {
                EXPECT_GE(w->width(), w->sizeHint().width()); // the text is not cut
            }
            for (QWidget* other : controls) {
                if (other == w || w->isAncestorOf(other) || other->isAncestorOf(w))
                    continue;
                const QRect otherBox(other->mapTo(tab, QPoint(0, 0)), other->size());
                EXPECT_FALSE(box.intersects(otherBox)) << other->objectName().toStdString();
            }
        }
    }
}

} // namespace
} // namespace qm::test
