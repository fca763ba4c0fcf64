// The JSON reader, which reads what token endpoints and refusing servers
// send: any text is read without fault, and a plain string member comes back
// as it was written.

#include <cstddef>
#include <cstdint>
#include <string>

#include "coders/JsonMembers.h"
#include "support/FuzzSupport.h"

using namespace quillet;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  ReadJsonMembers(bytes);

  std::string plain;
  for (const char c : bytes) {
    if (c != '"' && c != '\\' && static_cast<unsigned char>(c) >= 0x20) plain += c;
  }
  const JsonMembers members = ReadJsonMembers("{\"a\":\"" + plain + "\",\"b\":1}");
  FUZZ_CHECK(members.size() == 2 && members.at("a") == plain, plain);
  return 0;
}
