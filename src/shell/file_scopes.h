#pragma once
// The file scopes: which paths an admitted file operation may touch. Paths
// are matched twice: as written (no disk access, so a refused path never
// touches the disk), then with their symbolic links resolved, so a link
// that leads out of a scope's folder is refused too.
#include <filesystem>
#include <string_view>

#include "base/result.h"
#include "shell/permissions.h"

namespace quenby::shell {

inline constexpr const char* kTraversalRefusal =
    "cannot traverse directory, rewrite the path without the use of `../`";

// Answers the full, normalised path that `path_text` names when the scopes
// of `grants` (and the area's global scope, if any) admit it. A relative
// path is taken inside the data folder. Refusals: the traversal text for a
// ".." component, else "forbidden path: " and the path as given.
Result<std::filesystem::path> scoped_path(const AccessLists& lists, const Grants& grants, std::string_view area,
                                          const std::filesystem::path& data_folder, std::string_view path_text);

}  // namespace quenby::shell
