#pragma once

#include "notifier/core/options.h"
#include "notifier/ui/dialogs.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

class QWidget;

namespace qm::ui {

// What the sound dialog is opened with.
struct SoundDialogRequest {
    QString title = QStringLiteral("Открыть фаил звука");
    QStringList filters = {QStringLiteral("Звук (*.wav)"), QStringLiteral("All files (*)")};
    QString folder;
    QString fileName;
    int width = 0; // 0: the dialog's own size
    int height = 0;
    int viewStyle = 2; // 3: details; anything else: the list
};

// How the user left it, when they confirmed a file.
struct SoundDialogAnswer {
    QString file;
    int width = 0;
    int height = 0;
    int viewStyle = 2;
};

// Runs the sound dialog; tests answer it themselves.
using SoundChooser = std::function<std::optional<SoundDialogAnswer>(const SoundDialogRequest&)>;

// Our own sound dialog (`openSoundDialog`): one existing file, the sound filter first, and a
// play button that plays the selected file without holding up the dialog.
std::optional<SoundDialogAnswer> openSoundDialog(QWidget* parent, const SoundDialogRequest& request,
                                                 const DialogTexts& texts,
                                                 std::function<void(const QString&)> play);

// The dialog as the window runs it: its play button starts a sound worker.
SoundChooser soundDialogChooser(QWidget* parent, const DialogTexts& texts);

// Lets the user pick a sound file, starting from the field's text. A file in the
// program's folder comes back as its bare name. The dialog's size and view style are kept in
// the options when a file was chosen. Cancelling (or choosing nothing usable) gives back the
// field's text unchanged.
QString chooseSoundFile(const QString& current, const QString& programFolder,
                        core::Options& options, const SoundChooser& choose);

} // namespace qm::ui
