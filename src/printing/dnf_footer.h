#pragma once
// The footer of non-fiscal documents, written on a document being laid out.
#include "config/config.h"
#include "printing/paper_writer.h"

namespace pos::printing {

// The stamp picture through the writer's command path, then the resolution lines as text.
void WriteDNFFooter(const config::Config* cfg, PaperWriter& doc);

}  // namespace pos::printing
