/*
 * Program entry point; returns runDesktop's exit code.
 */
#include "shell/ui/application.h"

int main(int argc, char** argv) { return vantorel::shell::ui::runDesktop(argc, argv); }
