// The program's notes for the delivery journal.

#include "dos/base/journal.h"
#include "dos/files/paths.h"
#include "dos/journal.h"

namespace dos {

using namespace detail;

namespace {

// The host path of a DOS path, "" where it names none (an image drive).
std::string HostPathOf(std::string_view dosPath) {
  // Trailing separators go, but the last three characters are never cut, so "C:\" keeps its root
  // separator while "C:\DATA\" becomes "C:\DATA".
  while (dosPath.size() > 3 && (dosPath.back() == '\\' || dosPath.back() == '/'))
    dosPath.remove_suffix(1);
  Target t;
  PathFacts r;
  // With devices false, a last component such as LPT1 is looked up as a path and not as a printer.
  // A failed parse or lookup gives "".
  if (ParseDosPath(dosPath, false, t) != 0 || t.on == nullptr ||
      t.on->Locate(t.path, false, r) != 0)
    return {};
  return r.host;
}

}  // namespace

void JournalNote(const char* event, std::initializer_list<NoteField> fields) {
  // Leaves before any field is converted, so no drive is asked for a host path when nothing is
  // journalled.
  if (!Journalling()) return;
  Json j = Json::object();
  for (const NoteField& f : fields) {
    switch (f.kind()) {
      case NoteField::Kind::kText:
        j[f.name()] = Dos(f.text());
        break;
      case NoteField::Kind::kNumber:
        j[f.name()] = f.number();
        break;
      case NoteField::Kind::kTexts: {
        Json list = Json::array();
        for (long i = 0; i < f.number(); ++i) list.push_back(Dos(f.texts()[i].view()));
        j[f.name()] = std::move(list);
        break;
      }
      case NoteField::Kind::kDosPath: {
        // One field becomes two keys: "file" gives dos_file and host_file, the latter null when no
        // host path was found.
        std::string host = HostPathOf(f.text());
        j[std::string("dos_") + f.name()] = Dos(f.text());
        j[std::string("host_") + f.name()] = host.empty() ? Json(nullptr) : Json(Host(host));
        break;
      }
    }
  }
  JournalEvent(event, j);
}

}  // namespace dos
