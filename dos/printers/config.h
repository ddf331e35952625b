// Inside the file services: where the printers LPT1 and LPT2 go, as the
// drive map (drives.h) says.
#pragma once

#include <string>
#include <string_view>

namespace dos::detail {

enum class PrinterKind { kNone, kFile, kDirectory, kDevice, kCommand, kPdf, kSocket };

struct PrinterConfig {
  PrinterKind kind = PrinterKind::kNone;
  std::string target;  // the path, the command line without the "|", or HOST:PORT
  double timeout = 1.0;
  // kPdf (printers/pdf.h): the directory is the target.
  double width_mm = 0;    // paper width, 0 = the renderer's 8 inches
  std::string renderer;   // escp-render, "" = looked for
  std::string site;       // the drive map's directory, where an installation keeps its escp-render
  std::string hand_over;  // command line that gets each finished PDF, "" = none
  double render_timeout = 3;  // seconds per page the renderer and the command may take
};

// Seconds with an optional fraction ("2", "0.05"), taken to the millisecond;
// at most what a poll can wait (about 24 days). False on anything else.
[[nodiscard]] bool ParseSeconds(std::string_view s, double& out);

// Printers 1..2 (LPT1, LPT2); any other number gives an empty entry.
PrinterConfig& PrinterAt(int number);

}  // namespace dos::detail
