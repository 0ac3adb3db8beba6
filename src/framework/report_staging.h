// Where a run writes a report file before it replaces the previous one. On engines with a
// lock on names (SQLite, PostgreSQL on both routes) a run holds its report file's name for
// the whole run, so runs of one file still come one after the other, and writes the file and
// its companions into staging tables of their own, each batch of lines in a short
// transaction of its own: runs of other files and readers never wait for it. Once the file
// is complete, one short transaction drops the previous file and its companions and renames
// the staging tables to their names. Where the engine gives the run a staging area of its
// own (SQLite: a scratch file, so that other runs' batches never wait for this one's), the
// staging tables are there, and that transaction makes each part under its name and copies
// its rows in. A run that fails drops its staging tables; one that was killed leaves them,
// and the next run of that file drops them first.
#pragma once

#include <cstddef>
#include <string>

namespace qbrl::framework {

// The parts of a report file written in staging tables.
enum class StagedPart : char { File = 'f', Origins = 'o', RunRecord = 'r' };
inline constexpr StagedPart kStagedParts[] = {StagedPart::File, StagedPart::Origins, StagedPart::RunRecord};
// The place of a part in kStagedParts.
constexpr std::size_t PartIndex(StagedPart p) { return p == StagedPart::File ? 0 : p == StagedPart::Origins ? 1 : 2; }

// The staging table of part `part` of report file `table` (lower case): "qstage_", 16
// hexadecimal digits of a hash of the name, "_" and the part's letter. Of a fixed length, so
// that every name a report file may have gets one.
std::string StagingTableName(const std::string& table, StagedPart part);
// Whether a table is a staging table (no report file, whatever its columns).
bool IsStagingTable(const std::string& table);

// How long each table lock of the replacing transaction is waited for: a reader holding the
// previous file makes the run try again, and readers queued behind the attempt wait no longer.
inline constexpr int kReplaceLockWaitMs = 50;
// How long the replacing transaction is tried again in all.
inline constexpr int kReplaceTriesMs = 60000;

}  // namespace qbrl::framework
