/* A preload for the test of the program as it ships: writes the name of
 * every environment variable the program's own code asks for (getenv,
 * secure_getenv, g_getenv called from the program file itself, told from
 * its libraries' calls by the caller's address) to the file that
 * QUENBY_TEST_GETENV_LOG names, one name a line. It takes itself and its
 * variable out of the environment at load, so the processes the program
 * starts run without it. Built with the tests only. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/auxv.h>
#include <unistd.h>

typedef char* (*lookup_fn)(const char*);

static int log_fd = -1;
static void* program_base;

static void* next(const char* name) { return dlsym(RTLD_NEXT, name); }

__attribute__((constructor)) static void start(void) {
  lookup_fn real = (lookup_fn)next("getenv");
  const char* path = real ? real("QUENBY_TEST_GETENV_LOG") : NULL;
  if (path) log_fd = open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  /* The program's entry point lies in the program file: its base tells the
   * program's own calls from its libraries'. */
  Dl_info entry;
  if (dladdr((void*)getauxval(AT_ENTRY), &entry)) program_base = entry.dli_fbase;
  unsetenv("QUENBY_TEST_GETENV_LOG");
  unsetenv("LD_PRELOAD");
}

static void note(const char* name, void* caller) {
  Dl_info info;
  if (log_fd < 0 || !name || !program_base) return;
  if (!dladdr(caller, &info) || info.dli_fbase != program_base) return;
  size_t n = strlen(name);
  char line[512];
  if (n > sizeof line - 1) n = sizeof line - 1;
  memcpy(line, name, n);
  line[n] = '\n';
  (void)!write(log_fd, line, n + 1);
}

char* getenv(const char* name) {
  static lookup_fn real;
  if (!real) real = (lookup_fn)next("getenv");
  note(name, __builtin_return_address(0));
  return real(name);
}

char* secure_getenv(const char* name) {
  static lookup_fn real;
  if (!real) real = (lookup_fn)next("secure_getenv");
  note(name, __builtin_return_address(0));
  return real(name);
}

const char* g_getenv(const char* name) {
  static lookup_fn real;
  if (!real) real = (lookup_fn)next("g_getenv");
  note(name, __builtin_return_address(0));
  return real ? real(name) : NULL;
}
