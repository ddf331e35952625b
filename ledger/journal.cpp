#include "ledger/journal.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <unordered_map>

namespace ledger {
namespace {

using nlohmann::json;

std::string S(const json& o, const char* key) {
  auto it = o.find(key);
  if (it == o.end() || it->is_null()) return "";
  return it->is_string() ? it->get<std::string>() : it->dump();
}
std::optional<std::string> OS(const json& o, const char* key) {
  auto it = o.find(key);
  if (it == o.end() || it->is_null()) return std::nullopt;
  return it->is_string() ? it->get<std::string>() : it->dump();
}
std::optional<std::int64_t> OI(const json& o, const char* key) {
  auto it = o.find(key);
  if (it == o.end() || !it->is_number_integer()) return std::nullopt;
  return it->get<std::int64_t>();
}
std::int64_t I(const json& o, const char* key) { return OI(o, key).value_or(0); }
bool B(const json& o, const char* key) {
  auto it = o.find(key);
  return it != o.end() && it->is_boolean() && it->get<bool>();
}

// A file's place on a diskette, as DOS compares names: without case.
std::string Key(const std::string& dir, const std::string& name) {
  std::string k = dir + '\\' + name;
  for (char& c : k) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return k;
}

// What is being assembled of one run while its lines are read.
//
// The program says which diskette it starts filling ("diskette") before
// the layer notices the medium that holds it: the next diskette is named
// while the last one is still in the drive (its medium_end and the new
// medium follow at the next operation on the drive), and a directory
// diskette is never changed at all. So a diskette's group and number wait
// for the next file written on that drive, which begins the diskette; the
// medium facts are those of the medium seen last; medium_end and erase
// belong to the diskette in the drive.
struct Builder {
  JRun run;
  std::map<std::string, int> current;  // drive -> index in run.diskettes, the one in the drive
  std::map<std::string, JDiskette> mediumSeen;  // drive -> the last medium event's facts
  std::map<std::string, JDiskette> named;       // drive -> group and number, named, not begun
  // Per diskette (index in run.diskettes): where each file is in its files.
  std::map<int, std::unordered_map<std::string, std::size_t>> where;
  std::set<std::int64_t> started, endedPids;
  std::int64_t topPid = -1;
  bool sawTop = false;

  JDiskette& NewSlot(const std::string& drive) {
    JDiskette d;
    auto m = mediumSeen.find(drive);
    if (m != mediumSeen.end()) d = m->second;
    d.drive = drive;
    d.seq = static_cast<int>(run.diskettes.size()) + 1;
    run.diskettes.push_back(d);
    current[drive] = static_cast<int>(run.diskettes.size()) - 1;
    return run.diskettes.back();
  }
  JDiskette* Current(const std::string& drive) {
    auto it = current.find(drive);
    return it == current.end() ? nullptr : &run.diskettes[it->second];
  }

  void Take(const json& e) {
    std::string ev = S(e, "ev"), prog = S(e, "prog"), t = S(e, "t");
    std::int64_t pid = I(e, "pid");
    if (run.started.empty()) run.started = t;
    if (ev == "start") {
      started.insert(pid);
      bool top = B(e, "top");
      if (top || (!sawTop && run.program.empty())) {
        if (top) sawTop = true;
        topPid = pid;
        run.program = prog;
        run.version = S(e, "version");
        run.edition = OI(e, "edition");
        run.site = S(e, "site");
        run.host = S(e, "host");
        run.user = S(e, "user");
        run.uid = OI(e, "uid");
        run.pid = pid;
        run.started = t;
      }
    } else if (ev == "customer") {
      auto it = e.find("lines");
      if (it != e.end() && it->is_array()) run.customerLines = it->dump();
      run.customer = OS(e, "number");
    } else if (ev == "module") {
      run.modules.push_back({OS(e, "group"), OS(e, "module"), OS(e, "dos_dir"), OS(e, "host_dir")});
    } else if (ev == "child") {
      JChild c;
      c.prog = prog;
      c.command = S(e, "command");
      auto a = e.find("args");
      c.args = a == e.end() || a->is_null() ? ""
               : a->is_string()             ? a->get<std::string>()
                                            : a->dump();
      c.cwd = S(e, "cwd");
      c.hostPath = S(e, "host_path");
      c.started = t;
      run.children.push_back(c);
    } else if (ev == "child_end") {
      std::string command = S(e, "command");
      // The latest start of that command without its end.
      for (auto it = run.children.rbegin(); it != run.children.rend(); ++it) {
        if (it->command == command && !it->exit && !it->signal && !it->error) {
          it->exit = OI(e, "exit");
          it->signal = OI(e, "signal");
          it->error = OI(e, "error");
          break;
        }
      }
    } else if (ev == "medium") {
      std::string drive = S(e, "drive");
      JDiskette m;
      m.drive = drive;
      m.kind = OS(e, "kind");
      m.format = OI(e, "format");
      m.path = OS(e, "path");
      m.inode = OI(e, "inode");
      m.mediaCount = OI(e, "media_count");
      m.serial = OS(e, "serial");
      m.label = OS(e, "label");
      mediumSeen[drive] = m;
      // Another medium: what is written now goes onto a diskette of its own.
      current.erase(drive);
    } else if (ev == "diskette") {
      JDiskette& next = named[S(e, "drive")];
      next.group = OS(e, "group");
      next.number = OI(e, "number");
    } else if (ev == "file") {
      std::string drive = S(e, "drive");
      JDiskette* cur = Current(drive);
      if (auto n = named.find(drive); n != named.end()) {
        cur = &NewSlot(drive);
        cur->group = n->second.group;
        cur->number = n->second.number;
        named.erase(n);
      } else if (cur == nullptr) {
        cur = &NewSlot(drive);
      }
      JFile f;
      f.drive = drive;
      f.dir = S(e, "dir");
      if (f.dir.empty()) f.dir = "\\";
      f.name = S(e, "name");
      f.attr = I(e, "attr");
      f.size = I(e, "size");
      f.date = I(e, "date");
      f.time = I(e, "time");
      f.sha256 = S(e, "sha256");
      f.sha1 = S(e, "sha1");
      f.source = OS(e, "source");
      f.t = t;
      f.prog = prog;
      // Written again: the later contents are what the diskette holds.
      auto& at = where[current[drive]];
      auto [it, fresh] = at.try_emplace(Key(f.dir, f.name), cur->files.size());
      if (fresh) cur->files.push_back(f);
      else cur->files[it->second] = f;
    } else if (ev == "erase") {
      std::string drive = S(e, "drive"), dir = S(e, "dir"), name = S(e, "name");
      if (dir.empty()) dir = "\\";
      if (JDiskette* cur = Current(drive)) {
        auto& at = where[current[drive]];
        auto it = at.find(Key(dir, name));
        if (it != at.end()) {
          cur->files[it->second].name.clear();  // taken off at the end
          at.erase(it);
        }
      }
    } else if (ev == "medium_end") {
      std::string drive = S(e, "drive");
      JDiskette* cur = Current(drive);
      if (cur != nullptr) {
        if (auto k = OS(e, "kind")) cur->kind = k;
        cur->size = OI(e, "size");
        cur->sha256 = OS(e, "sha256");
      }
      current.erase(drive);
      mediumSeen.erase(drive);
    } else if (ev == "print") {
      JPrint p;
      p.prog = prog;
      p.printer = S(e, "printer");
      p.kind = S(e, "kind");
      p.target = S(e, "target");
      p.job = OS(e, "job");
      p.pdf = OS(e, "pdf");
      p.bytes = I(e, "bytes");
      p.sha256 = OS(e, "sha256");
      p.t = t;
      run.printouts.push_back(p);
    } else if (ev == "positions") {
      auto it = e.find("lines");
      run.positions.push_back({prog, it == e.end() ? "[]" : it->dump(), t});
    } else if (ev == "end") {
      endedPids.insert(pid);
      if (pid == topPid) {
        run.ended_ = true;
        run.ended = t;
        run.exit = OI(e, "exit");
        std::string detail;
        if (auto rte = OI(e, "runtime_error")) {
          detail = "run-time error " + std::to_string(*rte);
          if (auto where = OS(e, "where")) detail += " at " + *where;
        }
        if (B(e, "break")) detail += std::string(detail.empty() ? "" : ", ") + "Ctrl-Break";
        if (auto sig = OI(e, "signal"))
          detail += std::string(detail.empty() ? "" : ", ") + "signal " + std::to_string(*sig);
        run.endDetail = detail;
        run.status = run.exit.value_or(-1) == 0 && detail.empty() ? "complete" : "failed";
      }
    }
  }

  JRun Finish() {
    for (auto& d : run.diskettes)
      std::erase_if(d.files, [](const JFile& f) { return f.name.empty(); });
    // A diskette that got nothing (or had everything erased again) is no delivery.
    std::erase_if(run.diskettes, [](const JDiskette& d) { return d.files.empty(); });
    std::map<std::string, std::int64_t> totals;
    for (auto& d : run.diskettes)
      if (d.group && d.number) totals[*d.group] = std::max(totals[*d.group], *d.number);
    int seq = 0;
    for (auto& d : run.diskettes) {
      d.seq = ++seq;
      if (d.group && d.number) d.total = totals[*d.group];
    }
    for (std::int64_t p : started)
      if (!endedPids.count(p)) run.openPids.push_back(p);
    if (!run.ended_) run.status = "incomplete";
    return run;
  }
};

}  // namespace

std::int64_t JRun::FileCount() const {
  std::int64_t n = 0;
  for (auto& d : diskettes) n += static_cast<std::int64_t>(d.files.size());
  return n;
}

JournalRead ParseJournal(const std::string& text) {
  JournalRead out;
  std::map<std::string, Builder> runs;
  std::vector<std::string> order;
  std::size_t pos = 0, lineNo = 0;
  while (pos < text.size()) {
    std::size_t nl = text.find('\n', pos);
    bool last = nl == std::string::npos || nl + 1 >= text.size();
    std::string line = text.substr(pos, nl == std::string::npos ? std::string::npos : nl - pos);
    pos = nl == std::string::npos ? text.size() : nl + 1;
    ++lineNo;
    if (line.empty()) continue;
    json e = json::parse(line, nullptr, false);
    // A line cut off by a kill has no line end; at the end it is a torn write.
    if (e.is_discarded() || !e.is_object()) {
      if (last) {
        out.tornLine = true;
        break;
      }
      out.error = "line " + std::to_string(lineNo) + " is no JSON object";
      return out;
    }
    std::string uuid = S(e, "run");
    if (uuid.empty()) {
      out.error = "line " + std::to_string(lineNo) + " names no run";
      return out;
    }
    auto [it, fresh] = runs.try_emplace(uuid);
    if (fresh) {
      it->second.run.uuid = uuid;
      order.push_back(uuid);
    }
    it->second.Take(e);
  }
  for (auto& uuid : order) out.runs.push_back(runs[uuid].Finish());
  return out;
}

}  // namespace ledger
