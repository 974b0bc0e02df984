// Writes the built-in Russian table as a language file, so the shipped file and the table
// the notifier carries are made from one source.
#include "notifier/core/language.h"

#include <cstdio>
#include <fstream>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT.lng\n", argv[0]);
        return 2;
    }
    const std::string bytes = qm::core::lngFileBytes(qm::core::builtInLines(0));
    std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out) {
        std::fprintf(stderr, "%s: cannot write %s\n", argv[0], argv[1]);
        return 1;
    }
    return 0;
}
