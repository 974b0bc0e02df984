#include "notifier/core/base64.h"
#include "notifier/core/password_hash.h"
#include "notifier/core/text.h"

#include <gtest/gtest.h>
#include <numeric>

namespace qm::core {
namespace {

// PBKDF2 at its full iteration count takes a noticeable fraction of a second: keep the number
// of hash computations here small.

std::vector<std::uint8_t> countingSalt() {
    // A fixed 16-byte salt 0, 1, …, 15 makes the hash reproducible against the known vector.
    std::vector<std::uint8_t> salt(16);
    std::iota(salt.begin(), salt.end(), 0);
    return salt;
}

// Computed independently: PBKDF2-HMAC-SHA-256("Пароль-1" as UTF-16LE, salt 00..0F, 600000, 32).
const std::u16string kKnownHash =
    u"\u0001AAECAwQFBgcICQoLDA0ODw==$QfmZAobykJabdrYjGD4dG8262ALmn/2PSRF1BvPYUck=";

TEST(PasswordHash, KnownVectorOverUtf16LeBytes) {
    EXPECT_EQ(hashStartupPassword(u"Пароль-1", countingSalt()), kKnownHash);
}

// Empty stored text means no password, so only an empty answer passes. Plain stored text is
// compared exactly and case matters. A value with the mark must split into a salt of
// kStartupSaltSize and a digest of kStartupDigestSize, or it never matches, even with the right
// password.
TEST(PasswordHash, MatchingRules) {
    struct Row {
        const char* name;
        std::u16string stored, given;
        bool matches;
    };
    const Row rows[] = {
        {"no password, empty answer", u"", u"", true},
        {"no password, any answer", u"", u"x", false},
        {"hash, right answer", kKnownHash, u"Пароль-1", true},
        {"hash, case differs", kKnownHash, u"пароль-1", false},
        {"clear from an older file", u"old pass", u"old pass", true},
        {"clear, wrong answer", u"old pass", u"old pas", false},
        {"clear, empty answer", u"old pass", u"", false},
        {"mark alone", u"\u0001", u"", false},
        {"no dollar", u"\u0001AAECAwQFBgcICQoLDA0ODw==", u"", false},
        {"salt of 15 bytes",
         u"\u0001AAECAwQFBgcICQoLDA0O$QfmZAobykJabdrYjGD4dG8262ALmn/2PSRF1BvPYUck=", u"Пароль-1",
         false},
        {"digest cut", u"\u0001AAECAwQFBgcICQoLDA0ODw==$QfmZAobykJabdrYjGD4dG8262ALmn/2PSRF1",
         u"Пароль-1", false},
        {"second dollar", kKnownHash + u"$", u"Пароль-1", false},
        {"not Base64",
         u"\u0001AAECAwQFBgcICQoLDA0OD!==$QfmZAobykJabdrYjGD4dG8262ALmn/2PSRF1BvPYUck=",
         u"Пароль-1", false},
    };
    for (const auto& r : rows)
        EXPECT_EQ(startupPasswordMatches(r.stored, r.given), r.matches) << r.name;
}

// Two hashes of the same password differ because each call draws a new salt, yet each still
// verifies.
TEST(PasswordHash, FreshSaltEachTime) {
    const std::u16string a = hashStartupPassword(u"secret");
    const std::u16string b = hashStartupPassword(u"secret");
    ASSERT_TRUE(isHashedStartupPassword(a));
    EXPECT_NE(a, b);
    const auto dollar = a.find(u'$');
    ASSERT_NE(dollar, std::u16string::npos);
    // substr(1, dollar - 1) skips the mark and stops before the '$', leaving only the salt text.
    EXPECT_EQ(base64Decode(a.substr(1, dollar - 1))->size(), kStartupSaltSize);
    EXPECT_EQ(base64Decode(a.substr(dollar + 1))->size(), kStartupDigestSize);
    EXPECT_TRUE(startupPasswordMatches(b, u"secret"));
}

// Round trips show the padding: 1 byte takes "==" and 2 bytes take "=". The 0xFF 0xFE pair checks
// high bytes and the '/' character of the alphabet.
TEST(Base64, EncodesAndDecodesWithPadding) {
    struct Row {
        std::string bytes;
        std::u16string text;
    } rows[] = {
        {"", u""}, {"f", u"Zg=="}, {"fo", u"Zm8="}, {"foo", u"Zm9v"}, {"\xff\xfe", u"//4="}};
    for (const auto& r : rows) {
        const std::vector<std::uint8_t> bytes(r.bytes.begin(), r.bytes.end());
        EXPECT_EQ(base64Encode(bytes), r.text);
        EXPECT_EQ(base64Decode(r.text), bytes);
    }
}

// Each text breaks a different rule: padding too short or too long, padding alone, data after
// padding, a trailing newline, a non-ASCII letter, an inner space, or a second group after
// padding.
TEST(Base64, RefusesWhatIsNotStrictBase64) {
    for (const std::u16string text :
         {u"Zg=", u"Z===", u"====", u"Zg=a", u"Zm9v\n", u"Zm9\u00fc", u"Zm 9", u"Zm9vZg==Zm9v"})
        EXPECT_EQ(base64Decode(text), std::nullopt) << toUtf8(text);
}

} // namespace
} // namespace qm::core
