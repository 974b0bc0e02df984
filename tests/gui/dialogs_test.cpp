#include "gui_support.h"
#include "notifier/ui/dialogs.h"

#include <QLabel>
#include <gtest/gtest.h>

namespace qm::test {
namespace {

TEST(Dialogs, MessagesArePaddedAndQuestionsReturnTheAnswer) {
    const QString pad(15, QLatin1Char(' '));
    {
        ModalAnswerer answerer;
        ui::SoobVnimanie(nullptr, QStringLiteral("Внимание"), QStringLiteral("Готово"), false);
        ASSERT_EQ(answerer.texts.size(), 1);
        EXPECT_EQ(answerer.texts.front(), pad + QStringLiteral("Готово") + pad);
    }
    for (const bool yes : {true, false}) {
        ModalAnswerer answerer(yes);
        EXPECT_EQ(
            ui::VoprosDaNet(nullptr, QStringLiteral("Внимание"), QStringLiteral("Удалить?"), true),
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
        [&] { ui::SoobVnimanie(nullptr, QStringLiteral("Внимание"), markup, true); },
        [&] { ui::VoprosDaNet(nullptr, QStringLiteral("Внимание"), markup, false); },
        [&] { ui::PasswordDialog(nullptr, QStringLiteral("Пароль"), markup); },
    };
    for (const auto& open : opens) {
        QStringList shown;
        WhenModal([&](QDialog* dialog) {
            for (const QLabel* label : dialog->findChildren<QLabel*>())
                if (label->text().contains(markup))
                    shown << Rendered(label->text(), label->textFormat());
            dialog->reject();
        });
        open();
        ASSERT_EQ(shown.size(), 1);
        EXPECT_TRUE(shown.front().contains(markup)) << shown.front().toStdString();
    }
}

} // namespace
} // namespace qm::test
