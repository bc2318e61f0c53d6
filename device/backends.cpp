/*
 * Installs a backend list with the real backend first and a demo backend after it, only when count
 * is positive.
 */
#include "device/backends.h"

#include "device/demo/demo_analyser.h"
#include "device/ftd2xx/backend.h"

void ft_enable_demo_devices(int count, bool paced)
{
    ftd2xx::BackendList backends{ftd2xx::real_backend()};
    if (count > 0)
        backends.push_back(demo::make_backend(count, paced));
    ft_set_backends(std::move(backends));
}
