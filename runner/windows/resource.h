// Resource identifiers of orvo_player.exe.
#pragma once

#define IDI_APP_ICON 101
