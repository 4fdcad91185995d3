// Any bytes as the preferences file: read with the nesting limit; whatever
// is accepted must be written back in a form that reads back the same. Every
// text in it is also read as a list of kept channels (favourites, recent
// channels): channels with an identifier only, and the list written back
// reads back the same.
#include "core/platform/preferences_store.h"
#include "portal/session/saved_channel_text.h"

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
    for (const auto &[name, value] : *members) {
        if (!value || !value->is_string())
            continue;
        const saved_channel_text::Decoded list = saved_channel_text::decode(value->get_ref<const std::string &>());
        for (const LiveStream &channel : list.channels) {
            if (channel.streamId.isEmpty() || (channel.num && *channel.num <= 0))
                std::abort();
        }
        const saved_channel_text::Decoded again = saved_channel_text::decode(saved_channel_text::encode(list.channels));
        if (again.channels != list.channels || again.unreadable != 0)
            std::abort();
    }
    return 0;
}
