/*
 * Sets up the on-disk area a fuzz target works in. The first scratch() call creates the folder and
 * sets the environment; empty_folder() goes through it, so a target may start with either.
 */
#include "fuzz_support.h"

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "platform/process.h"

namespace quenby::fuzz {

namespace fs = std::filesystem;

namespace {

fs::path g_scratch;

void remove_scratch() {
  std::error_code ec;
  if (!g_scratch.empty()) fs::remove_all(g_scratch, ec);
}

}  // namespace

const fs::path& scratch() {
  if (!g_scratch.empty()) return g_scratch;
  // Memory-backed when there is one: the writers flush every file.
  std::error_code ec;
  fs::path base = fs::is_directory("/dev/shm", ec) ? fs::path("/dev/shm") : fs::temp_directory_path();
  std::string tmpl = (base / "quenby-fuzz-XXXXXX").string();
  if (!::mkdtemp(tmpl.data())) {
    std::perror("mkdtemp");
    std::abort();
  }
  g_scratch = tmpl;
  fs::create_directories(g_scratch / "data");
  fs::create_directories(g_scratch / "state");
  ::setenv("XDG_DATA_HOME", (g_scratch / "data").c_str(), 1);
  ::setenv("XDG_STATE_HOME", (g_scratch / "state").c_str(), 1);
  platform::init_process();
  // Registered after g_scratch was constructed, so at exit it runs before that path is destroyed.
  std::atexit(remove_scratch);
  return g_scratch;
}

fs::path empty_folder(std::string_view name) {
  fs::path p = scratch() / "work" / std::string(name);
  std::error_code ec;
  fs::remove_all(p, ec);
  fs::create_directories(p);
  return p;
}

void write_bytes(const fs::path& path, const std::uint8_t* data, std::size_t size) {
  // Truncating keeps a shorter input from ending in the previous one's bytes.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

platform::SecretKey restore_key() {
  platform::SecretKey k;
  // Byte 1 is 0x5A ^ 0x1D = 0x47; from i = 9 the product exceeds 255 and the cast keeps its low
  // eight bits.
  for (std::size_t i = 0; i < k.size(); ++i) k.data()[i] = static_cast<std::uint8_t>(0x5A ^ (i * 29));
  return k;
}

}  // namespace quenby::fuzz
