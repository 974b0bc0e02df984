#pragma once

#include <QTranslator>

namespace qm::ui {

// The language of the toolkit's own texts: text field context menus, standard buttons, file
// dialogs. English is the toolkit's own and needs no translator.
enum class ToolkitLanguage { English, Russian, Belarusian, Ukrainian };

// The toolkit language that goes with a built-in language table; English for an unknown index.
ToolkitLanguage toolkitLanguageOf(int builtInLanguageIndex);

// Puts the translator of `language` on the application in place of the one before, so open
// widgets retranslate at once. Russian and Ukrainian come from Qt's own translations; when
// their file cannot be read the toolkit's texts stay English and this returns false.
bool setToolkitLanguage(ToolkitLanguage language);

// The translator in force, or null while the toolkit speaks English.
const QTranslator* toolkitTranslator();

// Qt ships no Belarusian translation of its base widgets: this holds the strings our windows
// show.
class BelarusianToolkitTranslator : public QTranslator {
public:
    using QTranslator::QTranslator;
    QString translate(const char* context, const char* sourceText,
                      const char* disambiguation = nullptr, int n = -1) const override;
    bool isEmpty() const override { return false; }

    struct Entry {
        const char* context;
        const char* source;
        const char16_t* text;
    };
    static const Entry* begin();
    static const Entry* end();
};

} // namespace qm::ui
