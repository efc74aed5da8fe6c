#pragma once

#include <vector>

#include "bench/figures.h"

namespace bench {

// The form encoding at field sizes from the real ones (32 and 63 bytes) up to
// 1 MiB: buildFormBody against its peers (QUrl::toPercentEncoding and
// libcurl's curl_easy_escape on the same bytes), and buildFormBody and
// buildPostRequest beside a plain copy of the same bytes.
std::vector<Figure> measureComposition();

}  // namespace bench
