#pragma once

#include "letter.h"
#include "notifier/core/imap/low_level_parser.h"

#include <optional>
#include <vector>

namespace qm::core {

// What a server's BODYSTRUCTURE tells about a letter's text, so that only the text parts are
// fetched. The parts are the ones ListTextParts finds in the letter's bytes, in the same order
// and with the same sections.
struct LetterStructure {
    bool multipart = false; // the top part is a multipart (its prologue is the text when no
                            // part is)
    std::vector<TextPartInfo> textParts;
    friend bool operator==(const LetterStructure&, const LetterStructure&) = default;
};

// Reads a BODYSTRUCTURE value as the fetch parser keeps it. Nothing when the value is not a
// body structure. Multiparts nested deeper than a letter reader would follow are not walked;
// missing extension data counts as "no disposition".
std::optional<LetterStructure> readLetterStructure(const imap::Value& structure);

} // namespace qm::core
