// Writing a file so that it appears only complete: the data goes to a
// temporary file beside the target, which is renamed over the target at the
// end. On any failure the temporary file is removed and an existing target
// is left as it was.
#pragma once

#include <functional>
#include <string>

namespace standalone {

// write(temp_path, error) fills the temporary file (it exists, empty) and
// returns false with a message on failure.
using FileWriter = std::function<bool(const std::string& temp_path, std::string* error)>;

bool CommitFile(const std::string& target, const FileWriter& write, std::string* error);

}  // namespace standalone
