/*
 * Drives frameResponse, which finds the end of the first whole IMAP response in a buffer. It
 * follows literals across lines and applies limits on line, literal and response size. One table
 * of rows is checked on the whole buffer and also fed in one byte at a time with the cursor handed
 * back, so both paths must agree on status, length and error offset.
 */
#include "notifier/core/imap/framing.h"

#include <gtest/gtest.h>

namespace qm::core::imap {
namespace {

using K = ParseErrorKind;
using namespace std::string_literals;

// Small limits let the rows reach each bound with short text: literals up to 16 bytes, lines up to
// 40 characters without the CRLF, and whole responses up to 64 bytes.
Limits small() {
    Limits l;
    l.maxLiteral = 16;
    l.maxLine = 40;
    l.maxResponse = 64;
    return l;
}

// length is checked only for Complete rows, and kind and offset only for Error rows.
struct Row {
    const char* name;
    std::string buffer;
    FrameStatus status;
    std::size_t length = 0; // Complete
    K kind = K::Unexpected; // Error
    std::size_t offset = 0;
};

void check(const Row& row, const Frame& f) {
    ASSERT_EQ(f.status, row.status);
    if (row.status == FrameStatus::Complete) {
        EXPECT_EQ(f.length, row.length);
    }
    if (row.status == FrameStatus::Error) {
        EXPECT_EQ(f.error.kind, row.kind);
        EXPECT_EQ(f.error.offset, row.offset);
    }
}

const std::vector<Row>& rows() {
    // In the literal row, the line up to {5} with its CRLF is 23 bytes, the five literal bytes
    // make 28 and the closing line makes 31, leaving the trailing x unread. Braces count as a
    // literal only at the end of a line and with only digits inside. Error offsets point at the
    // first byte past the line limit, or at the brace of the literal that breaks a limit. For the
    // response limit that is the third brace at 50, since the first two literals already bring the
    // response to 49 bytes.
    static const std::vector<Row> rows = {
        {"one line", "* 3 EXISTS\r\n", FrameStatus::Complete, 12},
        {"first of two", "* 3 EXISTS\r\n* 0 RECENT\r\n", FrameStatus::Complete, 12},
        {"empty line", "\r\n", FrameStatus::Complete, 2},
        {"literal joins lines", "* 1 FETCH (BODY[] {5}\r\nhe\r\no)\r\nx", FrameStatus::Complete,
         31},
        {"two literals", "* X {1}\r\na {2}\r\nbc)\r\n", FrameStatus::Complete, 21},
        {"literal holding a brace line", "* X {5}\r\n{9}\r\n\r\n", FrameStatus::Complete, 16},
        {"literal at the limit", "* X {16}\r\n0123456789abcdef\r\n", FrameStatus::Complete, 28},
        {"empty literal", "* X {0}\r\n\r\n", FrameStatus::Complete, 11},
        {"braces not at the end", "* OK {5} left\r\n", FrameStatus::Complete, 15},
        {"braces without digits", "* OK {}\r\n", FrameStatus::Complete, 9},
        {"braces with a letter", "* OK {5a}\r\n", FrameStatus::Complete, 11},
        {"brace line that is only the size", "{2}\r\nab\r\n", FrameStatus::Complete, 9},
        {"no line end yet", "* 3 EXI", FrameStatus::NeedMore},
        {"CR without LF yet", "* 3 EXISTS\r", FrameStatus::NeedMore},
        {"literal not all here", "* X {5}\r\nhel", FrameStatus::NeedMore},
        {"literal here, line end not", "* X {2}\r\nab)", FrameStatus::NeedMore},
        {"empty buffer", "", FrameStatus::NeedMore},
        {"bare LF", "* 3 EXISTS\n", FrameStatus::Error, 0, K::Unexpected, 10},
        {"LF first", "\n", FrameStatus::Error, 0, K::Unexpected, 0},
        {"line at the limit", "* " + std::string(38, 'x') + "\r\n", FrameStatus::Complete, 42},
        {"line above the limit", "* " + std::string(39, 'x') + "\r\n", FrameStatus::Error, 0,
         K::LineTooLong, 40},
        {"endless line", std::string(200, 'x'), FrameStatus::Error, 0, K::LineTooLong, 40},
        {"too long before a bare LF", std::string(45, 'x') + "\n", FrameStatus::Error, 0,
         K::LineTooLong, 40},
        {"literal refused on its size alone", "* X {17}\r\n", FrameStatus::Error, 0,
         K::LiteralTooBig, 4},
        {"huge literal refused on its size alone", "* X {99999999999999999999999}\r\n",
         FrameStatus::Error, 0, K::LiteralTooBig, 4},
        {"literals adding up above the response limit",
         "* X {16}\r\n0123456789abcdef {16}\r\n0123456789abcdef {16}\r\n", FrameStatus::Error, 0,
         K::ResponseTooBig, 50},
    };
    return rows;
}

TEST(Framing, WholeBuffer) {
    for (const auto& row : rows()) {
        SCOPED_TRACE(row.name);
        check(row, frameResponse(row.buffer, small()));
    }
}

// Bytes trickle in one at a time; handing the cursor back must give the same answer as the
// whole buffer, and no earlier answer than Complete once the response is there.
TEST(Framing, ByteByByteWithCursorAgreesWithWholeBuffer) {
    // Each pass gives frameResponse a longer prefix and the resume point from the last NeedMore,
    // so the framer must neither lose state nor count bytes twice. The loop stops at the first
    // other status, which check then compares with the whole-buffer answer.
    for (const auto& row : rows()) {
        SCOPED_TRACE(row.name);
        FrameCursor cursor;
        Frame f;
        for (std::size_t n = 0; n <= row.buffer.size(); ++n) {
            f = frameResponse(std::string_view(row.buffer).substr(0, n), small(), cursor);
            if (f.status != FrameStatus::NeedMore)
                break;
            cursor = f.resume;
        }
        check(row, f);
    }
}

// The first line and its literal take 14 bytes, and the line goes on past 20 with no CRLF yet. The
// response limit therefore fails before the line ends, so bytes after a literal count toward it,
// not only literal sizes.
TEST(Framing, ResponseLimitCountsLinesToo) {
    Limits l = small();
    l.maxResponse = 20;
    const Frame f = frameResponse("* X {5}\r\nhello " + std::string(10, 'y'), l);
    ASSERT_EQ(f.status, FrameStatus::Error);
    EXPECT_EQ(f.error.kind, K::ResponseTooBig);
}

} // namespace
} // namespace qm::core::imap
