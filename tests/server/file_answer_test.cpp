/*
 * Pins how a file request is answered from its headers and a few facts about the file: its size,
 * modification time and two tags. DecideFileAnswer is given those values directly and returns a
 * status, headers and the offset and length to send, so no file is opened here. The date functions
 * it depends on for comparisons by time are also tested alone, with the same instant written in
 * several forms.
 */
#include "server/file_answer.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace pos::server {
namespace {

// Sun, 06 Nov 1994 08:49:37 GMT.
constexpr int64_t kModified = 784111777;
// These three lie one second apart around kModified, so the date rules are tested right at their
// boundary.
const char kSame[] = "Sun, 06 Nov 1994 08:49:37 GMT";
const char kLater[] = "Sun, 06 Nov 1994 08:49:38 GMT";
const char kEarlier[] = "Sun, 06 Nov 1994 08:49:36 GMT";

TEST(FileAnswerTest, ConditionalsComeBeforeTheRangeAndOnlyOneRangeIsCut) {
  // The second tag belongs to the file's other form. If-None-Match accepts either tag, while
  // If-Range takes only the first.
  const FileFacts facts{120, kModified, "\"abc\"", "\"abc-gz\""};
  struct Case {
    std::vector<std::pair<std::string, std::string>> headers;
    int status;
    std::string content_range;  // "" when none
    // Compared only for 200 and 206; the other rows' values are not looked at.
    uint64_t offset, length;
  };
  // Both ends of a range are included, so 0-9 is 10 bytes. A suffix counts from the end: -5 of 120
  // starts at 115, and -500 is cut to the whole file but still answers 206. The last byte is 119,
  // so a range starting at 120 gets 416, whereas a malformed one such as 9-0 is ignored and gets
  // 200. Tags outrank dates: a matching If-Match makes a failing If-Unmodified-Since irrelevant.
  const Case cases[] = {
      {{}, 200, "", 0, 120},
      // Single ranges, cut to the file.
      {{{"Range", "bytes=0-9"}}, 206, "bytes 0-9/120", 0, 10},
      {{{"Range", "bytes=0-0"}}, 206, "bytes 0-0/120", 0, 1},
      {{{"Range", "bytes=110-"}}, 206, "bytes 110-119/120", 110, 10},
      {{{"Range", "bytes=-5"}}, 206, "bytes 115-119/120", 115, 5},
      {{{"Range", "bytes=-500"}}, 206, "bytes 0-119/120", 0, 120},
      {{{"Range", "bytes=100-500"}}, 206, "bytes 100-119/120", 100, 20},
      {{{"Range", "BYTES = 3 - 4"}}, 206, "bytes 3-4/120", 3, 2},
      // Nothing of the range lies in the file.
      {{{"Range", "bytes=120-"}}, 416, "bytes */120", 0, 0},
      {{{"Range", "bytes=500-600"}}, 416, "bytes */120", 0, 0},
      {{{"Range", "bytes=-0"}}, 416, "bytes */120", 0, 0},
      // Several ranges, or a header that is not one byte range: the whole file.
      {{{"Range", "bytes=0-1,5-6"}}, 200, "", 0, 120},
      {{{"Range", "bytes=9-0"}}, 200, "", 0, 120},
      {{{"Range", "items=0-9"}}, 200, "", 0, 120},
      {{{"Range", "bytes=abc"}}, 200, "", 0, 120},
      {{{"Range", "bytes=-"}}, 200, "", 0, 120},
      // If-Range: the range only of the version the client holds (strong tag or exact date).
      {{{"Range", "bytes=0-9"}, {"If-Range", "\"abc\""}}, 206, "bytes 0-9/120", 0, 10},
      {{{"Range", "bytes=0-9"}, {"If-Range", "\"old\""}}, 200, "", 0, 120},
      {{{"Range", "bytes=0-9"}, {"If-Range", "W/\"abc\""}}, 200, "", 0, 120},
      {{{"Range", "bytes=0-9"}, {"If-Range", "\"abc-gz\""}}, 200, "", 0, 120},
      {{{"Range", "bytes=0-9"}, {"If-Range", kSame}}, 206, "bytes 0-9/120", 0, 10},
      {{{"Range", "bytes=0-9"}, {"If-Range", kLater}}, 200, "", 0, 120},
      // If-Modified-Since by date order, in each form of date.
      {{{"If-Modified-Since", kSame}}, 304, "", 0, 120},
      {{{"If-Modified-Since", kLater}}, 304, "", 0, 120},
      {{{"If-Modified-Since", "Sunday, 06-Nov-94 09:00:00 GMT"}}, 304, "", 0, 120},
      {{{"If-Modified-Since", "Sun Nov  6 09:00:00 1994"}}, 304, "", 0, 120},
      {{{"If-Modified-Since", kEarlier}}, 200, "", 0, 120},
      {{{"If-Modified-Since", "ayer"}}, 200, "", 0, 120},
      {{{"If-Modified-Since", kLater}, {"Range", "bytes=0-9"}}, 304, "", 0, 120},
      {{{"If-Modified-Since", kEarlier}, {"Range", "bytes=0-9"}}, 206, "bytes 0-9/120", 0, 10},
      // If-None-Match: either form's tag, weakly; it overrides the date.
      {{{"If-None-Match", "\"abc\""}}, 304, "", 0, 120},
      {{{"If-None-Match", "\"x\", W/\"abc-gz\""}}, 304, "", 0, 120},
      {{{"If-None-Match", "*"}}, 304, "", 0, 120},
      {{{"If-None-Match", "\"x\""}, {"If-Modified-Since", kLater}}, 200, "", 0, 120},
      {{{"If-None-Match", "\"abc\""}, {"Range", "bytes=0-9"}}, 304, "", 0, 120},
      // Preconditions: a strong tag of this version, or no change since the date.
      {{{"If-Match", "\"abc\""}, {"Range", "bytes=0-9"}}, 206, "bytes 0-9/120", 0, 10},
      {{{"If-Match", "*"}}, 200, "", 0, 120},
      {{{"If-Match", "\"x\""}}, 412, "", 0, 120},
      {{{"If-Match", "W/\"abc\""}}, 412, "", 0, 120},
      {{{"If-Match", "\"abc\""}, {"If-Unmodified-Since", kEarlier}}, 200, "", 0, 120},
      {{{"If-Unmodified-Since", kEarlier}}, 412, "", 0, 120},
      {{{"If-Unmodified-Since", kSame}}, 200, "", 0, 120},
  };
  for (const auto& c : cases) {
    Headers h;
    std::string trace;
    for (const auto& [k, v] : c.headers) {
      h.emplace(k, v);
      trace += k + ": " + v + "; ";
    }
    SCOPED_TRACE(trace);
    const FileAnswer a = DecideFileAnswer(h, facts);
    EXPECT_EQ(a.status, c.status);
    auto range = a.headers.find("Content-Range");
    // A missing header reads as "", so an unwanted Content-Range on a 200 fails as well.
    EXPECT_EQ(range == a.headers.end() ? "" : range->second, c.content_range);
    if (c.status == 200 || c.status == 206) {
      EXPECT_EQ(a.offset, c.offset);
      EXPECT_EQ(a.length, c.length);
    }
    // Both headers are expected on every status, 304, 412 and 416 included.
    EXPECT_EQ(a.headers.find("Last-Modified")->second, kSame);
    EXPECT_EQ(a.headers.find("Accept-Ranges")->second, "bytes");
  }
}

TEST(FileAnswerTest, AnEmptyFileHasNoRangeToGive) {
  const FileFacts empty{0, kModified, "\"e\"", ""};
  // With no bytes at all even a suffix range has nothing to give, unlike the oversized suffix on
  // the 120-byte file.
  for (const char* range : {"bytes=0-0", "bytes=-1", "bytes=0-"}) {
    Headers h{{"Range", range}};
    const FileAnswer a = DecideFileAnswer(h, empty);
    EXPECT_EQ(a.status, 416) << range;
    EXPECT_EQ(a.headers.find("Content-Range")->second, "bytes */0") << range;
  }
  EXPECT_EQ(DecideFileAnswer({}, empty).status, 200);
}

TEST(HTTPDateTest, ThreeFormsReadAndOneIsWritten) {
  EXPECT_EQ(HTTPDate(kModified), kSame);
  struct Case {
    const char* text;
    std::optional<int64_t> unix;
  };
  // Two-digit years are placed in a century: 94 reads as 1994 and 26 as 2026. Spaces around the
  // text are dropped, but other trailing text is refused, and the first form must end in GMT. The
  // day is checked against its month, so 31 Feb gives no value.
  const Case cases[] = {
      {kSame, kModified},
      {"  Sun, 06 Nov 1994 08:49:37 GMT ", kModified},
      {"Sunday, 06-Nov-94 08:49:37 GMT", kModified},
      {"Thursday, 01-Jan-26 00:00:00 GMT", 1767225600},
      {"Sun Nov  6 08:49:37 1994", kModified},
      {"Sun, 06 Nov 1994 08:49:37", std::nullopt},
      {"Sun, 06 Nov 1994 08:49:37 GMT extra", std::nullopt},
      {"Sun, 06 Nvm 1994 08:49:37 GMT", std::nullopt},
      {"Sun, 31 Feb 1994 08:49:37 GMT", std::nullopt},
      {"Sun, 06 Nov 1994 25:49:37 GMT", std::nullopt},
      {"1994-11-06T08:49:37Z", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseHTTPDate(c.text), c.unix) << c.text;
}

}  // namespace
}  // namespace pos::server
