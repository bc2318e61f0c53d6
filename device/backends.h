#pragma once
// The device index space the program and zelvorant-cli list: the real
// bridges first (libftdi1, or FTDI's library when asked for), then the demo
// analysers. Composed here, where both kinds of backend are known.

// Lists `count` demo devices after the real ones (none when count is 0).
void ft_enable_demo_devices(int count = 1, bool paced = true);
