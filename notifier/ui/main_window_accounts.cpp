// The account editor on the mail tab: the accounts list, its buttons and the domain box.
#include "notifier/core/accounts.h"
#include "notifier/core/imap_directory.h"
#include "notifier/ui/account_editor.h"
#include "notifier/ui/accounts_model.h"
#include "notifier/ui/imap_directory_download.h"
#include "notifier/ui/main_window.h"
#include "notifier/ui/row_selection.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDesktopServices>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QPushButton>
#include <QTreeView>
#include <QUrl>

namespace qm::ui {
namespace {

QString Q(const std::u16string& text) {
    return QString::fromStdU16String(text);
}

} // namespace

AccountEditorControls TAAForm1::AccountEditor() const {
    return {.Combo_PNDomain = Combo_PNDomain,
            .Edit_UrlVhod = Edit_UrlVhod,
            .Edit_PNLogin = Edit_PNLogin,
            .PasswordEdit_PNParol = PasswordEdit_PNParol,
            .Edit_PNHostIMAP = Edit_PNHostIMAP,
            .Spin_PNPortIMAP = Spin_PNPortIMAP};
}

void TAAForm1::ConnectAccountEditor() {
    connect(Button_Dobav, &QPushButton::clicked, this, &TAAForm1::Button_DobavClick);
    connect(Button_Redakt, &QPushButton::clicked, this, &TAAForm1::Button_RedaktClick);
    connect(Button_Udal, &QPushButton::clicked, this, &TAAForm1::Button_UdalClick);
    // A click on a row, and every other way the selection moves (keys, the buttons' own
    // selection), shows the selected account.
    connect(ListView_Em, &QAbstractItemView::clicked, this, &TAAForm1::ListView_EmClick);
    connect(ListView_Em->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &TAAForm1::ListView_EmClick);
    connect(ListView_Em, &QAbstractItemView::doubleClicked, this, &TAAForm1::ListView_EmDblClick);
    connect(ListView_Em->header(), &QHeaderView::sectionClicked, this,
            &TAAForm1::ListView_EmColumnClick);
    connect(Combo_PNDomain, &QComboBox::activated, this,
            [this](int index) { Combo_PNDomainCloseUp(AccountEditor(), state_.ListImap, index); });
}

void TAAForm1::FillDomainBox() {
    // The download is bounded, so a silent server holds the start for seconds, not for ever.
    if (core::NeedsImapDownload(state_.ListImap))
        ZagruzImap(state_.ListImap, QUrl(environment_.settings.directoryUrl));
    FillDomainCombo(Combo_PNDomain, state_.ListImap);
}

std::optional<int> TAAForm1::SelectedAccountRow() const {
    const QModelIndexList rows = ListView_Em->selectionModel()->selectedRows();
    if (rows.isEmpty())
        return std::nullopt;
    const int row = rows.front().row();
    if (row < 0 || static_cast<std::size_t>(row) >= state_.ListEm.size())
        return std::nullopt;
    return row;
}

void TAAForm1::SetAccountColumnCaption(int column, const QString& text) {
    QStringList captions;
    for (int c = 0; c < AccountsModel::ColumnCount; ++c)
        captions << (c == column ? text : accountsModel_->headerData(c, Qt::Horizontal).toString());
    accountsModel_->SetHeaderTexts(captions);
}

void TAAForm1::ListView_EmClick() {
    if (const auto row = SelectedAccountRow())
        ShowInAccountEditor(AccountEditor(),
                            core::EditorFromAccount(*state_.ListEm[static_cast<std::size_t>(*row)],
                                                    state_.protection));
}

void TAAForm1::ListView_EmDblClick() {
    const auto row = SelectedAccountRow();
    if (!row)
        return;
    const core::AListEm& account = *state_.ListEm[static_cast<std::size_t>(*row)];
    // Whether a browser took it is not known here; the user sees it or not.
    QDesktopServices::openUrl(
        QUrl::fromUserInput(Q(core::WebMailAddress(account.UrlVhod, account.Domain))));
    ZvukKlik();
}

void TAAForm1::ListView_EmColumnClick(int column) {
    if (!accountsModel_->ColumnClick(column))
        return;
    const core::EmSort& sort = accountsModel_->SortState();
    QHeaderView* header = ListView_Em->header();
    header->setSortIndicatorShown(true);
    header->setSortIndicator(sort.column,
                             sort.descending ? Qt::DescendingOrder : Qt::AscendingOrder);
    ZvukKlik();
}

void TAAForm1::Button_DobavClick() {
    const core::EmEditor editor = ReadAccountEditor(AccountEditor());
    const core::EmChange change = accountsModel_->Dobav(editor);
    if (change.check.verdict == core::EmVerdict::Duplicate) {
        Soob(Q(core::DuplicateMessage(editor, StrokaYazika(core::kLineDuplicate).toStdU16String())),
             true);
        return;
    }
    if (!change.check.accepted() || !change.row)
        return; // an empty field: refused without a word
    ZvukKlik();
    SelectRow(ListView_Em, static_cast<std::ptrdiff_t>(*change.row), Check_ProvVseSrazu,
              state_.ListEm.size());
    MinSekProvEm();
}

void TAAForm1::Button_RedaktClick() {
    const auto row = SelectedAccountRow();
    if (!row)
        return;
    const core::EmEditor editor = ReadAccountEditor(AccountEditor());
    const core::EmChange change = accountsModel_->Redakt(*row, editor);
    if (change.check.verdict == core::EmVerdict::Duplicate) {
        Soob(Q(core::DuplicateMessage(editor, StrokaYazika(core::kLineDuplicate).toStdU16String())),
             true);
        return;
    }
    if (!change.check.accepted() || !change.row)
        return;
    ZvukKlik();
    SelectRow(ListView_Em, static_cast<std::ptrdiff_t>(*change.row), Check_ProvVseSrazu,
              state_.ListEm.size());
}

void TAAForm1::Button_UdalClick() {
    const auto row = SelectedAccountRow();
    if (!row)
        return;
    const QString question =
        Q(core::DeleteQuestion(ReadAccountEditor(AccountEditor()),
                               StrokaYazika(core::kLineDeleteQuestion).toStdU16String()));
    if (!Vopros(question, true))
        return;
    const core::EmRemoval removal = accountsModel_->Udal(*row);
    if (!removal.removed)
        return;
    SelectRow(ListView_Em, removal.row ? static_cast<std::ptrdiff_t>(*removal.row) : -1,
              Check_ProvVseSrazu, state_.ListEm.size());
    MinSekProvEm();
    ZvukKlik();
}

} // namespace qm::ui
