#include "reader/browser.h"

namespace postrix {

void BrowseNetmail(Program&) {}

}  // namespace postrix
