// The language of the window: the active table, its texts on the controls, the language file
// dialog.
#include "notifier/core/text.h"
#include "notifier/ui/accounts_model.h"
#include "notifier/ui/main_window.h"
#include "notifier/ui/plain_text.h"

#include <QAbstractItemModel>
#include <QAction>
#include <QCheckBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QTreeView>

namespace qm::ui {
namespace {

QString Q(const std::u16string& text) {
    return QString::fromStdU16String(text);
}

QString Q(std::u16string_view text) {
    return QString::fromStdU16String(std::u16string(text));
}

void SetColumn(QTreeView* view, int column, const QString& text) {
    view->model()->setHeaderData(column, Qt::Horizontal, text);
}

// "Language (*.lng);;All files (*)": "*.*" names every file, with a dot in it or not.
QStringList NameFilters() {
    QStringList filters;
    for (const core::FileFilter& f : core::kLanguageFileFilters) {
        const QString pattern = f.pattern == u"*.*" ? QStringLiteral("*") : Q(f.pattern);
        filters << Q(f.name) + QStringLiteral(" (") + pattern + QLatin1Char(')');
    }
    return filters;
}

} // namespace

QString TAAForm1::StrokaYazika(int n) const {
    return Q(core::StrokaYazika(Memo1, n));
}

QString TAAForm1::LanguageText(core::LanguageUse use) const {
    return languageTexts_[static_cast<std::size_t>(use)];
}

void TAAForm1::Soob(const QString& text, bool warning) {
    SoobVnimanie(this, Q(state_.MessageCaption), text, warning, dialogTexts_);
}

bool TAAForm1::Vopros(const QString& text, bool warning) {
    return VoprosDaNet(this, Q(state_.MessageCaption), text, warning, dialogTexts_);
}

void TAAForm1::PrimenitYazik() {
    core::Options& o = state_.options;
    core::LanguageOutcome outcome =
        core::PrimenitYazik(o.LanguageIndex, o.Edit_lang, state_.PapkaProg, core::ReadFileBytes);
    Memo1 = std::move(outcome.table);
    o.Edit_lang = outcome.languageFile;
    Edit_lang->setText(Q(o.Edit_lang));
    if (outcome.fileError)
        Soob(Q(outcome.fileError->text), true);
    dialogTexts_.SetRussian(outcome.russianResourceStrings);
    for (const core::AppliedText& applied : outcome.applied)
        ApplyLanguageText(applied.use, Q(applied.text));
    if (outcome.applyError)
        Soob(Q(outcome.applyError->text), true);
}

void TAAForm1::ApplyLanguageText(core::LanguageUse use, const QString& text) {
    languageTexts_[static_cast<std::size_t>(use)] = text;
    using enum core::LanguageUse;
    // Labels and tool tips would take a line that looks like HTML for markup; the other controls
    // here show their texts as written anyway.
    // Uses without a case here belong to controls built elsewhere (the event editor); they read
    // their texts through LanguageText().
    switch (use) {
    case MessageCaption:
        state_.MessageCaption = text.toStdU16String();
        break;
    case TrayCheck:
        ObnovProvEm->setText(text);
        break;
    case TrayOpen:
        OtkrProg->setText(text);
        break;
    case TrayShow:
        PokazSoob->setText(text);
        break;
    case TrayClearMessages:
        Clear_Soob->setText(text);
        break;
    case TrayExit:
        Vihod->setText(text);
        break;
    case PasswordDialogCaption:
        this->PasswordDialogCaption = text;
        break;
    case PasswordDialogField:
        this->PasswordDialogField = text;
        break;
    case TabMail:
        PageControl->setTabText(PageControl->indexOf(TabSheet_NOsn), text);
        break;
    case GroupNastrEm:
        GroupBox_NastrEm->setTitle(text);
        break;
    case LabelPNDomain:
        setPlainLabelText(Label_PNDomain, text);
        SetAccountColumnCaption(AccountsModel::Domain, text);
        break;
    case LabelUrlVhod:
        setPlainLabelText(Label_UrlVhod, text);
        break;
    case LabelPNLogin:
        setPlainLabelText(Label_PNLogin, text);
        SetAccountColumnCaption(AccountsModel::Login, text);
        break;
    case LabelPNParol:
        setPlainLabelText(Label_PNParol, text);
        break;
    case LabelPNHostIMAP:
        setPlainLabelText(Label_PNHostIMAP, text);
        SetAccountColumnCaption(AccountsModel::HostIMAP, text);
        break;
    case LabelPNPortIMAP:
        setPlainLabelText(Label_PNPortIMAP, text);
        SetAccountColumnCaption(AccountsModel::PortIMAP, text);
        break;
    case HintAdd:
        setPlainToolTip(Button_Dobav, text);
        setPlainToolTip(Button_DobavSob, text);
        break;
    case HintEdit:
        setPlainToolTip(Button_Redakt, text);
        setPlainToolTip(Button_RedaktSob, text);
        break;
    case HintDelete:
        setPlainToolTip(Button_Udal, text);
        setPlainToolTip(Button_UdalSob, text);
        break;
    case CheckOtklSystBezop:
        Check_OtklSystBezop->setText(text);
        break;
    case CheckVklSystBezop:
        Check_VklSystBezop->setText(text);
        break;
    case CheckZapuskPass:
        Check_ZapuskPass->setText(text);
        break;
    case LabelSLang:
        setPlainLabelText(LabelS_lang, text);
        break;
    case ButtonFile:
        for (QPushButton* b : {Button_lang, Button_FZvuk, Button_FZvukN})
            b->setText(text);
        break;
    case LabelProvEmSek:
        setPlainLabelText(Label_ProvEmSek, text);
        break;
    case HintCheck:
        setPlainToolTip(Button_ProvEml, text);
        break;
    case HintHelp:
        setPlainToolTip(Button_Help, text);
        break;
    case HintThank:
        setPlainToolTip(Poblagodar, text);
        break;
    case CheckProvVseSrazu:
        Check_ProvVseSrazu->setText(text);
        break;
    case CheckAutoZagr:
        Check_AutoZagr->setText(text);
        break;
    case CheckVTray:
        Check_VTray->setText(text);
        break;
    case CheckOtobrTextEm:
        Check_OtobrTextEm->setText(text);
        break;
    case LabelVremPokVspOkn:
        setPlainLabelText(Label_VremPokVspOkn, text);
        break;
    case CheckIspZvuk:
        Check_IspZvuk->setText(text);
        Check_IspZvukN->setText(text);
        break;
    case CheckPovtorZvuk:
        Check_PovtorZvuk->setText(text);
        Check_PovtorZvukN->setText(text);
        break;
    case ButtonSkin:
        Button_Skin->setText(text);
        break;
    case ButtonPrim:
        Button_Prim->setText(text);
        Button_PrimN->setText(text);
        break;
    case GroupPism:
        GroupBox_Pism->setTitle(text);
        break;
    case ColumnDateTime:
        SetColumn(ListView_Pism, 0, text);
        SetColumn(ListView_Sobty, 0, text);
        break;
    case ColumnToEmail:
        SetColumn(ListView_Pism, 1, text);
        break;
    case ColumnFrom:
        SetColumn(ListView_Pism, 2, text);
        break;
    case ColumnSubject:
        SetColumn(ListView_Pism, 3, text);
        break;
    case TabBudilnik:
        PageControl->setTabText(PageControl->indexOf(TabSheet_Budilnik), text);
        break;
    case GroupNastrSob:
        GroupBox_NastrSob->setTitle(text);
        break;
    case ColumnSobTimeDate:
        SetColumn(ListView_Sob, 0, text);
        break;
    case LabelSob:
        setPlainLabelText(Label_Sob, text);
        SetColumn(ListView_Sob, 1, text);
        SetColumn(ListView_Sobty, 1, text);
        break;
    case ColumnOstal:
        SetColumn(ListView_Sob, 2, text);
        break;
    case LabelTimeSob:
        setPlainLabelText(Label_TimeSob, text);
        break;
    case LabelDateSob:
        setPlainLabelText(Label_DateSob, text);
        break;
    case CheckPn:
    case CheckVt:
    case CheckSr:
    case CheckCht:
    case CheckPt:
    case CheckSb:
    case CheckVs:
        Check_Dni[static_cast<std::size_t>(use) - static_cast<std::size_t>(CheckPn) + 1]->setText(
            text);
        break;
    case LabelZaSkolkPredupr:
        setPlainLabelText(Label_ZaSkolkPredupr, text);
        break;
    case CheckPokSegodSob:
        Check_PokSegodSob->setText(text);
        break;
    case CheckUdalProshSob:
        Check_UdalProshSob->setText(text);
        break;
    case LabelILI:
        setPlainLabelText(Label_ILI, text);
        break;
    case GroupSobty:
        GroupBox_Sobty->setTitle(text);
        break;
    case TabLinks:
        PageControl->setTabText(PageControl->indexOf(TabSheet_Links), text);
        break;
    case LinksHeading:
        setPlainLabelText(Label_LinksHeading, text);
        break;
    case LinkHelpTitle:
        SetLinkCell(0, 0, text);
        break;
    case LinkHelpDescription:
        SetLinkCell(0, 1, text);
        break;
    case LinkHomeTitle:
        SetLinkCell(1, 0, text);
        break;
    case LinkHomeDescription:
        SetLinkCell(1, 1, text);
        break;
    case LinkProblemTitle:
        SetLinkCell(2, 0, text);
        break;
    case LinkProblemDescription:
        SetLinkCell(2, 1, text);
        break;
    case LinksColumnTitle:
        ListView_Links->horizontalHeaderItem(0)->setText(text);
        break;
    case LinksColumnDescription:
        ListView_Links->horizontalHeaderItem(1)->setText(text);
        break;
    case LinksColumnLink:
        ListView_Links->horizontalHeaderItem(2)->setText(text);
        break;
    case LinksFootnote:
        setPlainLabelText(Label_LinksFootnote, text);
        break;
    }
}

void TAAForm1::Button_langClick() {
    const core::DialogStart start =
        core::LanguageDialogStart(Edit_lang->text().toStdU16String(), state_.PapkaProg);
    const FileChoice choice{StrokaYazika(core::kLanguageDialogTitleLine), NameFilters(),
                            Q(start.folder), Q(start.fileName)};
    ZvukKlik();
    const QString chosen =
        ChooseFile ? ChooseFile(choice) : ChooseExistingFile(this, choice, Texts());
    ZvukKlik();
    if (chosen.isEmpty())
        return;
    const QString path = QDir::cleanPath(chosen);
    if (!QFileInfo(path).isFile())
        return;
    Edit_lang->setText(Q(core::LanguageFileSetting(path.toStdU16String(), state_.PapkaProg)));
}

} // namespace qm::ui
