// Matching an old list of rows against a new one by row key, so a model can keep the rows that
// stay and only insert or remove the difference.
#pragma once

#include <algorithm>
#include <cstddef>
#include <utility>
#include <vector>

namespace talvenne::ui {

// The rows kept from `before` in `after`, as (old index, new index) pairs in ascending order: the
// longest common subsequence of the keys. A common head and tail are matched in linear time; the
// rest with a quadratic table, unless it is too large, when the middle is treated as all new.
template <typename Key>
std::vector<std::pair<int, int>> kept_rows(const std::vector<Key>& before, const std::vector<Key>& after) {
  const int n = static_cast<int>(before.size());
  const int m = static_cast<int>(after.size());
  int head = 0;
  while (head < n && head < m && before[head] == after[head]) ++head;
  int tail = 0;
  while (tail < n - head && tail < m - head && before[n - 1 - tail] == after[m - 1 - tail]) ++tail;

  std::vector<std::pair<int, int>> kept;
  kept.reserve(static_cast<std::size_t>(head + tail));
  for (int i = 0; i < head; ++i) kept.emplace_back(i, i);

  const int rows = n - head - tail;
  const int cols = m - head - tail;
  constexpr long long max_cells = 4'000'000;
  if (rows > 0 && cols > 0 && static_cast<long long>(rows) * cols <= max_cells) {
    // lengths[i][j]: common length of before[head+i..] and after[head+j..].
    const int width = cols + 1;
    std::vector<int> lengths(static_cast<std::size_t>((rows + 1) * width), 0);
    auto at = [&](int i, int j) -> int& { return lengths[static_cast<std::size_t>(i * width + j)]; };
    for (int i = rows - 1; i >= 0; --i) {
      for (int j = cols - 1; j >= 0; --j) {
        at(i, j) = before[head + i] == after[head + j] ? at(i + 1, j + 1) + 1 : std::max(at(i + 1, j), at(i, j + 1));
      }
    }
    int i = 0;
    int j = 0;
    while (i < rows && j < cols) {
      if (before[head + i] == after[head + j]) {
        kept.emplace_back(head + i, head + j);
        ++i;
        ++j;
      } else if (at(i + 1, j) >= at(i, j + 1)) {
        ++i;
      } else {
        ++j;
      }
    }
  }
  for (int k = tail; k > 0; --k) kept.emplace_back(n - k, m - k);
  return kept;
}

}  // namespace talvenne::ui
