// The gestalt pattern-matching ratio of two byte texts, computed exactly as the host's
// difflib.SequenceMatcher(None, a, b).ratio(): b is the indexed text, so the ratio is not
// symmetric, and from 200 bytes of b on its popular bytes leave the index.
#pragma once

#include <string_view>

namespace kiru::matching {

// 2·M / (len(a) + len(b)) with M the total size of the matching blocks; 1.0 for two
// empty texts.
double sequence_ratio(std::string_view a, std::string_view b);

}  // namespace kiru::matching
