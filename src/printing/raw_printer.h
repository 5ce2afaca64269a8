#pragma once
// The lowest printing layer: a finished ticket (text with ESC/POS control bytes, any byte
// value allowed) handed unchanged to a named printer as one raw job, or written to standard
// output when POS_PRINT_BACKEND asks for it. Backends hold no state; PrintRaw may be called
// from several threads at once (the spooler orders the jobs).
#include <chrono>
#include <iosfwd>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "base/error.h"

namespace pos::printing {

class RawPrinter {
 public:
  virtual ~RawPrinter() = default;
  // `printer` as configured; `document` is sent byte for byte.
  virtual Status PrintRaw(const std::string& printer, std::string_view document) = 0;
};

// "[printer:NAME]\n" when the name is not empty, then the document with nothing after it. Each
// job is written whole before another starts.
class StdoutRawPrinter final : public RawPrinter {
 public:
  StdoutRawPrinter();
  explicit StdoutRawPrinter(std::ostream& out) : out_(&out) {}
  Status PrintRaw(const std::string& printer, std::string_view document) override;

 private:
  std::ostream* out_;
  std::mutex mu_;
};

struct SpoolerOptions {
  std::string lp = "lp";  // looked up in PATH
  std::chrono::milliseconds timeout = std::chrono::seconds(10);
  std::string lpstat = "lpstat";  // asked for the queue's state before each job
};

// Each job goes to the system spooler as `lp -d NAME -o raw --` with the document on standard
// input: an argument vector, no shell, and the name always in the place of -d's value, so no
// configured text can become an option, a file to print or a command. A queue the spooler
// reports as paused or rejecting gets no job: a held receipt or drawer pulse would come out
// unattended when the queue is resumed. Errors name the printer and the cause: a name that is
// blank after normalising or holds control characters, "la impresora X está en pausa", "la
// impresora X no acepta trabajos", a missing `lp`, a non-zero exit (with what lp wrote) or no
// answer within the limit. When the state can't be read the job is sent as usual.
class SpoolerRawPrinter final : public RawPrinter {
 public:
  explicit SpoolerRawPrinter(SpoolerOptions options = {}) : options_(std::move(options)) {}
  Status PrintRaw(const std::string& printer, std::string_view document) override;

 private:
  SpoolerOptions options_;
};

// POS_PRINT_BACKEND, trimmed and lower-cased, equal to "stdout" selects standard output; any
// other value or none selects the spooler. Every stdout choice shares one writer.
std::shared_ptr<RawPrinter> ResolveRawPrinter();

// The name as the spooler is given it: trimmed; "smb://server/share" and "//server/share"
// become "\\server\share" (slashes and backslashes stripped from both ends of the rest, every
// slash turned into a backslash, empty when nothing remains); a name starting with two
// backslashes has its slashes turned; any other name is kept as trimmed.
std::string NormalizePrinterName(std::string_view name);

}  // namespace pos::printing
