#include "platform/LineText.h"

#include <algorithm>

#include "platform/TextUtils.h"

namespace quillet {

void LineText::Append(std::string_view line) {
  // Looked at while the line is fresh in the cache, instead of in passes of
  // their own over the whole text later.
  ascii_ = ascii_ && quillet::IsAscii(line);
  longestLine_ = std::max(longestLine_, line.size());
  fromLine_ = fromLine_ || line.starts_with("From ");
  text_.append(line);
  text_ += '\n';
  ++lineCount_;
}

}  // namespace quillet
