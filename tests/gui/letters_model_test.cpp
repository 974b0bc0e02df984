/*
 * Gives the letters model sender names and subjects that hold control characters and Unicode
 * bidirectional controls. It then checks that every row's From and Subject columns show the
 * cleaned text, and that ToEmail joins login and domain.
 */
#include "notifier/core/shared_state.h"
#include "notifier/ui/letters_model.h"

#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace qm::ui {
namespace {

// A sender's name or subject from a server shows in its row without control characters and
// without anything that could turn the rest of the row round.
TEST(LettersModel, SendersAndSubjectsShowCleaned) {
    struct Row {
        std::u16string field, shown;
    };
    std::vector<Row> rows = {
        {u"Invoice \u202Efdp.exe", u"Invoice fdp.exe"},
        {u"\u2067Bank\u2069 <b>notice</b>", u"Bank <b>notice</b>"},
        {u"two\r\nlines\tand a tab", u"two  lines and a tab"},
    };
    // Tab, CR and LF are left out here because, as the third row shows, each one becomes a space.
    // So "two\r\nlines" turns into "two  lines", with two spaces.
    for (char16_t c = 0; c < 0x20; ++c)
        if (c != u'\t' && c != u'\r' && c != u'\n')
            rows.push_back({std::u16string{u'A', c, u'B'}, u"AB"});
    // DEL and the C1 range are dropped outright, like the other C0 controls.
    for (char16_t c = 0x7F; c <= 0x9F; ++c)
        rows.push_back({std::u16string{u'A', c, u'B'}, u"AB"});
    // These are the bidirectional embedding, override and isolate marks.
    for (const char16_t c :
         {0x202A, 0x202B, 0x202C, 0x202D, 0x202E, 0x2066, 0x2067, 0x2068, 0x2069})
        rows.push_back({std::u16string{u'A', c, u'B'}, u"AB"});

    core::SharedState state;
    for (const Row& row : rows) {
        auto letter = std::make_unique<core::Letter>();
        letter->login = u"ivan";
        letter->domain = u"mail.ru";
        letter->senderName = row.field;
        letter->subject = row.field;
        state.letters.push_back(std::move(letter));
    }
    LettersModel model(state);
    model.setRowCount(static_cast<int>(rows.size()));
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const int r = static_cast<int>(i);
        const QString shown = QString::fromStdU16String(rows[i].shown);
        EXPECT_EQ(model.index(r, LettersModel::From).data().toString(), shown) << i;
        EXPECT_EQ(model.index(r, LettersModel::Subject).data().toString(), shown) << i;
        EXPECT_EQ(model.index(r, LettersModel::ToEmail).data().toString(),
                  QStringLiteral("ivan@mail.ru"));
    }
}

} // namespace
} // namespace qm::ui
