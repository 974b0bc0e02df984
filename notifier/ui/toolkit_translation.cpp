/*
 * Supplies the translator for Qt's own widget texts: a built-in Belarusian table served by
 * BelarusianToolkitTranslator, or Qt's shipped Russian and Ukrainian catalogues.
 * setToolkitLanguage removes and deletes whichever translator it installed last, tracked through
 * one function-local QPointer, before installing the next, so at most one of its translators sits
 * on the application at a time. toolkitTranslator reads that same pointer, and toolkitLanguageOf
 * maps a built-in language index to the language to pass in.
 */
#include "notifier/ui/toolkit_translation.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QPointer>
#include <cstring>
#include <iterator>

namespace qm::ui {
namespace {

using Entry = BelarusianToolkitTranslator::Entry;

// Contexts and sources as Qt's widgets ask for them; a shortcut after a tab is not part of the
// source.
constexpr Entry kBelarusian[] = {
    {"QLineEdit", "&Undo", u"&Адрабіць"},
    {"QLineEdit", "&Redo", u"&Паўтарыць"},
    {"QLineEdit", "Cu&t", u"&Выразаць"},
    {"QLineEdit", "&Copy", u"&Капіяваць"},
    {"QLineEdit", "&Paste", u"&Уставіць"},
    {"QLineEdit", "Delete", u"Выдаліць"},
    {"QLineEdit", "Select All", u"Вылучыць усё"},
    {"QWidgetTextControl", "&Undo", u"&Адрабіць"},
    {"QWidgetTextControl", "&Redo", u"&Паўтарыць"},
    {"QWidgetTextControl", "Cu&t", u"&Выразаць"},
    {"QWidgetTextControl", "&Copy", u"&Капіяваць"},
    {"QWidgetTextControl", "Copy &Link Location", u"Капіяваць &адрас спасылкі"},
    {"QWidgetTextControl", "&Paste", u"&Уставіць"},
    {"QWidgetTextControl", "Delete", u"Выдаліць"},
    {"QWidgetTextControl", "Select All", u"Вылучыць усё"},
    {"QPlatformTheme", "OK", u"OK"},
    {"QPlatformTheme", "Save", u"Захаваць"},
    {"QPlatformTheme", "Save All", u"Захаваць усё"},
    {"QPlatformTheme", "Open", u"Адкрыць"},
    {"QPlatformTheme", "&Yes", u"&Так"},
    {"QPlatformTheme", "Yes to &All", u"Так для &ўсіх"},
    {"QPlatformTheme", "&No", u"&Не"},
    {"QPlatformTheme", "N&o to All", u"Н&е для ўсіх"},
    {"QPlatformTheme", "Abort", u"Перапыніць"},
    {"QPlatformTheme", "Retry", u"Паўтарыць"},
    {"QPlatformTheme", "Ignore", u"Ігнараваць"},
    {"QPlatformTheme", "Close", u"Закрыць"},
    {"QPlatformTheme", "Cancel", u"Скасаваць"},
    {"QPlatformTheme", "Discard", u"Адкінуць"},
    {"QPlatformTheme", "Help", u"Даведка"},
    {"QPlatformTheme", "Apply", u"Ужыць"},
    {"QPlatformTheme", "Reset", u"Скінуць"},
    {"QPlatformTheme", "Restore Defaults", u"Прадвызначана"},
    {"QMessageBox", "Show Details...", u"Паказаць падрабязнасці..."},
    {"QMessageBox", "Hide Details...", u"Схаваць падрабязнасці..."},
    {"QFileDialog", "Look in:", u"Шукаць у:"},
    {"QFileDialog", "Files of type:", u"Тыпы файлаў:"},
    {"QFileDialog", "File &name:", u"&Імя файла:"},
    {"QFileDialog", "Directory:", u"Папка:"},
    {"QFileDialog", "&Open", u"&Адкрыць"},
    {"QFileDialog", "&Choose", u"&Выбраць"},
    {"QFileDialog", "Open", u"Адкрыць"},
    {"QFileDialog", "Back", u"Назад"},
    {"QFileDialog", "Forward", u"Наперад"},
    {"QFileDialog", "Parent Directory", u"Бацькоўская папка"},
    {"QFileDialog", "Create New Folder", u"Стварыць папку"},
    {"QFileDialog", "List View", u"Спіс"},
    {"QFileDialog", "Detail View", u"Падрабязна"},
    {"QFileDialog", "New Folder", u"Новая папка"},
    {"QFileDialog", "&New Folder", u"&Новая папка"},
    {"QFileDialog", "&Rename", u"&Перайменаваць"},
    {"QFileDialog", "&Delete", u"&Выдаліць"},
    {"QFileDialog", "Show &hidden files", u"Паказваць &схаваныя файлы"},
    {"QFileDialog", "All Files (*)", u"Усе файлы (*)"},
    {"QFileDialog", "My Computer", u"Мой камп'ютар"},
    {"QFileDialog", "Recent Places", u"Нядаўнія месцы"},
    {"QFileSystemModel", "Name", u"Імя"},
    {"QFileSystemModel", "Size", u"Памер"},
    {"QFileSystemModel", "Type", u"Тып"},
    {"QFileSystemModel", "Kind", u"Від"},
    {"QFileSystemModel", "Date Modified", u"Зменены"},
    {"QFileSystemModel", "My Computer", u"Мой камп'ютар"},
    {"QFileSystemModel", "Computer", u"Камп'ютар"},
};

// Owned by the application, so it goes with it.
QPointer<QTranslator>& installed() {
    // A QPointer reads null once its object is deleted, whether deleted here or along with the
    // application that parents it, so a stale translator is never removed twice.
    static QPointer<QTranslator> translator;
    return translator;
}

} // namespace

// Together with end(), gives the whole table as a pointer range, so code outside this file can
// walk every entry.
const Entry* BelarusianToolkitTranslator::begin() {
    return std::begin(kBelarusian);
}

const Entry* BelarusianToolkitTranslator::end() {
    return std::end(kBelarusian);
}

// A linear scan with exact byte comparison of both context and source. Disambiguation and plural
// count play no part, so every plural form gets the one text. A miss or a null argument gives an
// empty string, which Qt's lookup takes as no translation, so the English source is shown.
QString BelarusianToolkitTranslator::translate(const char* context, const char* sourceText,
                                               const char* /*disambiguation*/, int /*n*/) const {
    if (!context || !sourceText)
        return {};
    for (const Entry& e : kBelarusian)
        if (std::strcmp(e.context, context) == 0 && std::strcmp(e.source, sourceText) == 0)
            return QString::fromUtf16(e.text);
    return {};
}

// Indexes 0, 1 and 2 give Russian, Belarusian and Ukrainian. Any other value, for example 3 or -1,
// gives English.
ToolkitLanguage toolkitLanguageOf(int builtInLanguageIndex) {
    switch (builtInLanguageIndex) {
    case 0:
        return ToolkitLanguage::Russian;
    case 1:
        return ToolkitLanguage::Belarusian;
    case 2:
        return ToolkitLanguage::Ukrainian;
    default:
        return ToolkitLanguage::English;
    }
}

// Tears down before building. The old translator is removed and deleted even when the new language
// then fails to load, so a failed switch leaves the toolkit in English rather than in the previous
// language.
bool setToolkitLanguage(ToolkitLanguage language) {
    QCoreApplication* app = QCoreApplication::instance();
    QPointer<QTranslator>& current = installed();
    if (current) {
        QCoreApplication::removeTranslator(current);
        // Deleting through the QPointer nulls it, so toolkitTranslator() and the next call see
        // nothing installed.
        delete current.data();
    }
    // With no application there is nothing to install on, and English needs no translator. Both
    // count as success and leave no translator in force.
    if (!app || language == ToolkitLanguage::English)
        return true;

    if (language == ToolkitLanguage::Belarusian) {
        // Parented to the application so it is destroyed with it. installed() still follows it
        // through the QPointer.
        current = new BelarusianToolkitTranslator(app);
    } else {
        auto* qt = new QTranslator(app);
        const QString file = language == ToolkitLanguage::Russian ? QStringLiteral("qtbase_ru")
                                                                  : QStringLiteral("qtbase_uk");
        // Looks for the catalogue in Qt's translations folder; load() adds the .qm suffix, e.g.
        // qtbase_uk.qm. An unreadable or missing file deletes the fresh translator and reports
        // false.
        if (!qt->load(file, QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
            delete qt;
            return false;
        }
        current = qt;
    }
    // Installing a translator makes Qt send LanguageChange events, and that is what lets open
    // widgets retranslate.
    QCoreApplication::installTranslator(current);
    return true;
}

// Null while English is in force or after a failed load.
const QTranslator* toolkitTranslator() {
    return installed().data();
}

} // namespace qm::ui
