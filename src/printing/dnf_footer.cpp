// The footer of non-fiscal documents: the stamp picture as a raster image and the lines of the
// tax authority's resolution.
#include <fmt/core.h>

#include "base/text.h"
#include "printing/dnf_footer.h"
#include "printing/paper_text.h"
#include "printing/paper_writer.h"
#include "printing/printer.h"
#include "printing/raster.h"
#include "printing/stamp_image.h"

namespace pos::printing {

Result<std::string> DnfPDF417ESCPosFor(const config::Config* cfg) {
  const std::string& png = StampPNG();
  if (png.empty()) return Fail("pdf417 embebido no disponible");
  const int max_width = cfg && cfg->printing.paper_width_mm >= 80 ? 576 : 384;
  auto raster = EscposRasterImage(png, max_width);
  if (!raster) return raster;
  return std::string("\x1b\x61\x01", 3) + *raster + "\n" + std::string("\x1b\x61\x00", 3);
}

void WriteDNFFooter(const config::Config* cfg, PaperWriter& doc) {
  if (!cfg) return;
  // A broken picture only leaves the picture out.
  if (auto image = DnfPDF417ESCPosFor(cfg); image && !image->empty()) doc.Command(*image);
  if (cfg->dte.res_nro <= 0) return;
  std::string resolution = fmt::format("RES. EX. SII N° {}", cfg->dte.res_nro);
  if (const std::string date = text::Trim(doc.Text(cfg->dte.res_fecha)); !date.empty()) {
    resolution += " DEL " + date;
  }
  // Wrapped, never cut: a resolution's date is part of what the customer checks.
  doc.Centered(resolution);
  doc.Centered(std::string("VERIFIQUE DOCUMENTO: ") + kSIIVerifyURL);
}

void WriteDNFFooterFor(const config::Config* cfg, std::string& out, int w) {
  PaperWriter doc(w, PaperEncoding(cfg));
  WriteDNFFooter(cfg, doc);
  out += doc.Document();
}

}  // namespace pos::printing
