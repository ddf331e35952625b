/*
 * Writes one run with everything it produced into the ledger's tables. The run's UUID decides
 * whether there is anything to do: the insert into runs either yields a new id or shows that the
 * run is there already. The other rows follow in an order that satisfies the foreign keys, with
 * file contents before files and each diskette before its files. It all happens in one write
 * transaction, so a failure on the way must not leave half a run behind.
 */
#include "ledger/store.h"

#include <algorithm>
#include <map>

#include "dos/clock.h"

namespace ledger {

std::int64_t RunByUuid(Database& db, const std::string& uuid) {
  Result r = db.Query("SELECT id FROM runs WHERE uuid = $1", {uuid});
  return r.rows.empty() ? 0 : Int(r.rows[0][0]);
}

std::int64_t StoreRun(Database& db, const JRun& run, const std::string& journal) {
  std::int64_t id = 0;
  // The contents in one order, so that two ingesters never wait on each other crosswise.
  std::map<std::string, const JFile*> contents;
  // Files with equal contents share one entry, and emplace keeps the first. The pointers go into
  // run, which outlives the map.
  for (auto& d : run.diskettes)
    for (auto& f : d.files) contents.emplace(f.sha256, &f);
  InWriteTransaction(db, [&] {
    // Cleared inside the body, so that if it is run again no id from an earlier attempt remains.
    id = 0;
    // The unique uuid settles the race between two ingesters of the same journal: the later insert
    // does nothing and RETURNING gives no row. An empty end time or end detail is stored as NULL.
    Result r = db.Query(
        "INSERT INTO runs (uuid, program, edition, version, site, host, operator, uid, pid, "
        "started, ended, status, exit_code, end_detail, customer, customer_lines, journal, "
        "ingested) VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11, $12, $13, $14, $15, "
        "$16, $17, $18) ON CONFLICT (uuid) DO NOTHING RETURNING id",
        {run.uuid, run.program, run.edition, run.version, run.site, run.host, run.user, run.uid,
         run.pid, run.started, run.ended.empty() ? Param() : Param(run.ended), run.status, run.exit,
         run.endDetail.empty() ? Param() : Param(run.endDetail), run.customer, run.customerLines,
         journal, dos::UtcStamp()});
    // The run is already recorded; going on would add its diskettes and files a second time.
    if (r.rows.empty()) return;
    id = Int(r.rows[0][0]);
    // These must come before the files, whose sha256 refers to this table. Contents known from
    // earlier runs are left as they are.
    for (auto& [sha, f] : contents)
      db.Query(
          "INSERT INTO contents (sha256, sha1, size) VALUES ($1, $2, $3) "
          "ON CONFLICT (sha256) DO NOTHING",
          {sha, f->sha1, f->size});
    for (auto& d : run.diskettes) {
      Result dr = db.Query(
          "INSERT INTO diskettes (run_id, seq, drive, grp, number, total, kind, format, path, "
          "inode, media_count, serial, label, size, sha256) VALUES ($1, $2, $3, $4, $5, $6, $7, "
          "$8, $9, $10, $11, $12, $13, $14, $15) RETURNING id",
          {id, d.seq, d.drive, d.group, d.number, d.total, d.kind, d.format, d.path, d.inode,
           d.mediaCount, d.serial, d.label, d.size, d.sha256});
      // The generated id ties the files below to their diskette; at() throws if no row came back.
      std::int64_t did = Int(dr.rows.at(0)[0]);
      for (auto& f : d.files)
        db.Query(
            "INSERT INTO files (diskette_id, run_id, dir, name, attr, size, dos_date, "
            "dos_time, sha256, source, written, prog) VALUES ($1, $2, $3, $4, $5, $6, $7, "
            "$8, $9, $10, $11, $12)",
            {did, id, f.dir, f.name, f.attr, f.size, f.date, f.time, f.sha256, f.source, f.t,
             f.prog});
    }
    // From here on the rows need only the run's id, so the order among these tables does not
    // matter.
    for (auto& m : run.modules)
      db.Query(
          "INSERT INTO modules (run_id, grp, module, dos_dir, host_dir) VALUES ($1, $2, $3, "
          "$4, $5)",
          {id, m.group, m.module, m.dosDir, m.hostDir});
    for (auto& c : run.children)
      db.Query(
          "INSERT INTO children (run_id, prog, command, args, cwd, host_path, started, "
          "exit_code, signal, error) VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10)",
          {id, c.prog, c.command, c.args, c.cwd, c.hostPath, c.started, c.exit, c.signal, c.error});
    for (auto& p : run.printouts)
      db.Query(
          "INSERT INTO printouts (run_id, prog, printer, kind, target, job, pdf, bytes, "
          "sha256, t) VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10)",
          {id, p.prog, p.printer, p.kind, p.target, p.job, p.pdf, p.bytes, p.sha256, p.t});
    for (auto& p : run.positions)
      db.Query("INSERT INTO positions (run_id, prog, lines, t) VALUES ($1, $2, $3, $4)",
               {id, p.prog, p.lines, p.t});
  });
  return id;
}

}  // namespace ledger
