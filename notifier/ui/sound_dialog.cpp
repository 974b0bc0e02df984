/*
 * Shows a Qt-drawn file dialog for picking a sound, with an added button that plays the file
 * currently selected. chooseSoundFile builds the request from the current value and the saved
 * dialog size and view, calls the injected chooser, and writes the size and view back into the
 * options. soundDialogChooser binds the dialog to SoundWorker playback.
 */
#include "notifier/ui/sound_dialog.h"

#include "notifier/core/sound_worker.h"
#include "notifier/core/text.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QStyle>
#include <QToolButton>
#include <utility>

namespace qm::ui {
namespace {

// These are the view-style codes kept in the options: 3 opens the detail view, and any other code
// opens the list view.
constexpr int kViewList = 2;
constexpr int kViewDetails = 3;

// Characters with codes 32 and below off both ends, as settings are trimmed everywhere.
QString trimmedText(const QString& text) {
    const std::u16string u = core::trimmed(text.toStdU16String());
    return QString::fromStdU16String(u);
}

} // namespace

std::optional<SoundDialogAnswer> openSoundDialog(QWidget* parent, const SoundDialogRequest& request,
                                                 const DialogTexts& texts,
                                                 std::function<void(const QString&)> play) {
    QFileDialog dialog(parent, request.title, request.folder);
    dialog.setObjectName(QStringLiteral("OpenSoundDialog"));
    // The play button is inserted into the widget dialog's grid layout, so the Qt-drawn dialog is
    // used instead of the platform one.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setNameFilters(request.filters);
    if (!request.filters.isEmpty())
        dialog.selectNameFilter(request.filters.front());
    dialog.setViewMode(request.viewStyle == kViewDetails ? QFileDialog::Detail : QFileDialog::List);
    if (request.width > 0 && request.height > 0)
        dialog.resize(request.width, request.height);
    if (!request.fileName.isEmpty())
        dialog.selectFile(request.fileName);
    texts.dress(dialog);

    // The play button sits beside the file name, where the user has just picked a file.
    auto* playButton = new QToolButton(&dialog);
    playButton->setObjectName(QStringLiteral("OpenSoundDialogPlayButton"));
    playButton->setIcon(dialog.style()->standardIcon(QStyle::SP_MediaPlay));
    playButton->setToolTip(QStringLiteral("Прослушать"));
    // The dialog is captured by reference, which holds because clicks arrive only while exec runs.
    // The isFile check skips folders and names of missing files.
    QObject::connect(playButton, &QToolButton::clicked, &dialog, [&dialog, play = std::move(play)] {
        // What the user sees selected, or typed into the name field.
        QStringList selected = dialog.selectedFiles();
        if (!selected.isEmpty() && QFileInfo(selected.front()).isFile())
            play(selected.front());
    });
    if (auto* grid = qobject_cast<QGridLayout*>(dialog.layout()))
        grid->addWidget(playButton, grid->rowCount() - 2, grid->columnCount());

    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    SoundDialogAnswer answer;
    answer.file = dialog.selectedFiles().front();
    answer.width = dialog.width();
    answer.height = dialog.height();
    const bool details = dialog.viewMode() == QFileDialog::Detail;
    // Keep a remembered style that means the same view as the one left (0 and 1 show a list).
    const bool sameView = (request.viewStyle == kViewDetails) == details;
    // A remembered 0 with the list view left keeps 0, while leaving the detail view gives 3, and a
    // remembered 3 with the list view left gives 2.
    answer.viewStyle = sameView ? request.viewStyle : (details ? kViewDetails : kViewList);
    return answer;
}

SoundChooser soundDialogChooser(QWidget* parent, const DialogTexts& texts) {
    // texts is captured by reference, so the DialogTexts must outlive the returned chooser.
    return [parent, &texts](const SoundDialogRequest& request) {
        return openSoundDialog(parent, request, texts, [](const QString& file) {
            core::SoundWorker::play(std::filesystem::path(file.toStdU16String()));
        });
    };
}

QString chooseSoundFile(const QString& current, const QString& programFolder,
                        core::Options& options, const SoundChooser& choose) {
    const QString trimmed = trimmedText(current);
    const QFileInfo start(trimmed);
    SoundDialogRequest request;
    // Only a '/' counts as a folder part; a bare name makes the dialog start in the program
    // folder.
    const bool hasFolder = trimmed.contains(QLatin1Char('/'));
    request.folder = hasFolder ? start.path() : programFolder;
    request.fileName = start.fileName();
    request.width = options.soundDialogWidth;
    request.height = options.soundDialogHeight;
    request.viewStyle = options.soundDialogViewStyle;

    const std::optional<SoundDialogAnswer> answer = choose(request);
    // A cancel, or an answer that is not an existing file, returns the original untrimmed text and
    // leaves the saved dialog size and view unchanged.
    if (!answer || !QFileInfo(answer->file).isFile())
        return current;

    options.soundDialogWidth = answer->width;
    options.soundDialogHeight = answer->height;
    options.soundDialogViewStyle = static_cast<std::uint8_t>(answer->viewStyle);

    const QFileInfo chosen(answer->file);
    // A file in the program folder is stored by name alone, to match how a bare name starts the
    // dialog there; for example, programFolder/ding.wav comes back as ding.wav.
    if (QDir(chosen.absolutePath()) == QDir(programFolder))
        return chosen.fileName();
    return answer->file;
}

} // namespace qm::ui
