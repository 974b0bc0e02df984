#pragma once

#include <string_view>

namespace qm::core {

// Texts of the frame, menus, message boxes and dialogs that the toolkit would otherwise show in
// its own language. The Russian set is in use whenever a built-in language table is (whatever
// its language); with a language file the toolkit's own texts show. '&' marks the mnemonic.
enum class ResourceString {
    ButtonYes,
    ButtonNo,
    ButtonOk,
    ButtonCancel,
    ButtonAbort,
    ButtonRetry,
    ButtonIgnore,
    ButtonAll,
    ButtonYesToAll,
    ButtonNoToAll,
    ButtonHelp,
    ButtonClose,
    ButtonOpen,
    ButtonSave,
    CaptionWarning,
    CaptionError,
    CaptionInformation,
    CaptionConfirmation,
    FrameMinimize,
    FrameMinimizeToTray,
    FrameMaximize,
    FrameRestore,
    FrameClose,
    EditUndo,
    EditCut,
    EditCopy,
    EditPaste,
    EditDelete,
    EditSelectAll,
    DialogOpenTitle,
    DialogSaveTitle,
    DialogLookIn,
    DialogFileName,
    DialogFileType,
    DialogUp,
    DialogNewFolder,
};

std::u16string_view russianResourceString(ResourceString key);

} // namespace qm::core
