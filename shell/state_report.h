#pragma once
// On SIGUSR1 the program writes what its windows show (each named control's
// text, enabled and visible state, scroll and progress positions, the log) to
// the file named by ZELVORANT_STATE_FILE. Journeys and support read it; the
// program does nothing of the kind unless the variable is set.
class QObject;

void install_state_report(QObject* parent);
