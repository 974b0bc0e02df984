#include "gui_support.h"
#include "notifier/ui/tray_images.h"

#include <QImage>
#include <QPixmap>
#include <gtest/gtest.h>
#include <map>

namespace qm::test {
namespace {

QImage picture(const QIcon& icon, int size) {
    return icon.pixmap(size).toImage();
}

using core::TrayImage;
using core::unseenImage;

TEST(TrayImages, EachImageKeepsItsOwnPicture) {
    struct Row {
        const char* name;
        TrayImage image;
        TrayImage drawn; // the image it must show
    } rows[] = {
        {"idle envelope", TrayImage::Idle, TrayImage::Idle},
        {"one letter", unseenImage(1), unseenImage(1)},
        {"nine letters", unseenImage(9), unseenImage(9)},
        {"ten or more", TrayImage::TenOrMoreUnseen, TrayImage::TenOrMoreUnseen},
        {"running check", TrayImage::Checking, TrayImage::Checking},
        {"alarm clock", TrayImage::Reminder, TrayImage::Reminder},
        {"below the range", static_cast<TrayImage>(-1), TrayImage::Idle},
        {"past the range", static_cast<TrayImage>(core::kTrayImageCount), TrayImage::Idle},
    };
    ui::TrayImages images;
    // Asked in an order that differs from the slots, so a lookup that filled the wrong slot
    // shows the wrong picture below.
    for (TrayImage image :
         {TrayImage::Reminder, unseenImage(1), TrayImage::Idle, TrayImage::TenOrMoreUnseen})
        (void)images[image];
    for (const Row& row : rows) {
        const QIcon& first = images[row.image];
        for (int size : {16, 22, 32})
            EXPECT_EQ(picture(first, size), picture(ui::trayImage(row.drawn), size))
                << row.name << " at " << size;
        // Drawn once: asked again, it is the very same icon.
        EXPECT_EQ(images[row.image].cacheKey(), first.cacheKey()) << row.name;
    }
}

TEST(TrayImages, TheBlinkingTrayShowsTheSameTwoIconsEveryTick) {
    WindowFixture fixture;
    auto form = fixture.start();
    form->sharedState().options.repeatMailSound = false; // the blink alone, no sound repeats
    form->attention().mailTotals.totalUnseen = 3;
    form->tray().showImage(TrayImage::Idle);

    std::map<TrayImage, qint64> iconOfImage; // the icon each image was shown with, first time
    for (int tick = 0; tick < 6; ++tick) {
        form->tray().blink();
        const TrayImage image = form->tray().image();
        const qint64 key = form->tray().icon().cacheKey();
        const auto [known, added] = iconOfImage.emplace(image, key);
        EXPECT_EQ(known->second, key)
            << "image " << static_cast<int>(image) << " drawn anew at tick " << tick;
    }
    ASSERT_EQ(iconOfImage.size(), 2u);
    EXPECT_EQ(iconOfImage.count(unseenImage(3)), 1u);
    EXPECT_NE(iconOfImage[TrayImage::Idle], iconOfImage[unseenImage(3)]);
}

} // namespace
} // namespace qm::test
