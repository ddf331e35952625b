/*
 * Draws laid-out pages through cairo, either into one PDF or into a PNG per page. Both entry
 * points get the shared font from TheFont, size a surface for the page and hand it to DrawPage,
 * which places the runs in points; for PNG a cairo scale turns points into pixels. Output goes to
 * a ".part" file that is renamed once complete. The font is loaded on first use and stays until
 * ReleaseFonts.
 */
#include "escp/draw.h"

#include <cairo-ft.h>
#include <cairo-pdf.h>
#include <cairo.h>
#include <fontconfig/fontconfig.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "dos/cp437.h"
#include "dos/text.h"

namespace escp {
namespace {

constexpr double kPointsPerColumnUnit = 72.0 / kColumnUnitsPerInch;
constexpr double kPointsPerLineUnit = 72.0 / kLineUnitsPerInch;
// The top of a printed line to the baseline of its characters: the capitals
// stand in the upper part of the line, descenders reach its foot.
constexpr double kBaseline = 9.0;

// Usable only while error is empty. The struct owns face and options, which ReleaseFonts destroys;
// both can be set even when the load failed late.
struct Font {
  cairo_font_face_t* face = nullptr;
  cairo_font_options_t* options = nullptr;
  double advance = 0;  // a character's advance at size 1
  std::string error;
};

// Null until the first drawing call. A failed load is kept too, so later calls return the same
// error without searching again.
Font* loaded = nullptr;

std::string LoadFont(Font& font) {
  // Every character the printer prints must come from the same face, or the
  // columns and the box corners would not meet.
  FcCharSet* needed = FcCharSetCreate();
  // The same bytes that the layout prints: 32 to 255 without 127.
  for (int b = 32; b < 256; ++b)
    if (b != 127) FcCharSetAddChar(needed, dos::kCp437Glyphs[b]);
  FcPattern* pattern =
      FcNameParse(reinterpret_cast<const FcChar8*>("DejaVu Sans Mono:spacing=mono"));
  FcPatternAddCharSet(pattern, FC_CHARSET, needed);
  FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result;
  FcPattern* match = FcFontMatch(nullptr, pattern, &result);
  FcPatternDestroy(pattern);
  std::string error;
  FcCharSet* has = nullptr;
  // Fontconfig answers with the nearest font even if it lacks some of the characters, so the match
  // is tested against the whole set. The set in has belongs to match and must not be used after
  // match is destroyed.
  if (!match || FcPatternGetCharSet(match, FC_CHARSET, 0, &has) != FcResultMatch ||
      !FcCharSetIsSubset(needed, has)) {
    error = "no monospace font with every character of code page 437 (install fonts-dejavu-core)";
  }
  FcCharSetDestroy(needed);
  if (!error.empty()) {
    if (match) FcPatternDestroy(match);
    return error;
  }
  font.face = cairo_ft_font_face_create_for_pattern(match);
  FcPatternDestroy(match);
  font.options = cairo_font_options_create();
  // Unhinted metrics: the advance is the same at every size and resolution.
  cairo_font_options_set_hint_metrics(font.options, CAIRO_HINT_METRICS_OFF);
  cairo_font_options_set_hint_style(font.options, CAIRO_HINT_STYLE_NONE);
  // With identity matrices the font has size 1, so the advance of "M" comes out as a fraction of
  // the font size.
  cairo_matrix_t unit, identity;
  cairo_matrix_init_identity(&unit);
  cairo_matrix_init_identity(&identity);
  cairo_scaled_font_t* scaled = cairo_scaled_font_create(font.face, &unit, &identity, font.options);
  cairo_text_extents_t extents;
  cairo_scaled_font_text_extents(scaled, "M", &extents);
  font.advance = extents.x_advance;
  cairo_status_t status = cairo_scaled_font_status(scaled);
  cairo_scaled_font_destroy(scaled);
  // DrawRun divides by the advance, so zero must be refused here.
  if (status != CAIRO_STATUS_SUCCESS || font.advance <= 0)
    return std::string("the monospace font cannot be used: ") + cairo_status_to_string(status);
  return "";
}

Font& TheFont() {
  if (!loaded) {
    loaded = new Font;
    loaded->error = LoadFont(*loaded);
  }
  return *loaded;
}

// Expects DrawPage to have set face and options. If the advance at size 1 were 0.6, a pica run
// would get a font 12 wide and 12 high, a condensed one 7 wide and 12 high.
void DrawRun(cairo_t* cr, const Run& run, const Font& font) {
  double advance = run.Advance() * kPointsPerColumnUnit;
  cairo_matrix_t matrix;
  // The same height in both pitches; condensed characters are narrowed.
  cairo_matrix_init_scale(&matrix, advance / font.advance,
                          kPicaAdvance * kPointsPerColumnUnit / font.advance);
  cairo_set_font_matrix(cr, &matrix);
  std::string utf8 = dos::ToUtf8(run.text);
  double x = run.x * kPointsPerColumnUnit;
  double y = run.y * kPointsPerLineUnit + kBaseline;
  cairo_glyph_t* glyphs = nullptr;
  int glyph_count = 0;
  cairo_text_cluster_t* clusters = nullptr;
  int cluster_count = 0;
  cairo_text_cluster_flags_t flags{};
  // The clusters tie glyphs to their UTF-8 bytes, which keeps the text in a PDF searchable.
  if (cairo_scaled_font_text_to_glyphs(cairo_get_scaled_font(cr), x, y, utf8.data(),
                                       static_cast<int>(utf8.size()), &glyphs, &glyph_count,
                                       &clusters, &cluster_count, &flags) != CAIRO_STATUS_SUCCESS)
    return;
  // One glyph per character, each at the printer's column.
  if (glyph_count == static_cast<int>(run.text.size()))
    for (int i = 0; i < glyph_count; ++i) glyphs[i].x = x + i * advance;
  cairo_show_text_glyphs(cr, utf8.data(), static_cast<int>(utf8.size()), glyphs, glyph_count,
                         clusters, cluster_count, flags);
  cairo_glyph_free(glyphs);
  cairo_text_cluster_free(clusters);
}

void DrawPage(cairo_t* cr, const Page& page, const Font& font) {
  cairo_set_source_rgb(cr, 0, 0, 0);
  cairo_set_font_face(cr, font.face);
  cairo_set_font_options(cr, font.options);
  for (const auto& run : page.runs) DrawRun(cr, run, font);
}

double Width(const Document& document) {
  return document.width_points > 0 ? document.width_points
                                   : document.layout.paper_width * kPointsPerColumnUnit;
}
double Height(const Page& page) { return page.height * kPointsPerLineUnit; }

// The blank page is static because a reference to it is returned; it has the default height of 11
// inches, 792 points.
const std::vector<Page>& PagesOrBlank(const Layout& layout) {
  static const std::vector<Page> blank(1);
  return layout.pages.empty() ? blank : layout.pages;
}

// Cairo calls this for each chunk of output. A short write becomes an error status; closing the
// file stays with the caller.
cairo_status_t WriteToFile(void* closure, const unsigned char* data, unsigned int length) {
  auto* file = static_cast<std::FILE*>(closure);
  return std::fwrite(data, 1, length, file) == length ? CAIRO_STATUS_SUCCESS
                                                      : CAIRO_STATUS_WRITE_ERROR;
}

// Takes the error number as a value, since a clean-up call such as remove may change errno first.
std::string Failed(const std::string& path, int err) {
  return "cannot write " + path + ": " + std::strerror(err);
}

}  // namespace

std::string DrawPdf(const std::vector<Document>& documents, const std::string& path) {
  Font& font = TheFont();
  if (!font.error.empty()) return font.error;
  std::string part = path + ".part";
  std::FILE* file = std::fopen(part.c_str(), "wb");
  if (!file) return Failed(path, errno);
  // The surface needs a size even for an empty list; the default document gives 576 by 792 points.
  static const Document none;
  const Document& first = documents.empty() ? none : documents.front();
  cairo_surface_t* surface = cairo_pdf_surface_create_for_stream(
      WriteToFile, file, Width(first), Height(PagesOrBlank(first.layout).front()));
  std::string title;
  for (const auto& document : documents) title += (title.empty() ? "" : ", ") + document.name;
  cairo_pdf_surface_set_metadata(surface, CAIRO_PDF_METADATA_TITLE, title.c_str());
  cairo_pdf_surface_set_metadata(surface, CAIRO_PDF_METADATA_CREATOR, "escp-render");
  cairo_t* cr = cairo_create(surface);
  for (const auto& document : documents) {
    for (const auto& page : PagesOrBlank(document.layout)) {
      // Cairo accepts a new page size only before anything is drawn on that page, so this precedes
      // DrawPage.
      cairo_pdf_surface_set_size(surface, Width(document), Height(page));
      DrawPage(cr, page, font);
      cairo_show_page(cr);
    }
  }
  cairo_status_t status = cairo_status(cr);
  cairo_destroy(cr);
  // Finishing writes the rest of the PDF through WriteToFile, so the file must still be open, and
  // the surface status is final only afterwards.
  cairo_surface_finish(surface);
  if (status == CAIRO_STATUS_SUCCESS) status = cairo_surface_status(surface);
  cairo_surface_destroy(surface);
  int err = std::ferror(file) ? EIO : 0;
  // Closing flushes stdio's buffer and can be the first place where a full disk shows.
  if (std::fclose(file) != 0 && !err) err = errno;
  if (status == CAIRO_STATUS_WRITE_ERROR && !err) err = EIO;
  if (err || status != CAIRO_STATUS_SUCCESS) {
    std::remove(part.c_str());
    return err ? Failed(path, err)
               : std::string("cannot draw ") + path + ": " + cairo_status_to_string(status);
  }
  // The part file lies in the same directory as the target, so the rename stays within one file
  // system.
  if (std::rename(part.c_str(), path.c_str()) != 0) {
    err = errno;
    std::remove(part.c_str());
    return Failed(path, err);
  }
  return "";
}

// Pages are finished one by one: a failure returns at once and leaves the earlier pictures on disk
// and in written.
std::string DrawPng(const Document& document, const std::string& dir, const std::string& stem,
                    double dpi, std::vector<std::string>* written) {
  Font& font = TheFont();
  if (!font.error.empty()) return font.error;
  double scale = dpi / 72.0;
  int number = 0;
  for (const auto& page : PagesOrBlank(document.layout)) {
    char suffix[32];
    std::snprintf(suffix, sizeof suffix, "-%03d.png", ++number);
    std::string path = dir + "/" + stem + suffix;
    // Rounded to the nearest pixel: 576 points at 96 dpi give 768. Plain truncation could lose a
    // pixel when the product falls just below a whole number.
    int width = static_cast<int>(Width(document) * scale + 0.5);
    int height = static_cast<int>(Height(page) * scale + 0.5);
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
    cairo_t* cr = cairo_create(surface);
    // A new RGB24 image is black, so the paper is painted white before the black text.
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    cairo_scale(cr, scale, scale);
    DrawPage(cr, page, font);
    cairo_status_t status = cairo_status(cr);
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    std::string part = path + ".part";
    if (status == CAIRO_STATUS_SUCCESS) {
      std::FILE* file = std::fopen(part.c_str(), "wb");
      if (!file) {
        cairo_surface_destroy(surface);
        return Failed(path, errno);
      }
      status = cairo_surface_write_to_png_stream(surface, WriteToFile, file);
      int err = std::ferror(file) ? EIO : 0;
      if (std::fclose(file) != 0 && !err) err = errno;
      if (err || status != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        std::remove(part.c_str());
        return Failed(path, err ? err : EIO);
      }
    }
    cairo_surface_destroy(surface);
    if (status != CAIRO_STATUS_SUCCESS)
      return std::string("cannot draw ") + path + ": " + cairo_status_to_string(status);
    if (std::rename(part.c_str(), path.c_str()) != 0) {
      int err = errno;
      std::remove(part.c_str());
      return Failed(path, err);
    }
    // Added only after the rename, so listed names are complete files; written may be null.
    if (written) written->push_back(path);
  }
  return "";
}

void ReleaseFonts() {
  if (loaded) {
    if (loaded->face) cairo_font_face_destroy(loaded->face);
    if (loaded->options) cairo_font_options_destroy(loaded->options);
    delete loaded;
    loaded = nullptr;
  }
  // Cairo's static data may be reset only when no cairo object is in use, hence after the face and
  // options are gone. A later drawing call loads the font afresh.
  cairo_debug_reset_static_data();
  FcFini();
}

}  // namespace escp
