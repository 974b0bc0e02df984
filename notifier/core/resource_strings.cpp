/*
 * Maps each ResourceString key to its Russian text through a constant table indexed directly by
 * the key's numeric value. A compile-time check keeps the table's order in step with the enum's.
 */
#include "resource_strings.h"

#include <array>
#include <cstddef>

namespace qm::core {
namespace {

using enum ResourceString;

struct Entry {
    ResourceString key;
    std::u16string_view text;
};

constexpr auto kRussian = std::to_array<Entry>({
    {ButtonYes, u"&Да"},
    {ButtonNo, u"&Нет"},
    {ButtonOk, u"OK"},
    {ButtonCancel, u"Отмена"},
    {ButtonAbort, u"&Прервать"},
    {ButtonRetry, u"&Повторить"},
    {ButtonIgnore, u"П&ропустить"},
    {ButtonAll, u"&Все"},
    {ButtonYesToAll, u"Да для &всех"},
    {ButtonNoToAll, u"Нет для в&сех"},
    {ButtonHelp, u"&Справка"},
    {ButtonClose, u"&Закрыть"},
    {ButtonOpen, u"&Открыть"},
    {ButtonSave, u"&Сохранить"},
    {CaptionWarning, u"Внимание"},
    {CaptionError, u"Ошибка"},
    {CaptionInformation, u"Информация"},
    {CaptionConfirmation, u"Подтверждение"},
    {FrameMinimize, u"Свернуть"},
    {FrameMinimizeToTray, u"Свернуть в трей"},
    {FrameMaximize, u"Развернуть"},
    {FrameRestore, u"Восстановить"},
    {FrameClose, u"Закрыть"},
    {EditUndo, u"Отменить"},
    {EditCut, u"Вырезать"},
    {EditCopy, u"Копировать"},
    {EditPaste, u"Вставить"},
    {EditDelete, u"Удалить"},
    {EditSelectAll, u"Выделить всё"},
    {DialogOpenTitle, u"Открыть файл"},
    {DialogSaveTitle, u"Сохранить файл"},
    {DialogLookIn, u"Папка:"},
    {DialogFileName, u"Имя файла:"},
    {DialogFileType, u"Тип файлов:"},
    {DialogUp, u"Вверх"},
    {DialogNewFolder, u"Новая папка"},
});

// One entry per key, in the key's order, so a key indexes the table.
constexpr bool isComplete() {
    // Entry i must carry the key whose value is i and a non-empty text, so a reordered, skipped or
    // duplicated entry fails the build here.
    for (std::size_t i = 0; i < kRussian.size(); ++i)
        if (static_cast<std::size_t>(kRussian[i].key) != i || kRussian[i].text.empty())
            return false;
    // Requires the table to end at DialogNewFolder, the enum's last key. A key added after it
    // needs its own entry, and this check must move to that key.
    return kRussian.back().key == DialogNewFolder;
}
static_assert(isComplete());

} // namespace

std::u16string_view russianResourceString(ResourceString key) {
    const auto i = static_cast<std::size_t>(key);
    // A key outside the table, such as a value cast from an unlisted integer, gives an empty view
    // instead of reading past the array's end.
    return i < kRussian.size() ? kRussian[i].text : std::u16string_view{};
}

} // namespace qm::core
