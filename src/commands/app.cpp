/*
 * Finds the data folder by handing the stored identifier to the platform layer.
 */
#include "commands/app.h"

#include "platform/paths.h"

namespace quenby {

Result<std::filesystem::path> App::data_folder() const {
  return platform::app_data_folder(identifier_);
}

}  // namespace quenby
