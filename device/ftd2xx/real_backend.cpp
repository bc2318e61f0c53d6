#include "device/ftd2xx/backend.h"
#include "device/ftd2xx/libftdi_backend.h"
#include "device/ftd2xx/vendor_backend.h"

namespace ftd2xx {

std::shared_ptr<Backend> real_backend()
{
    if (auto vendor = make_vendor_backend())
        return vendor;
    return make_libftdi_backend();
}

}  // namespace ftd2xx
