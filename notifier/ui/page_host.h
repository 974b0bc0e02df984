#pragma once

#include "notifier/core/language.h"
#include "notifier/ui/dialogs.h"
#include "notifier/ui/sound_dialog.h"

#include <QString>
#include <functional>

namespace qm::ui {

// What the window's pages ask of the window they sit in: its message boxes, the active language
// and the dialogs that tests answer themselves.
class PageHost {
public:
    virtual ~PageHost() = default;
    virtual const core::LanguageTable& languageTable() const = 0;
    // Line n of the active language table; empty when the table has none.
    virtual QString languageLine(int n) const = 0;
    virtual const DialogTexts& texts() const = 0;
    virtual void showMessage(const QString& text, bool warning) = 0;
    virtual bool askQuestion(const QString& text, bool warning) = 0;
};

// The dialogs that choose files; unset: our own dialogs. Tests put their answers here.
struct FileChoosers {
    SoundChooser sound;
    std::function<QString(const FileChoice&)> file;
};

} // namespace qm::ui
