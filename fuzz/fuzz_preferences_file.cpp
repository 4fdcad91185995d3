// Any bytes as the preferences file: read with the nesting limit; whatever
// is accepted must be written back in a form that reads back the same.
#include "core/platform/preferences_store.h"

#include <cstdlib>

using namespace orvo;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));
    const std::optional<PreferencesStore::Members> members = PreferencesStore::parseFile(bytes);
    if (!members)
        return 0;
    const QByteArray written = PreferencesStore::serialize(*members);
    const std::optional<PreferencesStore::Members> reread = PreferencesStore::parseFile(written);
    if (!reread || PreferencesStore::serialize(*reread) != written)
        std::abort();
    return 0;
}
