#pragma once

// What the IMAP harnesses share: the input as text, the bounds they read it with, and the stop on
// a broken promise.
#include "notifier/core/imap/framing.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace qm::fuzz {

// A promise of the code under test; when it breaks, the fuzzer keeps the input.
inline void require(bool ok) {
    if (!ok)
        std::abort();
}

inline std::string_view asText(const std::uint8_t* data, std::size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

// Bounds small enough for the fuzzer's inputs to cross every one of them.
inline core::imap::Limits imapLimits() {
    core::imap::Limits limits;
    limits.maxLiteral = 4096;
    limits.maxLine = 2048;
    limits.maxResponse = 8192;
    limits.maxDepth = 40;
    return limits;
}

} // namespace qm::fuzz
