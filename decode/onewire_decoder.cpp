#include "decode/protocols.h"

#include "platform/failure.h"

namespace decode {

namespace {

constexpr RoleRow onewire_roles[] = {{"placeholder", true}};

std::unique_ptr<Decoder> make_onewire(const DecoderSetup&, FrameSink&)
{
    throw Failure(QStringLiteral("onewire: noch nicht gebaut"));
}

}  // namespace

const ProtocolRow onewire_protocol{"onewire", onewire_roles, {}, false, &make_onewire};

}  // namespace decode
