// Paths that a run's own files give for other files of the run (a record's
// `stderr`, a replay's name): text read back from a folder others may have
// written, so a path is taken only when it cannot lead anywhere else.
#pragma once

#include <string_view>

namespace slotarena {

// Whether `path` is a plain relative path inside the folder it is read from:
// names joined by '/', none of them empty, "." or "..", and no character that
// a browser, a shell or another system reads as more than a name (':' of a URL
// scheme or a drive, '\\', control characters). "stderr/game3-seat0.txt" is
// one; "/etc/passwd", "../x", "//host/x", "javascript:x" and "a\\..\\b" are not.
bool is_plain_run_path(std::string_view path);

}  // namespace slotarena
