#pragma once
// The name a channel has until someone names it: "Signal 1" .. "Signal 8".
// The main window's name fields start with it; files and reports that carry
// no name for a channel use it.
#include <QString>

// channel: counted from 0.
inline QString default_channel_name(int channel)
{
    return QStringLiteral("Signal %1").arg(channel + 1);
}
