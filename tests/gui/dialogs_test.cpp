#include "gui_support.h"
#include "notifier/ui/dialogs.h"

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

} // namespace
} // namespace qm::test
