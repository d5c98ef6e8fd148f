#pragma once

// The tendrel command's subcommands; argv[0] is the subcommand's name.
int command_components(int argc, char** argv);
int command_eval(int argc, char** argv);
int command_run(int argc, char** argv);
