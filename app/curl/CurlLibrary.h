#pragma once
// libcurl, opened when first used. Its functions are called under their own
// names (<curl/curl.h>); a room that uses them calls LoadCurl first and turns
// EQlCurlUnavailable into its own error.

#include <string>

#include "platform/Errors.h"

namespace quillet {

// libcurl cannot be opened, or lacks a function the programs call.
class EQlCurlUnavailable : public EQlException {
 public:
  using EQlException::EQlException;
};

// Opens libcurl and sets up its global state, once per process; raises
// EQlCurlUnavailable, then and at every later call, when that failed.
void LoadCurl();

}  // namespace quillet
