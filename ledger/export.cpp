#include "ledger/export.h"

#include <nlohmann/json.hpp>

#include "dos/clock.h"
#include "ledger/store.h"

namespace ledger {
namespace {

using nlohmann::json;

struct Delivery {
  Row run;  // id, uuid, started, customer, program, version, status
  struct File {
    std::int64_t seq;
    std::string diskette, dir, name, sha256, sha1;
    std::int64_t size;
  };
  std::vector<File> files;
  struct Disk {
    std::int64_t seq;
    std::string label;
  };
  std::vector<Disk> disks;
};

// Diskettes are loaded before files, because each file gets its diskette's label by looking its
// seq up in d.disks.
Delivery Load(Database& db, std::int64_t run) {
  Delivery d;
  Result r = db.Query(
      "SELECT id, uuid, started, customer, program, version, status FROM runs "
      "WHERE id = $1",
      {run});
  // With no run of that id the result has no rows, and at(0) throws std::out_of_range instead of
  // exporting an empty delivery.
  d.run = r.rows.at(0);
  for (auto& row : db.Query("SELECT seq, grp, number, total FROM diskettes WHERE run_id = $1 "
                            "ORDER BY seq",
                            {run})
                       .rows) {
    // Number 2 and total 5 give "Diskette 2 von 5"; if either is NULL the seq stands in, as in
    // "Diskette 3". A group A then appends " (group A)".
    std::string label =
        "Diskette " + (row[2] && row[3] ? *row[2] + " von " + *row[3] : Str(row[0]));
    if (row[1]) label += " (group " + *row[1] + ")";
    d.disks.push_back({Int(row[0]), label});
  }
  // The inner join on contents supplies the SHA-1, so a file without a contents row does not
  // appear. The ordering matters too: the exporters number the files in this order, and it keeps
  // their ids the same from one export to the next.
  for (auto& row :
       db.Query("SELECT d.seq, f.dir, f.name, f.sha256, c.sha1, f.size FROM files f JOIN "
                "diskettes d ON d.id = f.diskette_id JOIN contents c ON c.sha256 = f.sha256 "
                "WHERE f.run_id = $1 ORDER BY d.seq, f.dir, f.name",
                {run})
           .rows) {
    Delivery::File f{Int(row[0]), "",          Str(row[1]), Str(row[2]),
                     Str(row[3]), Str(row[4]), Int(row[5])};
    for (auto& k : d.disks)
      if (k.seq == f.seq) f.diskette = k.label;
    d.files.push_back(f);
  }
  return d;
}

// "\\ZV1" + "A.EXE" -> "ZV1/A.EXE"
std::string Slashed(const std::string& dir, const std::string& name) {
  std::string s;
  for (char c : dir) s += c == '\\' ? '/' : c;
  while (!s.empty() && s[0] == '/') s.erase(0, 1);
  // The root directory "\" is empty once its leading slash is gone, so the name stands alone
  // instead of following a slash.
  return s.empty() ? name : s + "/" + name;
}

std::string Dump(const json& j) {
  // Text that is not valid UTF-8 would make dump throw in its default strict mode; with replace,
  // the bad bytes become U+FFFD and the export still completes.
  return j.dump(2, ' ', false, json::error_handler_t::replace) + "\n";
}

}  // namespace

std::string ExportSpdx(Database& db, std::int64_t run) {
  Delivery d = Load(db, run);
  std::string uuid = Str(d.run[1]);
  // The creation time keeps the first 19 characters of the stamp, the length of
  // "YYYY-MM-DDTHH:MM:SS", and adds the Z; anything finer than seconds is dropped.
  json doc = {
      {"spdxVersion", "SPDX-2.3"},
      {"dataLicense", "CC0-1.0"},
      {"SPDXID", "SPDXRef-DOCUMENT"},
      {"name", "ZORVA delivery " + uuid + " to customer " + Str(d.run[3])},
      {"documentNamespace", "urn:uuid:" + uuid},
      {"creationInfo",
       {{"created", dos::UtcStamp().substr(0, 19) + "Z"},
        {"creators", {"Tool: zorva-ledger-" ZORVA_VERSION}}}},
  };
  json packages = json::array(), files = json::array(), rel = json::array();
  for (auto& k : d.disks) {
    // The CONTAINS entries below rebuild this id from the file's seq, so both places must change
    // together.
    std::string id = "SPDXRef-Diskette-" + std::to_string(k.seq);
    packages.push_back({{"SPDXID", id},
                        {"name", k.label},
                        {"downloadLocation", "NOASSERTION"},
                        {"filesAnalyzed", false},
                        {"licenseConcluded", "NOASSERTION"},
                        {"licenseDeclared", "NOASSERTION"},
                        {"copyrightText", "NOASSERTION"}});
    rel.push_back({{"spdxElementId", "SPDXRef-DOCUMENT"},
                   {"relationshipType", "DESCRIBES"},
                   {"relatedSpdxElement", id}});
  }
  int n = 0;
  for (auto& f : d.files) {
    std::string id = "SPDXRef-File-" + std::to_string(f.seq) + "-" + std::to_string(++n);
    // The seq as first directory keeps equal paths on different diskettes apart, for example
    // "./1/ZV1/A.EXE" and "./2/ZV1/A.EXE".
    files.push_back({{"SPDXID", id},
                     {"fileName", "./" + std::to_string(f.seq) + "/" + Slashed(f.dir, f.name)},
                     {"checksums",
                      {{{"algorithm", "SHA1"}, {"checksumValue", f.sha1}},
                       {{"algorithm", "SHA256"}, {"checksumValue", f.sha256}}}},
                     {"licenseConcluded", "NOASSERTION"},
                     {"copyrightText", "NOASSERTION"},
                     {"comment", f.diskette + ", " + std::to_string(f.size) + " bytes"}});
    rel.push_back({{"spdxElementId", "SPDXRef-Diskette-" + std::to_string(f.seq)},
                   {"relationshipType", "CONTAINS"},
                   {"relatedSpdxElement", id}});
  }
  // These assignments copy the arrays, so they have to come after the loops that fill them.
  doc["packages"] = packages;
  doc["files"] = files;
  doc["relationships"] = rel;
  return Dump(doc);
}

std::string ExportCycloneDx(Database& db, std::int64_t run) {
  Delivery d = Load(db, run);
  std::string uuid = Str(d.run[1]);
  json comps = json::array();
  int n = 0;
  for (auto& f : d.files) {
    comps.push_back(
        {{"type", "file"},
         {"bom-ref", "file-" + std::to_string(++n)},
         {"name", Slashed(f.dir, f.name)},
         {"hashes",
          {{{"alg", "SHA-256"}, {"content", f.sha256}}, {{"alg", "SHA-1"}, {"content", f.sha1}}}},
         {"properties",
          {{{"name", "zorva:diskette"}, {"value", f.diskette}},
           {{"name", "zorva:size"}, {"value", std::to_string(f.size)}}}}});
  }
  json bom = {
      {"bomFormat", "CycloneDX"},
      {"specVersion", "1.5"},
      {"serialNumber", "urn:uuid:" + uuid},
      {"version", 1},
      {"metadata",
       {{"timestamp", dos::UtcStamp().substr(0, 19) + "Z"},
        {"tools",
         {{"components",
           {{{"type", "application"}, {"name", "zorva-ledger"}, {"version", ZORVA_VERSION}}}}}},
        {"component",
         {{"type", "application"},
          {"bom-ref", "delivery"},
          {"name", "ZORVA delivery to customer " + Str(d.run[3])},
          {"version", uuid}}},
        {"properties",
         {{{"name", "zorva:run"}, {"value", Str(d.run[0])}},
          {{"name", "zorva:customer"}, {"value", Str(d.run[3])}},
          {{"name", "zorva:started"}, {"value", Str(d.run[2])}},
          {{"name", "zorva:status"}, {"value", Str(d.run[6])}}}}}},
      {"components", comps},
  };
  return Dump(bom);
}

}  // namespace ledger
