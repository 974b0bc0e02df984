#pragma once

#include <openssl/crypto.h>
#include <string>

namespace qm::platform {

// Overwrites a text that held a secret, spare capacity included, and leaves it empty. Copies the
// string made earlier (a growth, an assignment) are not reached: build secrets in place, with
// their room reserved first.
template <class Char>
void wipeText(std::basic_string<Char>& text) {
    text.resize(text.capacity());
    OPENSSL_cleanse(text.data(), text.size() * sizeof(Char));
    text.clear();
}

// Wipes a text when the scope ends, however it ends.
template <class Char>
class WipeOnExit {
public:
    explicit WipeOnExit(std::basic_string<Char>& text) : text_(text) {}
    ~WipeOnExit() { wipeText(text_); }
    WipeOnExit(const WipeOnExit&) = delete;
    WipeOnExit& operator=(const WipeOnExit&) = delete;

private:
    std::basic_string<Char>& text_;
};

} // namespace qm::platform
