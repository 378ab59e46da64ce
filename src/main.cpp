// Talvenne: the program's entry point; the shell does the rest.
#include "shell/startup.h"

int main(int argc, char** argv) { return talvenne::shell::run(argc, argv); }
