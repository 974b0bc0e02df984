/*
 * Finds where one complete IMAP response ends in a receive buffer, following literals announced by
 * "{n}" at line ends. The scan resumes from a FrameCursor: segmentStart is the start of the
 * current line or the byte after a literal, and scanned is how far the LF search has already gone.
 * As a result, a buffer that grows between calls is not searched twice. The result is Complete
 * with the end offset, an Error with a kind and offset, or neither, with a cursor to pass back
 * once more bytes arrive. Line length, literal size and total size are checked against the limits
 * at each line.
 */
#include "framing.h"

#include <algorithm>
#include <cstring>

namespace qm::core::imap {
namespace {

Frame failedFrame(ParseErrorKind kind, std::size_t offset, const char* expected) {
    Frame f;
    f.status = FrameStatus::Error;
    f.error = {kind, offset, expected};
    return f;
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

} // namespace

Frame frameResponse(std::string_view buffer, const Limits& limits, FrameCursor from) {
    std::size_t segment = from.segmentStart;
    std::size_t scan = std::max(from.scanned, segment);
    for (;;) {
        // segment past the buffer's end means the announced literal has not fully arrived yet.
        if (segment > buffer.size() || scan >= buffer.size()) {
            // Inside a literal or at a line's end: nothing to look at until more bytes come.
            Frame f;
            f.resume = {segment, std::max(scan, segment)};
            return f;
        }
        const void* found = std::memchr(buffer.data() + scan, '\n', buffer.size() - scan);
        if (found == nullptr) {
            // With no LF yet, a partial line already longer than maxLine plus its CR fails at once
            // rather than waiting for more bytes.
            if (buffer.size() - segment > limits.maxLine + 1)
                return failedFrame(ParseErrorKind::LineTooLong, segment + limits.maxLine, "CRLF");
            if (buffer.size() > limits.maxResponse)
                return failedFrame(ParseErrorKind::ResponseTooBig, limits.maxResponse, "CRLF");
            Frame f;
            f.resume = {segment, buffer.size()};
            return f;
        }
        const std::size_t lf =
            static_cast<std::size_t>(static_cast<const char*>(found) - buffer.data());
        // The bounds first, as a buffer cut short before this LF would have hit them already.
        if (lf - segment > limits.maxLine + 1)
            return failedFrame(ParseErrorKind::LineTooLong, segment + limits.maxLine, "CRLF");
        if (lf > limits.maxResponse)
            return failedFrame(ParseErrorKind::ResponseTooBig, limits.maxResponse, "CRLF");
        // A bare LF is refused, including one at the very start of a segment, where no CR can
        // precede it.
        if (lf == segment || buffer[lf - 1] != '\r')
            return failedFrame(ParseErrorKind::Unexpected, lf, "CR before LF");
        const std::size_t cr = lf - 1;
        if (cr - segment > limits.maxLine)
            return failedFrame(ParseErrorKind::LineTooLong, segment + limits.maxLine, "CRLF");
        if (lf + 1 > limits.maxResponse)
            return failedFrame(ParseErrorKind::ResponseTooBig, limits.maxResponse, "CRLF");

        // A line that ends in {n} goes on after n bytes of literal.
        std::size_t open = cr;
        // Digits before "}" are scanned backwards from the CR. At least one digit and a "{" inside
        // the line are needed, so "{}" ends the line as plain text.
        if (cr > segment && buffer[cr - 1] == '}') {
            std::size_t i = cr - 1;
            while (i > segment && isDigit(buffer[i - 1]))
                --i;
            if (i < cr - 1 && i > segment && buffer[i - 1] == '{')
                open = i - 1;
        }
        if (open == cr)
            return {FrameStatus::Complete, lf + 1, {}, {}};

        std::size_t size = 0;
        // The digits run from just after "{" to just before "}". Checking after each digit stops
        // size from growing past maxLiteral.
        for (std::size_t i = open + 1; i < cr - 1; ++i) {
            size = size * 10 + static_cast<std::size_t>(buffer[i] - '0');
            if (size > limits.maxLiteral)
                return failedFrame(ParseErrorKind::LiteralTooBig, open, "a smaller literal");
        }
        // The check is written as a subtraction so that the sum cannot overflow. Since lf + 1 was
        // already checked against maxResponse, the subtraction cannot go below zero.
        if (size > limits.maxResponse - (lf + 1))
            return failedFrame(ParseErrorKind::ResponseTooBig, open, "a smaller literal");
        // The text after the literal continues the same response. For "* 1 FETCH (BODY[]
        // {3}\r\nabc)\r\n", segment moves 3 bytes past the first LF to ")", and the next CRLF
        // completes the response.
        segment = lf + 1 + size;
        scan = segment;
    }
}

} // namespace qm::core::imap
