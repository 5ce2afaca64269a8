#pragma once
// What a text becomes on paper, the one guard between the texts the printing layer receives
// (names, notes, settings, customer data, the terminal's voucher lines, whatever door stored
// them) and the printer: no text can send a printer command, and none prints a "?" it did not
// hold. The paper's line writer (paper_writer.h) takes every text a layout writes through it,
// so the columns it counts are the characters that will print. Thread-safe.
#include <string>
#include <string_view>

#include "config/config.h"

namespace pos::printing {

// `text` as the table of `encoding` (code_page.h) prints it: control characters (C0, C1, DEL)
// dropped, the blank ones (tab, line breaks) and every other kind of space made plain blanks,
// invisible format characters and bytes that are not UTF-8 dropped; then, composed (NFC), each
// character the table holds kept, each other one replaced by its ICU "NFKC; Latin-ASCII" stand-in
// where the table holds that ("ø" as "o", "™" as "TM", "®" as "(R)"), else left out. Emoji and
// other pictographs are left out in every table, UTF-8 included.
std::string PaperText(std::string_view text, std::string_view encoding);

// The job's table: `printing.encoding` of the configuration, UTF-8 without one.
std::string_view PaperEncoding(const config::Config* cfg);

}  // namespace pos::printing
