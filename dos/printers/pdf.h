// Inside the printers: the kind "pdf", a printer whose jobs are kept as they
// came and drawn as the ESC/P printer would put them on paper.
//
//   LPTn  pdf DIR  [width=MM] [renderer=PATH] [render-timeout=S] [timeout=S]
//                  [|COMMAND ARGS...]
//
// Each job is a new DIR/LPTn-NNNN.PRN (the raw bytes, as a directory printer
// keeps them); when its channel closes, the renderer escp-render draws it as
// DIR/LPTn-NNNN.pdf beside it (written whole or not at all), and the command,
// if one is named, is started with the PDF's path as its last argument (words
// split at blanks, no shell), e.g. |lp -d office. Both run in processes of
// their own, so cairo and the fonts stay out of the DOS programs.
//
// The renderer is renderer= or, when that is not given, escp-render beside
// the drive map (where install-site puts it, on no DOS drive), beside the
// running program, in a build tree's escp/ beside its directory, or where
// the package puts it (/usr/lib/zorva, /usr/local/lib/zorva).
//
// The renderer and the command may take render-timeout= seconds (default 3)
// per page of the job (one, one more per form feed and per 66 lines), at
// most 10 minutes; one that takes longer is ended, and the job stays as its
// raw bytes. The program waits for them at the job's close: its screen stays
// as it is, keys wait in the terminal, and Ctrl-Break ends the wait.
//
// The raw bytes are the record: a job that cannot be drawn or handed over
// keeps its .PRN whole, and the print itself has succeeded. The failure goes
// into the host log (base/log.h); without a host log it is written to standard
// error when the program ends, after the terminal is given back.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "dos/printers/config.h"

namespace dos::detail {

// The words of a drive-map line "LPTn pdf DIR ..." from DIR on, up to `last`
// (trailing timeout= words are taken already); `starts` are the words'
// offsets in `line`, relative paths are taken from `base`. False with why
// on a bad line.
[[nodiscard]] bool ParsePdfPrinter(const std::vector<std::string>& words,
                                   const std::vector<std::size_t>& starts, std::size_t last,
                                   const std::string& line, const std::string& base,
                                   PrinterConfig& p, std::string& why);

// The end of a job of printer `number` whose bytes are in `prn`: draws the
// PDF and gives it to the command. Reports, never fails.
void FinishPdfJob(int number, const std::string& prn);

// A program may end with its printer open (KALIBRO does): jobs in a
// directory are ended when the program ends, before the layer's own state
// goes away, and the reports that wait for the end are written then.
class PrinterChannel;
void JobFileOpened(PrinterChannel* channel);
void JobFileEnded(PrinterChannel* channel);

}  // namespace dos::detail
