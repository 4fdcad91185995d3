// Placeholder until the catalogue work lands.
#include "core/utils/live_url_builder.h"

namespace orvo {
QString LiveUrlBuilder::buildLiveUrl(const QString &) const { return {}; }
QString LiveUrlBuilder::baseUrl() const { return {}; }
QString LiveUrlBuilder::username() const { return {}; }
QString LiveUrlBuilder::password() const { return {}; }
} // namespace orvo
