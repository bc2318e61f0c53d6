#pragma once
// A duration as a clock shows it: "1:02:03", "2:03", "0:05" (hours only when
// there are some), for progress lines and the texts that say where a
// recording ends.
#include <QString>

QString clock_text(double seconds);
