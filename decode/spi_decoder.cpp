#include "decode/protocols.h"

#include "platform/failure.h"

namespace decode {

namespace {

constexpr RoleRow spi_roles[] = {{"placeholder", true}};

std::unique_ptr<Decoder> make_spi(const DecoderSetup&, FrameSink&)
{
    throw Failure(QStringLiteral("spi: noch nicht gebaut"));
}

}  // namespace

const ProtocolRow spi_protocol{"spi", spi_roles, {}, false, &make_spi};

}  // namespace decode
