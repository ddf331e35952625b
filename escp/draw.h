// Laid-out forms drawn with cairo: one drawing code for PDF pages (real,
// searchable text) and PNG pictures. The font is a monospace face found
// through fontconfig that has every glyph of code page 437 (DejaVu Sans Mono
// from fonts-dejavu-core); each character is placed at its printer position,
// condensed characters narrowed to their pitch.
#pragma once

#include <string>
#include <vector>

#include "escp/layout.h"

namespace escp {

struct Document {
  std::string name;  // shown as the PDF's title and in messages
  Layout layout;
  // The paper's width as given, in points; 0 = the layout's width (which
  // is in whole printer steps of 1/120 inch).
  double width_points = 0;
};

// Each returns "" on success, otherwise what went wrong, in a sentence.
// A layout without pages (a stream that put nothing on paper) gives one blank
// page, so that every job has a picture.

// All documents into one PDF, their pages in order. Written beside `path`
// first and moved into place only when complete.
std::string DrawPdf(const std::vector<Document>& documents, const std::string& path);

// One PNG per page at `dpi`, named DIR/STEM-NNN.png (pages from 001); the
// names written are added to `written`.
std::string DrawPng(const Document& document, const std::string& dir, const std::string& stem,
                    double dpi, std::vector<std::string>* written);

// Frees the font and cairo's and fontconfig's caches; for a clean end.
void ReleaseFonts();

}  // namespace escp
