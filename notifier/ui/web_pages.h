#pragma once

#include "notifier/ui/settings.h"

#include <QString>
#include <string_view>

namespace qm::ui {

// Opens an account's web mail in the desktop's browser (its address, else the domain's).
void openWebMail(const QString& webMailUrl, const QString& domain);

// The address of one of our web pages on the settings' host; empty when there is none.
QString webPageUrl(const ProgramSettings& settings, std::u16string_view path);

// Opens one of our web pages in the browser; nothing when the settings name no host.
void openWebPage(const ProgramSettings& settings, std::u16string_view path);

// Opens the help file beside the program, if it is there.
void openHelpFile();

} // namespace qm::ui
