// quenby: the program a pharmacy runs.
#include "shell/run_app.h"

int main(int argc, char** argv) { return quenby::shell::run_app(argc, argv, {}); }
