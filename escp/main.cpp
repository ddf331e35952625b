// escp-render: printer files as the printer would put them on paper.
//
//   escp-render [--width MM] --pdf OUT.pdf FILE...    one PDF, every file's pages in order
//   escp-render [--width MM] [--dpi N] --png DIR FILE...  DIR/STEM-001.png ... per file
//   escp-render --help | --version
//
// Prints the name of every file written, one a line. Exit code 0, 1 when a
// file cannot be read or an output cannot be written (nothing half-written is
// left), 2 for a wrong command line (with the usage on standard error).
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "escp/draw.h"
#include "escp/layout.h"

namespace {

constexpr char kUsage[] =
    "usage: escp-render [--width MM] --pdf OUT.pdf FILE...\n"
    "       escp-render [--width MM] [--dpi N] --png DIR FILE...\n"
    "       escp-render --help | --version\n";

int Usage(const std::string& why) {
  if (!why.empty()) std::fprintf(stderr, "escp-render: %s\n", why.c_str());
  std::fputs(kUsage, stderr);
  return 2;
}

// --help and --version answer on standard output; one that cannot be
// written (a closed pipe, a full disk) is no success.
int Answer(const std::string& text) {
  if (std::fputs(text.c_str(), stdout) < 0 || std::fflush(stdout) != 0) {
    std::perror("escp-render: standard output");
    return 1;
  }
  return 0;
}

int Help() {
  return Answer(std::string(kUsage) +
                "\n"
                "Draws ESC/P printer files as a 9-pin printer puts them on paper: one PDF\n"
                "of every file's pages, or one PNG per page (DIR/STEM-001.png ...).\n"
                "\n"
                "  --width MM   paper width in millimetres, 20 to 600 (default 8 inches)\n"
                "  --dpi N      resolution of the PNG pages, 18 to 1200 (default 144)\n"
                "  --help       this text\n"
                "  --version    the suite's version\n"
                "\n"
                "Prints the name of every file written. Exit code 0; 1 when a file cannot\n"
                "be read or written (nothing half-written is left); 2 for a wrong call.\n");
}

// A file laid out as it is read, a block at a time, so that a long stream
// costs what stands on its pages and not its own length. false and an error
// text when it cannot be read.
bool LayOutFile(const std::string& path, const escp::LayoutOptions& options, escp::Layout& layout,
                std::string& error) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    error = std::strerror(errno);
    return false;
  }
  escp::StreamLayout stream(options);
  std::uint8_t buffer[65536];
  while (!stream.Stopped()) {
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error = std::strerror(errno);
      close(fd);
      return false;
    }
    if (n == 0) break;
    stream.Feed(std::span<const std::uint8_t>(buffer, static_cast<std::size_t>(n)));
  }
  close(fd);
  layout = stream.Finish();
  return true;
}

bool Number(const char* text, double low, double high, double& value) {
  char* end = nullptr;
  errno = 0;
  value = std::strtod(text, &end);
  return *text && end && *end == 0 && errno == 0 && value >= low && value <= high;
}

std::string Stem(const std::string& path) {
  std::string name = path.substr(path.find_last_of('/') + 1);
  auto dot = name.find_last_of('.');
  return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

int Run(int argc, char** argv) {
  escp::LayoutOptions options;
  double width_points = 0;
  double dpi = 144;
  std::string pdf, png_dir;
  std::vector<std::string> files;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
    if (arg == "--help") return Help();
    if (arg == "--version") return Answer("escp-render (ZORVA suite) " ZORVA_VERSION "\n");
    if (arg == "--width") {
      const char* v = value();
      double mm;
      if (!v || !Number(v, 20, 600, mm))
        return Usage("--width takes the paper width in millimetres, 20 to 600");
      options.paper_width = static_cast<int>(mm / 25.4 * escp::kColumnUnitsPerInch + 0.5);
      width_points = mm / 25.4 * 72;
    } else if (arg == "--dpi") {
      const char* v = value();
      if (!v || !Number(v, 18, 1200, dpi)) return Usage("--dpi takes a resolution of 18 to 1200");
    } else if (arg == "--pdf") {
      const char* v = value();
      if (!v) return Usage("--pdf names the PDF file to write");
      pdf = v;
    } else if (arg == "--png") {
      const char* v = value();
      if (!v) return Usage("--png names the directory for the PNG files");
      png_dir = v;
    } else if (arg == "--") {
      for (++i; i < argc; ++i) files.push_back(argv[i]);
    } else if (arg.size() > 1 && arg[0] == '-') {
      return Usage("unknown option " + arg);
    } else {
      files.push_back(arg);
    }
  }
  if (pdf.empty() == png_dir.empty()) return Usage("name either --pdf OUT.pdf or --png DIR");
  if (files.empty()) return Usage("name the printer files to render");

  std::vector<escp::Document> documents;
  for (const auto& path : files) {
    escp::Document document{path, {}, width_points};
    std::string error;
    if (!LayOutFile(path, options, document.layout, error)) {
      std::fprintf(stderr, "escp-render: cannot read %s: %s\n", path.c_str(), error.c_str());
      return 1;
    }
    if (document.layout.too_many_pages) {
      std::fprintf(stderr, "escp-render: %s has more than %zu pages; nothing rendered\n",
                   path.c_str(), options.max_pages);
      return 1;
    }
    documents.push_back(std::move(document));
  }

  if (!pdf.empty()) {
    std::string error = escp::DrawPdf(documents, pdf);
    if (!error.empty()) {
      std::fprintf(stderr, "escp-render: %s\n", error.c_str());
      return 1;
    }
    std::printf("%s\n", pdf.c_str());
    return 0;
  }
  for (const auto& document : documents) {
    std::vector<std::string> written;
    std::string error = escp::DrawPng(document, png_dir, Stem(document.name), dpi, &written);
    for (const auto& name : written) std::printf("%s\n", name.c_str());
    if (!error.empty()) {
      std::fprintf(stderr, "escp-render: %s\n", error.c_str());
      return 1;
    }
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  int code = Run(argc, argv);
  std::fflush(stdout);
  escp::ReleaseFonts();
  return code;
}
