#pragma once
// Text as the channel search compares it, so that case, accents and
// punctuation never stand between what a user types and a channel's name:
// "ESPAÑA" and "espana" fold to the same text, "Uno (HD)" to "uno hd".
#include <QStringView>
#include <string>
#include <string_view>
#include <vector>

namespace orvo::search_text {

// The folded form, in UTF-8: compatibility decomposition (full-width
// letters, ligatures and superscripts become plain ones), combining marks
// dropped (accents and other diacritics, in every script), case folded, a
// few letters without a decomposition spelled out ("ß" → "ss", "ø" → "o"),
// and every run of characters that are neither letters nor digits (white
// space, punctuation, symbols, emoji) one space; no space at either end.
std::string fold(QStringView text);
// The same, appended to `out` (many names into one text).
void appendFolded(std::string &out, QStringView text);

// The words of a folded text (split at its spaces).
std::vector<std::string_view> words(std::string_view folded);

} // namespace orvo::search_text
