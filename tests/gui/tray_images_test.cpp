#include "gui_support.h"
#include "notifier/ui/tray_images.h"

#include <QImage>
#include <QPixmap>
#include <QSystemTrayIcon>
#include <gtest/gtest.h>
#include <map>

namespace qm::test {
namespace {

QImage picture(const QIcon& icon, int size) {
    return icon.pixmap(size).toImage();
}

TEST(TrayImages, EachIndexKeepsItsOwnPicture) {
    struct Row {
        const char* name;
        int index;
        int drawn; // the image it must show
    } rows[] = {
        {"idle envelope", 0, 0},    {"one letter", 1, 1},      {"nine letters", 9, 9},
        {"ten or more", 10, 10},    {"running check", 11, 11}, {"alarm clock", 12, 12},
        {"below the range", -1, 0}, {"past the range", 13, 0},
    };
    ui::TrayImages images;
    // Asked in an order that differs from the slots, so a lookup that filled the wrong slot
    // shows the wrong picture below.
    for (int index : {12, 1, 0, 10})
        (void)images[index];
    for (const Row& row : rows) {
        const QIcon& first = images[row.index];
        for (int size : {16, 22, 32})
            EXPECT_EQ(picture(first, size), picture(ui::trayImage(row.drawn), size))
                << row.name << " at " << size;
        // Drawn once: asked again, it is the very same icon.
        EXPECT_EQ(images[row.index].cacheKey(), first.cacheKey()) << row.name;
    }
}

TEST(TrayImages, TheBlinkingTrayShowsTheSameTwoIconsEveryTick) {
    WindowFixture fixture;
    auto form = fixture.start();
    form->sharedState().options.repeatMailSound = false; // the blink alone, no sound repeats
    form->mailTotals.totalUnseen = 3;
    form->showTrayImage(0);

    std::map<int, qint64> iconOfImage; // the icon each image was shown with, first time
    for (int tick = 0; tick < 6; ++tick) {
        form->onBlinkTick();
        const int image = form->trayImageShown();
        const qint64 key = form->trayIcon->icon().cacheKey();
        const auto [known, added] = iconOfImage.emplace(image, key);
        EXPECT_EQ(known->second, key) << "image " << image << " drawn anew at tick " << tick;
    }
    ASSERT_EQ(iconOfImage.size(), 2u);
    EXPECT_EQ(iconOfImage.count(3), 1u);
    EXPECT_NE(iconOfImage[0], iconOfImage[3]);
}

} // namespace
} // namespace qm::test
