#include "decode/protocols.h"

#include "platform/failure.h"

namespace decode {

namespace {

constexpr RoleRow i2c_roles[] = {{"placeholder", true}};

std::unique_ptr<Decoder> make_i2c(const DecoderSetup&, FrameSink&)
{
    throw Failure(QStringLiteral("i2c: noch nicht gebaut"));
}

}  // namespace

const ProtocolRow i2c_protocol{"i2c", i2c_roles, {}, false, &make_i2c};

}  // namespace decode
