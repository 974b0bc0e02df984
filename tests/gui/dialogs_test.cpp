/*
 * Checks the message dialogs as a user sees them. A notice and a question pad their text with
 * spaces, and a question returns the answer that was pressed. Text that looks like HTML appears as
 * written. ModalAnswerer and whenModal answer each modal dialog by polling, so these blocking
 * calls return.
 */
#include "gui_support.h"
#include "notifier/ui/dialogs.h"

#include <QLabel>
#include <gtest/gtest.h>

namespace qm::test {
namespace {

TEST(Dialogs, MessagesArePaddedAndQuestionsReturnTheAnswer) {
    // One side of the padding: 15 spaces before the message and 15 after.
    const QString pad(15, QLatin1Char(' '));
    {
        ModalAnswerer answerer;
        ui::showNotice(nullptr, QStringLiteral("Внимание"), QStringLiteral("Готово"), false);
        ASSERT_EQ(answerer.texts.size(), 1);
        EXPECT_EQ(answerer.texts.front(), pad + QStringLiteral("Готово") + pad);
    }
    // Each answer is tried in turn; askYesNo must return the button the answerer chose.
    for (const bool yes : {true, false}) {
        ModalAnswerer answerer(yes);
        EXPECT_EQ(
            ui::askYesNo(nullptr, QStringLiteral("Внимание"), QStringLiteral("Удалить?"), true),
            yes);
        ASSERT_EQ(answerer.texts.size(), 1);
        EXPECT_EQ(answerer.texts.front(), pad + QStringLiteral("Удалить?") + pad);
    }
}

// Messages and the password question carry language lines and names from outside: whatever
// looks like HTML in them shows as written.
TEST(Dialogs, TextsThatLookLikeHtmlShowAsWritten) {
    const QString markup = QStringLiteral("<h1 style=\"color:red\">X</h1><img src=\"x.png\">");
    const std::function<void()> opens[] = {
        [&] { ui::showNotice(nullptr, QStringLiteral("Внимание"), markup, true); },
        [&] { ui::askYesNo(nullptr, QStringLiteral("Внимание"), markup, false); },
        [&] { ui::passwordDialog(nullptr, QStringLiteral("Пароль"), markup); },
    };
    for (const auto& open : opens) {
        QStringList shown;
        // Set up before open() because the dialog blocks in its own loop; the callback records
        // matching labels, then rejects the dialog so open() returns.
        whenModal([&](QDialog* dialog) {
            for (const QLabel* label : dialog->findChildren<QLabel*>())
                if (label->text().contains(markup))
                    shown << rendered(label->text(), label->textFormat());
            dialog->reject();
        });
        open();
        // Exactly one label shows the message.
        ASSERT_EQ(shown.size(), 1);
        EXPECT_TRUE(shown.front().contains(markup)) << shown.front().toStdString();
    }
}

} // namespace
} // namespace qm::test
