/*
 * Serves the letters list's rows from the shared letter list, taking the letters lock for every
 * read. rowCount reports the count last given to setRowCount, not the list's size. data and
 * letterTarget therefore check a row against both before touching the list.
 */
#include "notifier/ui/letters_model.h"

#include "notifier/core/accounts.h"
#include "notifier/core/text.h"
#include "notifier/ui/date_text.h"

#include <mutex>

namespace qm::ui {

LettersModel::LettersModel(core::SharedState& state, QObject* parent)
    : CaptionedTableModel({QStringLiteral("Дата, Время"), QStringLiteral("На E-mail"),
                           QStringLiteral("От кого"), QStringLiteral("Тема")},
                          parent),
      state_(state) {}

int LettersModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : rows_;
}

QVariant LettersModel::data(const QModelIndex& index, int role) const {
    // Answers only display text. Other roles and bad indexes return before the lock is taken.
    if (role != Qt::DisplayRole || !index.isValid() || index.row() >= rows_)
        return {};
    std::lock_guard lock(state_.lettersMutex);
    const auto row = static_cast<std::size_t>(index.row());
    // The set row count and the list's length are checked separately, so a row past the end of
    // either shows nothing.
    if (row >= state_.letters.size())
        return {};
    const core::Letter& letter = *state_.letters[row];
    switch (index.column()) {
    case DateTime:
        return dateTimeText(letter.receivedAt);
    // The fields come from servers: a row shows them cleaned, never their control characters.
    case ToEmail:
        return QString::fromStdU16String(
            core::displayText(core::accountAddress(letter.login, letter.domain)));
    case From:
        return QString::fromStdU16String(core::displayText(letter.senderName));
    case Subject:
        return QString::fromStdU16String(core::displayText(letter.subject));
    default:
        return {};
    }
}

void LettersModel::setRowCount(int rows) {
    // A collection may also have re-sorted the rows it keeps, so the view reads them all anew.
    beginResetModel();
    // A negative count is taken as zero.
    rows_ = rows < 0 ? 0 : rows;
    endResetModel();
}

LettersModel::Target LettersModel::letterTarget(int row) const {
    std::lock_guard lock(state_.lettersMutex);
    // Uses the same double bound as data. An empty Target tells the caller there is nothing to
    // open.
    if (row < 0 || row >= rows_ || static_cast<std::size_t>(row) >= state_.letters.size())
        return {};
    const core::Letter& letter = *state_.letters[static_cast<std::size_t>(row)];
    return {QString::fromStdU16String(letter.webMailUrl), QString::fromStdU16String(letter.domain)};
}

} // namespace qm::ui
