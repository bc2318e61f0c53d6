#include "device/ftd2xx/backend.h"
#include "device/ftd2xx/libftdi_backend.h"
#include "device/ftd2xx/vendor_backend.h"

#include <QtGlobal>

namespace ftd2xx {

// libftdi1, whose reception checks every packet's line status and so reports
// lost or corrupted bytes. FTDI's own library reports neither; it is used
// only when asked for with ZELVORANT_FTD2XX=1 and it loads.
std::shared_ptr<Backend> real_backend()
{
    if (qEnvironmentVariable("ZELVORANT_FTD2XX") == QLatin1String("1")) {
        if (auto vendor = make_vendor_backend())
            return vendor;
    }
    return make_libftdi_backend();
}

}  // namespace ftd2xx
