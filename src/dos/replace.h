// The edit-safe replace of a file: the new file is written unnamed, synced,
// and put in place only while the old one is still the file that was read.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "dos/file_io.h"
#include "dos/status.h"

struct statfs;

namespace dos {

/// Where a text is handed a piece at a time.
using TextSink = std::function<void(std::string_view piece)>;

/// How the bytes handed to the sink reach the file.
enum class Form {
  kDosText,  ///< a "wt" stream: each LF as CR LF
  kBinary,   ///< as they are
};

/// Hands the new file's bytes to the sink; false to give the replace up
/// (nothing is replaced; kFailed with ECANCELED). It is called once, so it
/// may stream from a source that can be read only once.
using Writer = std::function<bool(const TextSink& put)>;

/// Called once, when the new file is written and synced, just before it is
/// first put in place; false gives the replace up as a Writer's false does. It lets a
/// caller that replaces two files write both before it puts either in place.
using BeforeInstall = std::function<bool()>;

/// Something at a temporary name that is not a temporary, left as it is.
struct Obstacle {
  std::string path;  ///< the host path it stands at
  std::string what;  ///< what it is: "a directory", "a FIFO", "another user's file (uid 1), ..."
};

/// What a replace did, and what it met on its way that is no failure of it.
struct Replaced {
  bool done = false;                ///< the new file is in place
  std::vector<Obstacle> obstacles;  ///< each once: the replace went round it
  std::string gave_way_to;          ///< the temporary a live run for the same file holds: nothing replaced
  Status unsynced;                  ///< the directory's sync that failed once the file was in place; kOk if none
};

/// Replaces the file that `was` describes by what `write` hands its sink,
/// keeping the old file's permission bits (a new file: 0666 less the umask)
/// and, for root, its owner and group.
/// The new file is written unnamed, synced, and put in place only while the
/// old one is still the file that was read (a missing one only while still
/// missing); otherwise nothing is replaced, `replaced->done` (when given)
/// says so, and kOk is returned, since a later run rewrites it. A file without
/// a write bit or a directory without one refuses as read-only (kReadOnly),
/// and anything but a regular file refuses too. On any failure the old file
/// stays as it was. Temporaries that killed runs left for the same name are
/// removed; something else at a temporary name is gone round and named in
/// `replaced->obstacles`. Where the file system keeps no modes, owners or hard
/// links, the replace does without. `ready`, when given, is called as
/// BeforeInstall says. `write` runs once: where the host cannot name an
/// unnamed file (no /proc, no hard links), the bytes it wrote are copied to a
/// temporary name and put in place from there.
Status replace_file(const FileId& was, const Writer& write, Form form = Form::kDosText, Replaced* replaced = nullptr,
                    const BeforeInstall& ready = nullptr);

/// True when a failed fchmod or fchown (`error`, its errno) only says that
/// the file system keeps no modes or owners; `fs` is fstatfs's answer for the
/// file, null when it gave none.
bool keeps_no_modes(int error, const struct statfs* fs);

/// What stands at a host path now, as a replace_file is given it: kOk (a
/// regular file, with its stat), kAbsent, kNotRegular or kFailed.
FileId file_at(const std::string& host);

}  // namespace dos
