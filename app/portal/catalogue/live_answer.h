#pragma once
// The catalogue's answers turned into entities: the shape rule and the
// conversion, apart from the transport so that they run on a worker and can
// be driven on their own (tests, fuzzing).
#include "portal/catalogue/live_repository.h"

#include <nlohmann/json.hpp>
#include <vector>

namespace orvo {

// The objects of an answer: the elements of a list, or of the list under the
// first non-null of "categories", "streams" and "data"; nothing else.
std::vector<const nlohmann::json *> liveAnswerObjects(const nlohmann::json *answer);

// The entities of an answer, in order, without those whose identifier is
// empty. A channel whose logo is neither text nor null fails the whole list
// (the error is set and the list is empty). Given a category, channels that
// say they belong to another one are dropped first (one log line).
LoadResult<LiveCategoryList> categoriesFromAnswer(const nlohmann::json *answer);
LoadResult<LiveStreamList> streamsFromAnswer(const nlohmann::json *answer, const QString &categoryId = {});

} // namespace orvo
