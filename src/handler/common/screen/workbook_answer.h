#pragma once
// A workbook written to its file by a download route, sent as the answer: 503 when it was
// dropped because nobody waits for it any more, 500 when it could not be written, else the file
// streamed as an attachment (cut off if sending fails midway).
#include <memory>
#include <string_view>

#include "base/error.h"
#include "server/http.h"

namespace pos::report {
class SheetWriter;
}

namespace pos::screen {

// The log lines read "<area>: exporting <what>: ..." and "<area>: sending a workbook: ...".
void AnswerWorkbook(const server::Request& r, server::Response& w,
                    Result<std::shared_ptr<report::SheetWriter>> book, std::string_view filename,
                    std::string_view area, std::string_view what);

}  // namespace pos::screen
