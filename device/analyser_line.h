#pragma once
// The analyser's line, as the connect command sets it up on an open device:
// 8 data bits, one stop bit, odd parity, then 3,000,000 baud, through
// D2XXUnit's line globals. Statuses are not examined.
void set_up_analyser_line();
