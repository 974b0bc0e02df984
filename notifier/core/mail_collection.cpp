#include "notifier/core/mail_collection.h"

#include "notifier/core/accounts.h"
#include "notifier/core/alert_text.h"
#include "notifier/core/text.h"

#include <algorithm>
#include <climits>
#include <mutex>

namespace qm::core {

std::int32_t WatchdogLimit(std::int32_t Spin_ProvEmSek) {
    return std::max<std::int32_t>(2, Spin_ProvEmSek / 20);
}

std::int32_t FirstCheckDelayMs(bool Check_AutoZagr) {
    return Check_AutoZagr ? 30000 : 1000;
}

std::int32_t NextTurn(std::int32_t NomerProv, std::size_t accountCount) {
    const std::int64_t next = static_cast<std::int64_t>(NomerProv) + 1;
    if (next < 0 || next >= static_cast<std::int64_t>(accountCount))
        return 0;
    return static_cast<std::int32_t>(next);
}

Collection SborRezult(SharedState& state, MailTotals& totals, std::int32_t& TikiStorozh,
                      bool AlertSobAktiv, bool trayShown, std::u16string_view unseenLine,
                      const std::function<std::u16string(DateTime)>& TextDataVrem) {
    Collection out;
    if (state.ProverkaIdet.load()) {
        ++TikiStorozh;
        return out;
    }
    out.collected = true;
    // No worker holds a deleted account any more.
    FreeRetiredAccounts(state);

    std::lock_guard lock(state.LettersLock);
    std::int64_t total = 0;
    for (const auto& account : state.ListEm)
        total += account->KolEm;
    out.KolEmVsego =
        static_cast<std::int32_t>(std::clamp<std::int64_t>(total, INT32_MIN, INT32_MAX));
    out.rowCount = state.ListPism.size();

    if (out.KolEmVsego <= 0) {
        out.hideAlert = true;
    } else {
        out.flashTaskbar = !trayShown;
        // The sound follows the total rising, not the letters being new.
        out.playMailSound = totals.KolEmPred < out.KolEmVsego;
        if (!state.ListPismNew.empty()) {
            std::stable_sort(state.ListPism.begin(), state.ListPism.end(),
                             [](const auto& a, const auto& b) { return a->DT < b->DT; });
            for (const auto& letter : state.ListPismNew)
                out.messages.push_back(
                    {LetterAlertText(*letter, TextDataVrem(letter->DT), state.ListEm.size()),
                     letter->UrlVhod, letter->Domain});
            state.ListPismNew.clear();
        }
    }

    if (!AlertSobAktiv && out.KolEmVsego > 0)
        out.trayHint =
            std::u16string(unseenLine) + u": " + FromUtf8(std::to_string(out.KolEmVsego));
    out.blink = out.KolEmVsego > 0 || AlertSobAktiv;
    totals.KolEmVsego = out.KolEmVsego;
    totals.KolEmPred = out.KolEmVsego;
    return out;
}

std::optional<int> BlinkImage(int shownImage, std::int32_t KolEmVsego, bool AlertSobAktiv) {
    if (KolEmVsego <= 0 && !AlertSobAktiv)
        return std::nullopt;
    if (shownImage != 0)
        return 0;
    if (AlertSobAktiv)
        return 12;
    return KolEmVsego < 10 ? KolEmVsego : 10;
}

} // namespace qm::core
