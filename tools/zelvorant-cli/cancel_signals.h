#pragma once
// Ctrl-C (SIGINT) and SIGTERM during a capture: they cancel the capture under
// way instead of ending the program, and the exit status says which came.

// Watches for Ctrl-C and SIGTERM from now on.
void install_cancel_signals();
// Whether Ctrl-C or SIGTERM came since install_cancel_signals.
bool cancel_requested();
// After a cancel: 130 for Ctrl-C, 143 for SIGTERM, as a shell reports a
// program those signals ended.
int cancel_exit_status();
