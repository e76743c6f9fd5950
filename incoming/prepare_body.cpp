#include "incoming/prepare_body.h"

namespace postrix {

// Not built yet: leaves no body.
BodyEnding PrepareBody(Program& /*p*/, std::string_view /*source*/,
                       std::string_view /*senderAddress*/, int /*headerCount*/) {
  return {};
}

}  // namespace postrix
