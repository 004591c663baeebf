#include "shell/run_app.h"

#include <gtk/gtk.h>
#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <iostream>
#include <thread>
#include <unistd.h>
#include <vector>
#include <cerrno>

#include "escrow/config.h"
#include "platform/instance_lock.h"
#include "platform/process.h"
#include "shell/inspectors.h"

namespace quenby::shell {

namespace {

constexpr size_t kContextStack = 8 * 1024 * 1024;

[[noreturn]] void fatal(const std::string& text) {
  std::cerr << text << std::endl;
  std::exit(101);
}

struct ContextJob {
  AssetTable table;
  std::unique_ptr<ShellContext> context;
  std::string error;
};

void* context_thread(void* arg) {
  auto* job = static_cast<ContextJob*>(arg);
  try {
    job->context = context_thread_body(std::move(job->context), job->table);
  } catch (const std::exception& e) {
    job->error = e.what();
    job->context.reset();
  }
  return nullptr;
}

// Building the context takes one long pass of small allocations; it gets a
// thread with a generous stack while the main thread waits.
std::unique_ptr<ShellContext> build_context_on_thread() {
  ContextJob job{embedded_asset_table(), nullptr, {}};
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, kContextStack);
  pthread_t thread;
  int rc = pthread_create(&thread, &attr, context_thread, &job);
  pthread_attr_destroy(&attr);
  if (rc != 0) fatal(std::string("unable to create thread with 8MiB stack: ") + std::strerror(rc));
  pthread_join(thread, nullptr);
  if (!job.context) fatal("failed to build the generated application context: " + job.error);
  return std::move(job.context);
}

}  // namespace

int run_app(int argc, char** argv, TestHooks* hooks) {
  // Kept for a restart: the same program with the same arguments.
  std::vector<std::string> args(argv, argv + argc);
  platform::init_process();
  // The page paints on the CPU: WebKit's GPU painting worker dies now and then
  // on Mesa's software OpenGL (virtual machines, remote desktops, a PC without
  // its graphics driver), and with it the page and the cart on the counter.
  // Forms and lists gain nothing from the GPU. A value the person set stays;
  // it must be in place before GTK and WebKit start.
  ::setenv("WEBKIT_SKIA_ENABLE_CPU_RENDERING", "1", /*overwrite=*/0);
  shut_inspector_variables(hooks && hooks->automation());
  if (!gtk_init_check(&argc, &argv)) fatal("error while running Quenby: cannot open the display");
  shut_gtk_inspector_keys();

  // The keys configuration is read once, before anything else is built,
  // from where it is installed (the test build may name its own).
  std::optional<std::filesystem::path> test_keys = hooks ? hooks->key_config() : std::nullopt;
  escrow::LoadedKeyConfig keys = escrow::load_key_config(test_keys.value_or(escrow::key_config_path()));
  if (keys.problem) std::cerr << *keys.problem << std::endl;

  std::unique_ptr<ShellContext> context = build_context_on_thread();
  context->asset_provider.setup();

  int code = 0;
  bool restart = false;
  {
    App app(context->shell_settings.identifier);
    // The single-copy lock is taken before any page runs and held for the
    // process's whole life, whatever its pages do; a copy that finds it
    // taken hears so from db_open.
    if (Result<std::filesystem::path> folder = app.data_folder()) platform::hold_instance_lock_at_start(folder.value());
    unsigned hw = std::thread::hardware_concurrency();
    Dispatcher dispatcher(app, hw < 4 ? 4 : hw);
    UpdaterSettings updater = updater_settings(*context, keys.config);
    if (hooks) hooks->adjust_updater(updater);
    Shell shell(*context, app, dispatcher, std::move(updater), hooks);
    Result<void> built = shell.build();
    if (!built) fatal("error while running Quenby: " + built.error());
    code = shell.run();
    restart = shell.restart_requested();
  }
  // Nothing of our own runs at the end: commands already started finish on
  // the pool (so no file is left half-written), the database stays as it is
  // and the instance lock goes with the process.
  if (restart) {
    // The same process runs the program again. Every descriptor we hold is
    // close-on-exec but the instance lock's, which the new image takes over:
    // no second copy can take the data folder in between.
    platform::keep_instance_lock_across_exec();
    std::vector<char*> list;
    for (auto& a : args) list.push_back(a.data());
    list.push_back(nullptr);
    ::execv("/proc/self/exe", list.data());
    std::cerr << "error while running Quenby: restarting failed: " << std::strerror(errno) << std::endl;
    return 1;
  }
  return code;
}

}  // namespace quenby::shell
