#pragma once
// Which generated channels keep an archive (catch-up) and for how many days:
// channels 1, 4, 7, 10, ... do; 1, 7, 13, ... for 3 days, 4, 10, 16, ... for
// 1 day (so that part of their 2 days of past listings lies outside it).
// The generated channel list takes tv_archive and tv_archive_duration from
// here, and the guide and the timeshift endpoint follow what the list serves.
namespace portal {

constexpr int archiveDays(int channelNumber)
{
    if (channelNumber < 1 || channelNumber % 3 != 1)
        return 0;
    return channelNumber % 2 == 1 ? 3 : 1;
}

} // namespace portal
