/*
 * Answers a download with either an error status or a streamed workbook, a choice that must be
 * made before the first byte goes out.
 */
#include "handler/common/screen/workbook_answer.h"

#include <string>
#include <utility>

#include "base/log.h"
#include "service/report/exports.h"
#include "service/report/workbook.h"

namespace pos::screen {

void AnswerWorkbook(const server::Request& r, server::Response& w,
                    Result<std::shared_ptr<report::SheetWriter>> book, std::string_view filename,
                    std::string_view area, std::string_view what) {
  if (!book) {
    log::Printf("{}: exporting {}: {}", area, what, book.error().Message());
    w.Error(report::kXlsxFailedText, r.Done().Cancelled() ? 503 : 500);
    return;
  }
  w.status = 200;
  w.Set("Content-Disposition", report::AttachmentDisposition(filename));
  w.Stream(std::string(report::kXlsxContentType),
           [sheet = std::move(*book), area = std::string(area)](server::StreamWriter& out) {
             auto sent = sheet->SendTo([&](std::string_view part) { return out.Write(part); });
             if (!sent) {
               log::Printf("{}: sending a workbook: {}", area, sent.error().Message());
               // The 200 is already set, so a failure here can only be shown by cutting the answer
               // off.
               out.Abort();
             }
           });
}

}  // namespace pos::screen
