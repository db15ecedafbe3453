// How a person stops the command-line programs: Ctrl+C and SIGTERM (on
// Windows Ctrl+C, Ctrl+Break and closing the console) are recorded here,
// and every transfer of the process ends at its next wait on the line,
// cancelling its receiver. A closed standard output never ends a program.
#pragma once

// Installs the handlers, and has SIGPIPE ignored, so that a write to a
// pipe whose reader went away fails instead of ending the program.
void install_stop_signals();

// The signal that asked the process to stop (SIGINT or SIGTERM), 0 while
// none has. Safe to call from any thread.
int stop_signal();

// How many stop signals have come so far.
int stop_signal_count();

// The exit status that tells the signal: 128 plus its number (130 for SIGINT).
int exit_status_for(int signal_number);
