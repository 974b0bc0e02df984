#pragma once

#include <cstdint>
#include <optional>

namespace qm::core {

// The pictures of the tray icon. The values 1 to 9 are the red envelope with that count of unseen
// letters; the end-to-end run reads the number as it stands.
enum class TrayImage : int {
    Idle = 0, // the blue envelope
    TenOrMoreUnseen = 10,
    Checking = 11, // the yellow envelope of a running check
    Reminder = 12, // the envelope with an alarm clock
};
inline constexpr int kTrayImageCount = 13;

// The red envelope for that many unseen letters: the count up to nine, then one picture for ten
// or more; a count below one gives the idle envelope.
constexpr TrayImage unseenImage(std::int32_t unseen) {
    if (unseen < 1)
        return TrayImage::Idle;
    return static_cast<TrayImage>(unseen < 10 ? unseen : 10);
}

// The count drawn on an image (1 to 9); unset for an image without a digit.
constexpr std::optional<int> countOnImage(TrayImage image) {
    const int n = static_cast<int>(image);
    if (n >= 1 && n <= 9)
        return n;
    return std::nullopt;
}

constexpr bool showsUnseenLetters(TrayImage image) {
    const int n = static_cast<int>(image);
    return n >= 1 && n <= 10;
}

// The image of one blink tick: unset when nothing is unseen and no reminder waits (the blinking
// stops and the idle image shows); otherwise the other half of the blink: the idle envelope
// after anything else, then the clock for a waiting reminder or the count.
constexpr std::optional<TrayImage> blinkImage(TrayImage shownImage, std::int32_t totalUnseen,
                                              bool reminderPending) {
    if (totalUnseen <= 0 && !reminderPending)
        return std::nullopt;
    if (shownImage != TrayImage::Idle)
        return TrayImage::Idle;
    if (reminderPending)
        return TrayImage::Reminder;
    return unseenImage(totalUnseen);
}

} // namespace qm::core
